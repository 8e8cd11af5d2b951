#pragma once

#include "Interface/Editor/ProfileDraft.h"

#include <QDialog>
#include <QList>
#include <memory>

class Profile;
class TabConnection;
class TabFileTransfer;
class TabFolders;
class TabPostActions;
class TabSyncMethod;

namespace Ui {
class ProfileWizardController;
}

// The profile editor, shown window-modal over the main window with open(). In
// wizard mode (a new profile) it walks the pages with Next and Previous; in
// tabbed mode (an existing profile) it shows them as tabs with one OK. It ends
// with finished(1) for OK and finished(0) for Cancel.
//
// The pages edit a copy of the profile's settings; the profile itself changes
// only when the opener calls updateSettings() after OK, and then only in the
// fields the pages changed, so a Cancel leaves the profile (and a run reading
// it) as it was, and what other windows stored meanwhile stays.
class ProfileWizardController : public QDialog
{
    Q_OBJECT

public:
    explicit ProfileWizardController(QWidget *parent = nullptr);
    ~ProfileWizardController() override;

    // Set by the opener before the dialog is first shown.
    void setProfile(Profile *profile);
    [[nodiscard]] Profile *profile() const { return m_profile; }
    void setWizardMode(bool wizardMode);
    [[nodiscard]] bool wizardMode() const { return m_wizardMode; }

    // Writes the pages into the profile (after finished(1)): only the fields
    // that changed; raises majorChanges for another server, folder pair, method
    // or deletion rule; and when anything changed, drops the previewed tree and
    // the pending items, so the next synchronise previews afresh.
    void updateSettings();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void windowDidLoad();
    void next();
    void previousStep();
    void cancel();
    void showAdvanced();
    void tabViewDidSelectTabViewItem(int index);
    void applyModeToButtons();

    std::unique_ptr<Ui::ProfileWizardController> ui;
    Profile *m_profile = nullptr;
    bool m_wizardMode = true;
    bool m_loaded = false;
    ProfileDraft m_draft;
    TabSyncMethod *tabSyncMethod = nullptr;
    TabConnection *tabConnection = nullptr;
    TabFolders *tabFolders = nullptr;
    TabFileTransfer *tabFileTransfer = nullptr;
    TabPostActions *tabPostActions = nullptr;
    // The file transfer and post action pages with their titles, kept while they
    // are out of the tab view.
    QList<QPair<QWidget *, QString>> advancedTabs;
};
