// Where the preferences family meets the main window: the preferences window
// and the update check, which writes into txtUpdateStatus. Until they are
// wired in here, their commands stay disabled.
#include "Interface/MainWindow/AppDelegate.h"

bool AppDelegate::preferencesAvailable() const
{
    return false;
}

bool AppDelegate::updateCheckAvailable() const
{
    return false;
}

// Made on first use and kept in m_preferenceController; each time placed
// centred across the main window, its top edge 50 points below the main
// window's top edge, keeping its size, then shown.
void AppDelegate::openPreferences()
{
}

void AppDelegate::checkUpdates()
{
}
