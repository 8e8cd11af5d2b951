// The main window's commands on profiles and runs.
#include "Interface/MainWindow/AppDelegate.h"

#include "Interface/MainWindow/ProfileListModel.h"
#include "Interface/Shared/Alert.h"
#include "Model/AppConfig.h"
#include "Model/ApplicationFolders.h"
#include "Model/CommandLine.h"
#include "Model/Profile.h"
#include "Model/Profiles.h"
#include "Platform/MainThread.h"
#include "Platform/OperationQueue.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QListView>
#include <QPointer>
#include <QUrl>
#include <algorithm>

namespace {

const QString kError = QStringLiteral("Error");

// The profiles a question is about, by name: a few of them, then how many
// more, so the question stays readable for a long selection.
QString profileNames(const QList<AppDelegate::ProfilePtr> &profiles)
{
    constexpr qsizetype kNamed = 5;
    QStringList names;
    for (const AppDelegate::ProfilePtr &profile : profiles.first(std::min(kNamed, profiles.size())))
        names.append(QStringLiteral("\"%1\"").arg(profile->name()));
    if (profiles.size() > kNamed)
        return QStringLiteral("%1 and %2 more").arg(names.join(QStringLiteral(", "))).arg(profiles.size() - kNamed);
    const QString last = names.takeLast();
    return names.isEmpty() ? last : QStringLiteral("%1 and %2").arg(names.join(QStringLiteral(", ")), last);
}

// Opens a file, folder or web page with the desktop's program for it. A
// desktop with no such program only writes a line on standard error, which
// nobody reads in the windows: the user is told where it is instead.
void openWithDesktop(QWidget *window, const QUrl &url)
{
    if (QDesktopServices::openUrl(url))
        return;
    const QString where = url.isLocalFile() ? url.toLocalFile() : url.toString();
    showAlert(window, kError,
              QStringLiteral("The desktop has no program to open \"%1\". Open it with a program of your choice.")
                  .arg(where));
}

} // namespace

// ---------------------------------------------------------------------------
// Runs

bool AppDelegate::checkSettings(const Profile &profile)
{
    QString message;
    const QStringList folders = profile.folders();
    if (profile.address().isEmpty())
        message = QStringLiteral("The server address is required.");
    // A hand-edited file may hold fewer than the two folders.
    else if (folders.size() < 2 || folders.at(0).isEmpty() || folders.at(1).isEmpty())
        message = QStringLiteral("The local and remote folder must be specified.");
    if (message.isEmpty())
        return true;
    showAlert(this, kError, message);
    return false;
}

void AppDelegate::preview()
{
    const ProfilePtr profile = selectedProfile();
    if (profile && checkSettings(*profile))
        previewProfile(profile);
}

void AppDelegate::sync()
{
    const ProfilePtr profile = selectedProfile();
    if (profile && checkSettings(*profile))
        syncProfile(profile);
}

void AppDelegate::stop()
{
    if (const ProfilePtr profile = selectedProfile())
        stopProfile(profile);
}

void AppDelegate::syncProfile(const ProfilePtr &profile)
{
    if (syncInPreviewWindow(profile))
        return;
    if (profile->isRunning())
        return;
    if (!profile->majorChanges()) {
        startOnQueue(profile);
        return;
    }
    const QStringList buttons{QStringLiteral("Yes, run profile"), QStringLiteral("Cancel"),
                             QStringLiteral("No, preview instead")};
    QPointer<AppDelegate> self(this);
    showAlert(this,
              QStringLiteral("The profile configurations are changed significantly, are you sure to run the profile "
                             "directly without preview?"),
              QString(), buttons, [self, profile](int code) {
                  if (!self)
                      return;
                  if (code == 1)
                      self->startOnQueue(profile);
                  else if (code == -1)
                      self->previewProfile(profile);
              });
}

void AppDelegate::startOnQueue(const ProfilePtr &profile)
{
    QPointer<AppDelegate> self(this);
    m_queue->addOperation([self, profile] {
        QString refusal;
        if (profile->start(RunTypePreviewAndSync, &refusal))
            return;
        MainThread::runAsync([self, refusal] {
            if (self)
                showAlert(self, kError, refusal);
        });
    });
}

void AppDelegate::stopProfile(const ProfilePtr &profile)
{
    // The cancel waits for the run's transfers: on a queue thread, never here.
    m_queue->addOperation([profile] { profile->cancel(); });
}

// ---------------------------------------------------------------------------
// Editing the list

void AppDelegate::profileEditConfirmed(const ProfilePtr &profile, bool wasNew)
{
    if (wasNew)
        observeProfile(profile);
    m_allprofiles->sort();
    reloadKeepingSelection();
    // A new profile is what the next command is meant for: a Delete or a
    // Copy Command Line right after it must not take the rows selected before.
    selectProfile(profile.get(), true, wasNew);
    bringToFront();
}

void AppDelegate::profileEditCancelled(const ProfilePtr &profile, bool wasNew)
{
    if (wasNew) {
        m_allprofiles->removeProfile(profile.get());
    } else if (!profile->load()) {
        // The file went away or became unreadable meanwhile: the profile keeps
        // what the pages wrote into it rather than losing its row.
        showAlert(this, kError,
                  QStringLiteral("The profile \"%1\" could not be read again from its file.").arg(profile->name()));
    }
    reloadKeepingSelection();
    bringToFront();
}

void AppDelegate::setEditingTitle(const Profile &profile)
{
    setWindowTitle(QStringLiteral("%1 - %2").arg(QStringLiteral("Tidewell"), profile.name()));
}

void AppDelegate::resetTitle()
{
    setWindowTitle(QStringLiteral("Tidewell"));
}

void AppDelegate::cloneProfile()
{
    const ProfilePtr source = selectedProfile();
    if (!source || source->isRunning())
        return;
    const ProfilePtr copy = m_allprofiles->newProfile(source->name() + QStringLiteral(" Copy"));
    if (!copy) {
        showAlert(this, kError, QStringLiteral("No profile id is left for a copy of \"%1\".").arg(source->name()));
        return;
    }
    // The copy is the source's file under the copy's name and id, last-sync
    // fields included; a copy whose file cannot be written or read back would
    // be a profile with default settings, so it goes again.
    QString failure;
    if (!source->saveAs(copy->name(), copy->profileID()))
        failure = QStringLiteral("Its file %1 could not be written.").arg(profilePathForID(copy->profileID()));
    else if (!copy->load())
        failure = QStringLiteral("Its file %1 could not be read back.").arg(profilePathForID(copy->profileID()));
    if (!failure.isEmpty()) {
        (void)copy->remove();
        m_allprofiles->removeProfile(copy.get());
        showAlert(this, kError,
                  QStringLiteral("The profile \"%1\" could not be copied. %2").arg(source->name(), failure));
        return;
    }
    observeProfile(copy);
    reloadKeepingSelection();
    // The copy alone, as after New.
    selectProfile(copy.get(), false, true);
}

bool AppDelegate::renameProfileTo(const ProfilePtr &profile, const QString &name)
{
    QString refusal;
    const ProfilePtr other = m_allprofiles->find(name);
    if (name.trimmed().isEmpty())
        refusal = QStringLiteral("A profile needs a name.");
    else if (name.contains(QLatin1Char('\n')) || name.contains(QLatin1Char('\r')))
        refusal = QStringLiteral("A profile name cannot hold a line break.");
    // The command line finds a profile by name or id: both must stay unique.
    else if (other && other != profile)
        refusal = QStringLiteral("Another profile is named \"%1\" or has it as its id.").arg(name);
    else if (profile->isRunning())
        refusal = QStringLiteral("The profile \"%1\" is running.").arg(profile->name());
    if (!refusal.isEmpty()) {
        showAlert(this, kError, refusal);
        return false;
    }

    const QString oldLog = profile->logFile().path();
    const QString oldName = profile->name();
    profile->setName(name);
    if (!profile->save()) {
        profile->setName(oldName);
        showAlert(this, kError, QStringLiteral("The profile \"%1\" could not be saved.").arg(oldName));
        return false;
    }
    // The log follows the name by the engine's own rule, which keeps it in
    // the Logs folder; a profile without a log yet has nothing to move.
    const QString newLog = profile->logFile().path();
    if (newLog != oldLog && QFileInfo(newLog).absolutePath() == QFileInfo(logsFolder()).absoluteFilePath() &&
        QFileInfo::exists(oldLog))
        (void)QFile::rename(oldLog, newLog);
    m_allprofiles->sort();
    reloadKeepingSelection();
    selectProfile(profile.get(), true);
    bringToFront();
    return true;
}

void AppDelegate::deleteProfiles()
{
    QList<ProfilePtr> chosen;
    for (int row : selectedRows())
        chosen.append(m_model->profileAt(row));
    if (chosen.isEmpty())
        return;
    // A run goes on without its profile and would write it again at its end.
    for (const ProfilePtr &profile : chosen) {
        if (profile->isRunning()) {
            showAlert(this, kError,
                      QStringLiteral("The profile \"%1\" is running. Stop it before deleting it.").arg(profile->name()));
            return;
        }
    }
    QPointer<AppDelegate> self(this);
    showAlert(this, QStringLiteral("Delete selected profiles?"), profileNames(chosen),
              {QStringLiteral("OK"), QStringLiteral("Cancel")}, [self, chosen](int code) {
                  if (!self || code != 1)
                      return;
                  // From the highest row down, so the rows still to go keep their places.
                  QList<std::pair<int, ProfilePtr>> rows;
                  for (const ProfilePtr &profile : chosen)
                      rows.append({self->m_model->rowOf(profile.get()), profile});
                  std::sort(rows.begin(), rows.end(),
                            [](const auto &a, const auto &b) { return a.first > b.first; });
                  QStringList failures;
                  for (const auto &[row, profile] : rows) {
                      if (row < 0)
                          continue;
                      if (profile->isRunning()) {
                          failures.append(QStringLiteral("\"%1\": it is running.").arg(profile->name()));
                          continue;
                      }
                      QString error;
                      // A file that is gone already counts as removed.
                      if (!profile->remove(&error) && !error.isEmpty()) {
                          failures.append(QStringLiteral("\"%1\": %2").arg(profile->name(), error));
                          continue;
                      }
                      self->stopObservingProfile(profile.get());
                      self->closePreviewWindows(profile.get());
                      self->m_model->removeProfileAt(row);
                  }
                  if (!failures.isEmpty())
                      showAlert(self, kError,
                                QStringLiteral("These profiles could not be deleted:\n%1")
                                    .arg(failures.join(QLatin1Char('\n'))));
              });
}

// ---------------------------------------------------------------------------
// Logs, command line, debug traces, help

void AppDelegate::viewLogFile()
{
    const ProfilePtr profile = selectedProfile();
    if (!profile)
        return;
    const QString path = profile->logFile().path();
    if (QFileInfo::exists(path))
        openWithDesktop(this, QUrl::fromLocalFile(path));
    else
        showAlert(this, QStringLiteral("Information"), QStringLiteral("The profile log file doesn't exist"));
}

void AppDelegate::copyCommandLine()
{
    std::vector<ProfilePtr> profiles;
    for (int row : selectedRows())
        profiles.push_back(m_model->profileAt(row));
    if (profiles.empty())
        return;
    // Quoted for a shell, the program by its absolute path: a crontab line
    // that runs exactly these profiles, whatever their names hold.
    QGuiApplication::clipboard()->setText(commandLineForProfiles(profiles));
}

void AppDelegate::debugMode()
{
    AppConfig &config = AppConfig::defaultConfig();
    config.setDebugMode(!config.debugMode());
    // Off: the traces and the switch file go, so the next start is off too.
    if (!config.debugMode())
        (void)QDir(debugFolder() + QLatin1Char('/')).removeRecursively();
    updateActions();
}

void AppDelegate::viewDebugLogs()
{
    openWithDesktop(this, QUrl::fromLocalFile(debugFolder()));
}

void AppDelegate::showHelp()
{
    openWithDesktop(this, QUrl(QStringLiteral(TIDEWELL_HELP_URL)));
}
