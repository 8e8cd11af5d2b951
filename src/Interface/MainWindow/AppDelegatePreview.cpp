// Where the preview window family meets the main window. Until its
// PreviewWindowController is wired in here, Preview stays disabled, the rows
// show no preview button and runs go straight to the application's queue.
#include "Interface/MainWindow/AppDelegate.h"

bool AppDelegate::previewWindowsAvailable() const
{
    return false;
}

// Opens or reuses the profile's preview window (kept in m_previewWindows),
// shows it and starts a preview there.
void AppDelegate::previewProfile(const ProfilePtr &profile)
{
    Q_UNUSED(profile);
}

// The open (visible or minimised) preview window of the profile; the closed
// ones leave m_previewWindows here.
PreviewWindowController *AppDelegate::findVisiblePreviewWindow(const Profile *profile)
{
    Q_UNUSED(profile);
    return nullptr;
}

// A profile whose preview window is open runs there: the window is shown and
// chooses the run type itself.
bool AppDelegate::syncInPreviewWindow(const ProfilePtr &profile)
{
    return findVisiblePreviewWindow(profile.get()) != nullptr;
}
