// Where the preferences family meets the main window: the preferences window
// and the update check, which writes into txtUpdateStatus.
#include "Interface/MainWindow/MainWindowController.h"
#include "Interface/MainWindow/ProfileActionHandler.h"
#include "Interface/Preferences/PreferencesController.h"
#include "Interface/Preferences/UpdateCheck.h"

#include "ui_MainWindowController.h"

// Made on first use and kept in m_preferenceController; each time placed
// centred across the main window, its top edge 50 points below the main
// window's top edge, keeping its size, then shown.
void ProfileActionHandler::openPreferences()
{
    if (!m_preferenceController)
        m_preferenceController = new PreferencesController(&m_window);
    PreferencesController *preferences = m_preferenceController;
    // Shown first: only then has it the size it shows with, which the
    // placement keeps.
    preferences->show();
    const QRect main = m_window.frameGeometry();
    const QRect own = preferences->frameGeometry();
    preferences->move(main.x() + (main.width() - own.width()) / 2, main.y() + 50);
    preferences->raise();
    preferences->activateWindow();
}

// The fetch runs off the main thread; the label and the alerts follow.
void ProfileActionHandler::checkUpdates()
{
    runUpdateCheck(&m_window, m_ui.txtUpdateStatus, m_updateCheckSettings);
}

void ProfileActionHandler::setUpdateCheckSettings(const UpdateChecker::Settings &settings)
{
    m_updateCheckSettings = settings;
}
