#include "Interface/MainWindow/AppDelegate.h"

#include "Interface/MainWindow/MainWindowController.h"
#include "Interface/MainWindow/ProfileActionHandler.h"
#include "Interface/Shared/Alert.h"
#include "Model/App/AppConfig.h"
#include "Model/App/ApplicationFolders.h"
#include "Model/Profile/Profile.h"
#include "Model/Profile/Profiles.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSet>
#include <QTimer>

Profiles &AppDelegate::defaultProfiles()
{
    return Profiles::sharedProfiles();
}

AppDelegate::AppDelegate(Profiles &profiles, QObject *parent) : QObject(parent)
{
    // Loading twice would list every profile twice.
    static bool sharedLoaded = false;
    if (&profiles == &Profiles::sharedProfiles() && !sharedLoaded) {
        sharedLoaded = true;
        (void)profiles.load();
    }
    m_window = std::make_unique<MainWindowController>(profiles);
    m_window->installEventFilter(this);
    // Linux has no dock to bring the application back from: the main
    // window's end is the application's.
    connect(m_window.get(), &MainWindowController::closed, this, &AppDelegate::quitRequested);
}

AppDelegate::~AppDelegate() = default;

// ---------------------------------------------------------------------------
// Start-up

void AppDelegate::applicationWillFinishLaunching()
{
    // No move-to-Applications offer: Linux has no such folder convention.
    m_window->bringToFront();
}

void AppDelegate::applicationDidFinishLaunching()
{
    AppConfig::defaultConfig().load();
    m_window->actions().updateActions();
    reportUnreadableProfiles();
}

// The list leaves out a profile file it cannot read (and leaves the file
// alone); in the windows nobody reads standard error, so the files are named.
void AppDelegate::reportUnreadableProfiles()
{
    QSet<QString> listed;
    for (const ProfilePtr &profile : m_window->allprofiles().items())
        listed.insert(profile->profileID());
    const QDir folder(profilesFolder());
    QStringList unreadable;
    for (const QFileInfo &entry : folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name)) {
        if (entry.suffix().compare(QLatin1String("profile"), Qt::CaseInsensitive) == 0 &&
            !listed.contains(entry.completeBaseName()))
            unreadable.append(entry.filePath());
    }
    if (unreadable.isEmpty())
        return;
    showAlert(m_window.get(), QStringLiteral("Information"),
              QStringLiteral("These profile files cannot be read, so their profiles are not listed. They are left "
                             "as they are, to be mended by hand:\n%1")
                  .arg(unreadable.join(QLatin1Char('\n'))));
}

void AppDelegate::applicationShouldHandleReopen()
{
    m_window->bringToFront();
}

// ---------------------------------------------------------------------------
// Quitting

QList<AppDelegate::ProfilePtr> AppDelegate::runningProfiles() const
{
    QList<ProfilePtr> running;
    for (const ProfilePtr &profile : m_window->allprofiles().items())
        if (profile->isRunning())
            running.append(profile);
    return running;
}

bool AppDelegate::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_window.get() || event->type() != QEvent::Close)
        return QObject::eventFilter(watched, event);
    const QList<ProfilePtr> running = runningProfiles();
    // The window saves its place and closes, and the application ends.
    if (running.isEmpty())
        return false;
    event->ignore();
    if (!m_quitting)
        askToStopRunsAndQuit(running);
    return true;
}

void AppDelegate::askToStopRunsAndQuit(const QList<ProfilePtr> &running)
{
    QStringList names;
    for (const ProfilePtr &profile : running)
        names.append(QStringLiteral("\"%1\"").arg(profile->name()));
    QPointer<AppDelegate> self(this);
    showAlert(m_window.get(), QStringLiteral("Stop the running profiles and quit?"),
              QStringLiteral("Still running: %1. Their runs are stopped first, so that each keeps its log and "
                             "the record of what it has done.")
                  .arg(names.join(QStringLiteral(", "))),
              {QStringLiteral("Stop and Quit"), QStringLiteral("Cancel")}, [self](int code) {
                  if (self && code == 1)
                      self->stopRunsAndQuit();
              });
}

// Quitting in the middle of a run would skip its end: the snapshot, the log
// and the last-sync result. The runs are stopped and their ends awaited
// while the window keeps serving them.
void AppDelegate::stopRunsAndQuit()
{
    m_quitting = true;
    m_window->showStoppingForQuit();
    for (const ProfilePtr &profile : runningProfiles())
        m_window->actions().stopProfile(profile);
    auto *poll = new QTimer(this);
    connect(poll, &QTimer::timeout, this, [this, poll] {
        if (!runningProfiles().isEmpty())
            return;
        poll->stop();
        m_window->close();
    });
    poll->start(100);
}
