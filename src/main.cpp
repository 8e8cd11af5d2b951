#include "Interface/MainWindow/AppDelegate.h"
#include "Interface/Shared/RunQueue.h"
#include "Interface/Shared/SingleInstance.h"
#include "Interface/Shared/TextFieldShortcuts.h"
#include "Model/Profile/CommandLine.h"
#include "Model/Profile/Profile.h"
#include "Model/Profile/Profiles.h"

#include <QApplication>
#include <QCoreApplication>
#include <QIcon>
#include <QStringList>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

namespace {

// Qt ends the process without a word when its platform cannot reach a
// display, so the windowed start looks first.
bool hasDisplay()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && !platform.startsWith("xcb") && !platform.startsWith("wayland"))
        return true;
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// A quit that did not come through the main window (the session ended) must
// still let the runs end: their snapshots, logs and last-sync results are
// written at their ends.
void stopRunsAndWait()
{
    OperationQueue &queue = applicationRunQueue();
    for (const auto &profile : Profiles::sharedProfiles().items())
        if (profile->isRunning())
            queue.addOperation([profile] { profile->cancel(); });
    queue.waitUntilAllOperationsAreFinished();
}

} // namespace

int main(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));

    // The user settings (window places) go to $XDG_CONFIG_HOME/Tidewell/Tidewell.conf;
    // without an organisation Qt files them under "Unknown Organization".
    QCoreApplication::setOrganizationName(QStringLiteral("Tidewell"));
    QCoreApplication::setApplicationName(QStringLiteral("Tidewell"));

    const QStringList names = profileNamesFromArguments(arguments);
    if (!names.isEmpty()) {
        // A command-line run needs no display: it runs on the main thread of a
        // QCoreApplication, whose event loop the run turns while it waits.
        QCoreApplication application(argc, argv);
        return runProfilesFromCommandLine(names);
    }

    if (!hasDisplay()) {
        std::fprintf(stderr, "tidewell: there is no display to show the windows on (neither DISPLAY nor "
                             "WAYLAND_DISPLAY is set); profiles run without windows with: tidewell -profile NAME\n");
        return 2;
    }
    QApplication application(argc, argv);
    QApplication::setDesktopFileName(QStringLiteral("tidewell"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/images/tidewell.svg")));

    SingleInstance instance;
    switch (instance.acquire()) {
    case SingleInstance::Outcome::First:
        break;
    case SingleInstance::Outcome::OtherRaised:
        return 0;
    case SingleInstance::Outcome::OtherSilent:
        std::fprintf(stderr, "tidewell: Tidewell is running already but does not answer\n");
        return 1;
    }

    TextFieldShortcuts::install(application);
    AppDelegate delegate;
    QObject::connect(&instance, &SingleInstance::reopenRequested, &delegate,
                     &AppDelegate::applicationShouldHandleReopen);
    QObject::connect(&delegate, &AppDelegate::quitRequested, &application, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    delegate.applicationWillFinishLaunching();
    QTimer::singleShot(0, &delegate, &AppDelegate::applicationDidFinishLaunching);
    const int code = QApplication::exec();
    stopRunsAndWait();
    return code;
}
