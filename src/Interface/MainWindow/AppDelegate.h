#pragma once

#include "Platform/Http/UpdateChecker.h"

#include <QList>
#include <QMainWindow>
#include <QSet>
#include <memory>

class QFileSystemWatcher;
class QTimer;
class OperationQueue;
class Profile;
class Profiles;
class ProfileCell;
class ProfileListModel;
class QAction;
class QLabel;
class QListView;
class QMenu;
class QToolBar;
class PreviewWindowController;
class ProfileWizardController;
class PreferencesController;
namespace Ui {
class AppDelegate;
}

// The windowed application's delegate and the controller of its main window:
// the list of profiles, one row each, with the commands that add, edit,
// clone, rename, delete, preview, run and stop them, and the status line.
//
// Runs and cancels go on the application's run queue, never onto the main
// thread: the main thread serves the workers, which take every item through it.
// Every profile of the list is observed (its stateChanged, on the run's thread,
// followed by a synchronous hop here) so that the commands and the status line
// follow the runs, whoever started them.
class AppDelegate : public QMainWindow
{
    Q_OBJECT

public:
    using ProfilePtr = std::shared_ptr<Profile>;

    // Shows `profiles` and observes each of them. The shared list is read
    // from disk here, once per process; another list is shown as it is.
    explicit AppDelegate(Profiles &profiles = defaultProfiles(), QWidget *parent = nullptr);
    ~AppDelegate() override;

    // Start-up: shows the main window in front, then loads the configuration
    // and names the profile files that could not be read.
    void applicationWillFinishLaunching();
    void applicationDidFinishLaunching();
    // Another launch asked for the main window: back to the front, restored.
    void applicationShouldHandleReopen();

    [[nodiscard]] Profiles &allprofiles() const { return *m_allprofiles; }
    [[nodiscard]] OperationQueue &queue() const { return *m_queue; }
    [[nodiscard]] QListView *profileTableView() const;
    [[nodiscard]] ProfileListModel *profileModel() const { return m_model; }
    [[nodiscard]] QMenu *profileMenu() const;
    [[nodiscard]] QToolBar *toolbar() const;
    [[nodiscard]] QLabel *txtStatus() const;
    [[nodiscard]] QLabel *txtUpdateStatus() const;
    // The row view of a row; null outside the rows.
    [[nodiscard]] ProfileCell *cellForRow(int row) const;
    // The profile of the last row selected, or null.
    [[nodiscard]] ProfilePtr selectedProfile() const;
    [[nodiscard]] int selectedRow() const;
    // Every selected row, ascending.
    [[nodiscard]] QList<int> selectedRows() const;

    // Operations on one profile (also the row buttons').
    void previewProfile(const ProfilePtr &profile);
    void syncProfile(const ProfilePtr &profile);
    void stopProfile(const ProfilePtr &profile);
    // True when the profile has its server and both folders; else shows why not.
    bool checkSettings(const Profile &profile);
    // The profile's open (visible or minimised) preview window, or null;
    // forgets the closed ones.
    PreviewWindowController *findVisiblePreviewWindow(const Profile *profile);
    // Closes the profile's preview windows: a deleted profile's window would
    // show a plan whose buttons can no longer do anything.
    void closePreviewWindows(const Profile *profile);

    // What the editor does at the end of its sheet. A confirmed profile (saved
    // by then) gets its row, selected and scrolled to; a cancelled new one
    // leaves the list, a cancelled edited one is read again from its file.
    void profileEditConfirmed(const ProfilePtr &profile, bool wasNew);
    void profileEditCancelled(const ProfilePtr &profile, bool wasNew);
    // The title while an editor sheet is up for the profile, and after it.
    void setEditingTitle(const Profile &profile);
    void resetTitle();
    // Renames the profile (the name dialog's answer) and moves its cumulative
    // log along. An empty or blank name, one with a line break, or one that
    // another profile has (as name or id) is refused with a message.
    bool renameProfileTo(const ProfilePtr &profile, const QString &name);

    // Where checkUpdates looks; the build settings unless a test says otherwise.
    void setUpdateCheckSettings(const UpdateChecker::Settings &settings);

    // Re-validates every command for the selection and the runs.
    void updateActions();
    // "Last sync: ..." of the profile that synchronised last, when there is one.
    void refreshStatusLine();

    [[nodiscard]] static Profiles &defaultProfiles();

signals:
    // The main window closed with no run left: the application ends.
    void quitRequested();

public slots:
    void addProfile();
    void editProfile();
    void cloneProfile();
    void renameProfile();
    void deleteProfiles();
    void preview();
    void sync();
    void stop();
    void viewLogFile();
    void copyCommandLine();
    void debugMode();
    void viewDebugLogs();
    void showHelp();
    void openPreferences();
    void checkUpdates();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The editor sheet for a profile, and what its end does.
    void openEditorSheet(const ProfilePtr &profile, bool wizardMode);
    void wizardSheetDidEnd(ProfileWizardController *wizard, const ProfilePtr &profile, int returnCode);
    // Sends the run to the profile's open preview window; false when it has none.
    bool syncInPreviewWindow(const ProfilePtr &profile);

    void observeProfile(const ProfilePtr &profile);
    void stopObservingProfile(Profile *profile);
    void mainWindowProfileStateChanged(Profile *profile);
    void startOnQueue(const ProfilePtr &profile);
    void makeRowViews(int first, int last);
    void refreshRowSelection();
    // Adds the profile's row to the selection, or with `only` makes it the
    // one selected row.
    void selectProfile(const Profile *profile, bool scroll, bool only = false);
    // Shows the list's present order and length; the rows selected before
    // stay selected.
    void reloadKeepingSelection();
    void bringToFront();
    [[nodiscard]] QList<ProfilePtr> runningProfiles() const;
    void reportUnreadableProfiles();
    void stopRunsAndQuit();
    // The last-sync line in the status line's width: a long name is shortened,
    // never the date.
    void showStatusLine();
    // Another process (a command-line run) wrote profile files: each profile
    // takes in what changed, and its row and the status line show it.
    void watchProfileFiles();
    void profileFilesChanged();

    std::unique_ptr<Ui::AppDelegate> m_ui;
    Profiles *m_allprofiles = nullptr;
    OperationQueue *m_queue = nullptr;
    ProfileListModel *m_model = nullptr;
    QSet<Profile *> m_observed;
    // The last editor sheet, the preferences window once made, and the
    // preview windows opened from here.
    ProfileWizardController *m_wizard = nullptr;
    PreferencesController *m_preferenceController = nullptr;
    QList<PreviewWindowController *> m_previewWindows;
    bool m_quitting = false;
    // What the status line tells of the last synchronisation, and the text it
    // shows for it.
    QString m_lastSyncName;
    QString m_lastSyncDate;
    QString m_lastSyncShown;
    QFileSystemWatcher *m_profilesWatcher = nullptr;
    // A save replaces its file in several steps: they are taken in once.
    QTimer *m_profilesChanged = nullptr;
    UpdateChecker::Settings m_updateCheckSettings;
};
