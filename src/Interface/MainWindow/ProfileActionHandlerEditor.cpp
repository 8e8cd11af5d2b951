// Where the editor family meets the main window: the editor sheet for add and
// edit, and the name dialog for new profiles and rename.
//
// The sheet's end calls profileEditConfirmed or profileEditCancelled, the
// rename calls renameProfileTo with the dialog's name; setEditingTitle and
// resetTitle frame the sheet.
#include "Interface/Editor/ProfileNameController.h"
#include "Interface/Editor/ProfileWizardController.h"
#include "Interface/MainWindow/MainWindowController.h"
#include "Interface/MainWindow/ProfileActionHandler.h"

#include "Interface/Shared/Alert.h"
#include "Interface/Shared/ProfileSave.h"
#include "Model/Profile/Profile.h"
#include "Model/Profile/Profiles.h"
#include "ui_MainWindowController.h"

#include <QLabel>
#include <QLineEdit>

void ProfileActionHandler::addProfile()
{
    m_ui.txtUpdateStatus->hide();
    const ProfilePtr profile = m_window.allprofiles().newProfile(QString());
    if (!profile) {
        showAlert(&m_window, QStringLiteral("Error"), QStringLiteral("No profile id is left for a new profile."));
        return;
    }
    openEditorSheet(profile, true);
}

void ProfileActionHandler::editProfile()
{
    const ProfilePtr profile = m_window.selectedProfile();
    if (!profile || profile->isRunning())
        return;
    openEditorSheet(profile, false);
}

void ProfileActionHandler::openEditorSheet(const ProfilePtr &profile, bool wizardMode)
{
    auto *wizard = new ProfileWizardController(&m_window);
    wizard->setProfile(profile.get());
    wizard->setWizardMode(wizardMode);
    m_wizard = wizard;
    connect(wizard, &QDialog::finished, this,
            [this, wizard, profile](int returnCode) { wizardSheetDidEnd(wizard, profile, returnCode); });
    wizard->open();
    m_window.setEditingTitle(*profile);
}

void ProfileActionHandler::wizardSheetDidEnd(ProfileWizardController *wizard, const ProfilePtr &profile, int returnCode)
{
    wizard->hide();
    // Deleted once this handler is done: the name dialog's loop below would
    // delete it at once, with the pages updateSettings reads.
    struct DeleteLater
    {
        ProfileWizardController *wizard;
        ~DeleteLater() { wizard->deleteLater(); }
    } deleteLater{wizard};
    if (m_wizard == wizard)
        m_wizard = nullptr;
    m_window.resetTitle();
    const bool wasNew = profile->isNew();
    if (returnCode != 1) {
        // The editor wrote nothing into an existing profile: nothing to read again.
        if (wasNew)
            profileEditCancelled(profile, true);
        else
            m_window.bringToFront();
        return;
    }
    if (wasNew) {
        const auto naming = ProfileNameController::windowForProfile(profile.get(), &m_window);
        if (naming->exec() != 1) {
            profileEditCancelled(profile, true);
            return;
        }
        profile->setName(naming->txtName()->text());
    }
    wizard->updateSettings();
    saveProfileWithoutBlocking(profile.get(), &m_window, [this, profile, wasNew](bool saved, const QString &failure) {
        if (!saved)
            showAlert(&m_window, QStringLiteral("Error"),
                      QStringLiteral("The profile \"%1\" could not be saved.").arg(profile->name()) + QLatin1Char(' ') +
                          failure);
        profileEditConfirmed(profile, wasNew);
    });
}

void ProfileActionHandler::renameProfile()
{
    const ProfilePtr profile = m_window.selectedProfile();
    if (!profile || profile->isRunning())
        return;
    const auto naming = ProfileNameController::windowForProfile(profile.get(), &m_window);
    if (naming->exec() == 1)
        renameProfileTo(profile, naming->txtName()->text());
    m_window.bringToFront();
}
