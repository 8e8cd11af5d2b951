#pragma once

#include <QHash>
#include <QList>
#include <QMainWindow>
#include <QSet>
#include <memory>

class QFileSystemWatcher;
class QTimer;
class Profile;
class Profiles;
class ProfileActionHandler;
class ProfileCell;
class ProfileListModel;
class QAction;
class QLabel;
class QListView;
class QMenu;
class QToolBar;
class RunObserver;
namespace Ui {
class MainWindowController;
}

// The controller of the main window: the list of profiles, one row each, the
// status line and the window's place on the screen. The commands of its menus
// and toolbar belong to its ProfileActionHandler; the application's start and
// end around it, to the AppDelegate.
//
// Every profile of the list is observed (a RunObserver each, whose state
// changes the run waits for) so that the commands and the status line follow
// the runs, whoever started them.
class MainWindowController : public QMainWindow
{
    Q_OBJECT

public:
    using ProfilePtr = std::shared_ptr<Profile>;

    // Shows `profiles` and observes each of them.
    explicit MainWindowController(Profiles &profiles, QWidget *parent = nullptr);
    ~MainWindowController() override;

    [[nodiscard]] Profiles &allprofiles() const { return *m_allprofiles; }
    [[nodiscard]] ProfileActionHandler &actions() const { return *m_actions; }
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

    // Adds the profile's row to the selection, or with `only` makes it the
    // one selected row.
    void selectProfile(const Profile *profile, bool scroll, bool only = false);
    // Shows the list's present order and length; the rows selected before
    // stay selected.
    void reloadKeepingSelection();
    // Observes the profile's runs, once; a deleted profile no longer.
    void observeProfile(const ProfilePtr &profile);
    void stopObservingProfile(Profile *profile);
    // Back to the front, restored.
    void bringToFront();

    // The title while an editor sheet is up for the profile, and after it.
    void setEditingTitle(const Profile &profile);
    void resetTitle();
    // "Last sync: ..." of the profile that synchronised last, when there is one.
    void refreshStatusLine();
    // While the runs are stopped for the application's end: nothing can be
    // started, and the status line says what is awaited.
    void showStoppingForQuit();

signals:
    // The window closed, its place saved for the next start.
    void closed();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void mainWindowProfileStateChanged(Profile *profile);
    void makeRowViews(int first, int last);
    void refreshRowSelection();
    // The last-sync line in the status line's width: a long name is shortened,
    // never the date.
    void showStatusLine();
    // Another process (a command-line run) wrote profile files: each profile
    // takes in what changed, and its row and the status line show it.
    void watchProfileFiles();
    void profileFilesChanged();

    std::unique_ptr<Ui::MainWindowController> m_ui;
    Profiles *m_allprofiles = nullptr;
    ProfileListModel *m_model = nullptr;
    ProfileActionHandler *m_actions = nullptr;
    // One per profile of the list: the commands and the status line follow
    // its runs, whoever started them.
    QHash<Profile *, RunObserver *> m_runObservers;
    // What the status line tells of the last synchronisation, and the text it
    // shows for it.
    QString m_lastSyncName;
    QString m_lastSyncDate;
    QString m_lastSyncShown;
    QFileSystemWatcher *m_profilesWatcher = nullptr;
    // A save replaces its file in several steps: they are taken in once.
    QTimer *m_profilesChanged = nullptr;
};
