#pragma once

#include <QList>
#include <QObject>
#include <memory>

class MainWindowController;
class Profile;
class Profiles;

// The windowed application's delegate: its life cycle around the main window.
// It starts the application (the main window in front, then the
// configuration, then the profile files that could not be read named), brings
// the main window back when another launch asks for it, and ends the
// application when the main window closes. A close while runs go on asks
// first; the runs are then stopped and their ends awaited.
class AppDelegate : public QObject
{
    Q_OBJECT

public:
    using ProfilePtr = std::shared_ptr<Profile>;

    // The main window over `profiles`. The shared list is read from disk
    // here, once per process; another list is shown as it is.
    explicit AppDelegate(Profiles &profiles = defaultProfiles(), QObject *parent = nullptr);
    ~AppDelegate() override;

    [[nodiscard]] MainWindowController &mainWindow() const { return *m_window; }

    // Start-up: shows the main window in front, then loads the configuration
    // and names the profile files that could not be read.
    void applicationWillFinishLaunching();
    void applicationDidFinishLaunching();
    // Another launch asked for the main window: back to the front, restored.
    void applicationShouldHandleReopen();

    [[nodiscard]] static Profiles &defaultProfiles();

signals:
    // The main window closed with no run left: the application ends.
    void quitRequested();

protected:
    // The main window's close: it goes ahead only when no run goes on.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    [[nodiscard]] QList<ProfilePtr> runningProfiles() const;
    void reportUnreadableProfiles();
    void askToStopRunsAndQuit(const QList<ProfilePtr> &running);
    void stopRunsAndQuit();

    std::unique_ptr<MainWindowController> m_window;
    bool m_quitting = false;
};
