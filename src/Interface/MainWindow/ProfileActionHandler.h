#pragma once

#include "Platform/Http/UpdateChecker.h"

#include <QList>
#include <QObject>
#include <memory>

class MainWindowController;
class OperationQueue;
class PreferencesController;
class PreviewWindowController;
class Profile;
class ProfileWizardController;
namespace Ui {
class MainWindowController;
}

// Owns the commands on the profile list: the shared actions of the main
// window's menus and toolbar (their texts, shortcuts and places are the
// window's layout), the slots they trigger, the one function that enables
// them, and the windows the commands open (editor sheets, name dialogs,
// preview windows, the preferences window).
//
// Runs and cancels go on the application's run queue, never onto the main
// thread: the main thread serves the workers, which take every item through it.
class ProfileActionHandler : public QObject
{
    Q_OBJECT

public:
    using ProfilePtr = std::shared_ptr<Profile>;

    // Connects the window's actions and the validation's triggers: the
    // selection, and each menu as it opens.
    ProfileActionHandler(MainWindowController &window, Ui::MainWindowController &ui);
    ~ProfileActionHandler() override;

    [[nodiscard]] OperationQueue &queue() const { return *m_queue; }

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
    // A renamed profile's preview windows take its new name as their title.
    void renamePreviewWindows(const Profile *profile);

    // What the editor does at the end of its sheet. A confirmed profile (saved
    // by then) gets its row, selected and scrolled to; a cancelled new one
    // leaves the list, a cancelled edited one is read again from its file.
    void profileEditConfirmed(const ProfilePtr &profile, bool wasNew);
    void profileEditCancelled(const ProfilePtr &profile, bool wasNew);
    // Renames the profile (the name dialog's answer) and moves its cumulative
    // log along. An empty or blank name, one with a line break, or one that
    // another profile has (as name or id) is refused with a message. False
    // when it was refused or its save failed at once; a save that waits for
    // another process's save of the file ends later, with its alert if it fails.
    bool renameProfileTo(const ProfilePtr &profile, const QString &name);

    // Where checkUpdates looks; the build settings unless a test says otherwise.
    void setUpdateCheckSettings(const UpdateChecker::Settings &settings);

    // Enables every command for the selected profile and the runs.
    void updateActions();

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

private:
    // The editor sheet for a profile, and what its end does.
    void openEditorSheet(const ProfilePtr &profile, bool wizardMode);
    void wizardSheetDidEnd(ProfileWizardController *wizard, const ProfilePtr &profile, int returnCode);
    // Sends the run to the profile's open preview window; false when it has none.
    bool syncInPreviewWindow(const ProfilePtr &profile);
    void startOnQueue(const ProfilePtr &profile);

    MainWindowController &m_window;
    Ui::MainWindowController &m_ui;
    OperationQueue *m_queue = nullptr;
    // The last editor sheet, the preferences window once made, and the
    // preview windows opened from the main window.
    ProfileWizardController *m_wizard = nullptr;
    PreferencesController *m_preferenceController = nullptr;
    QList<PreviewWindowController *> m_previewWindows;
    UpdateChecker::Settings m_updateCheckSettings;
};
