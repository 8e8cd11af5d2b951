// Where the preview window family meets the main window: previews, and runs
// of profiles whose preview window is open, go to that window.
#include "Interface/MainWindow/MainWindowController.h"
#include "Interface/MainWindow/ProfileActionHandler.h"
#include "Interface/Preview/PreviewWindowController.h"

// Opens or reuses the profile's preview window (kept in m_previewWindows),
// shows it and starts a preview there.
void ProfileActionHandler::previewProfile(const ProfilePtr &profile)
{
    if (!profile)
        return;
    PreviewWindowController *window = findVisiblePreviewWindow(profile.get());
    if (!window) {
        window = new PreviewWindowController;
        window->setProfile(profile.get());
        m_previewWindows.append(window);
    }
    window->showWindow();
    window->preview();
}

// The open (visible or minimised) preview window of the profile; the closed
// ones leave m_previewWindows here.
PreviewWindowController *ProfileActionHandler::findVisiblePreviewWindow(const Profile *profile)
{
    for (qsizetype i = m_previewWindows.size() - 1; i >= 0; --i) {
        PreviewWindowController *window = m_previewWindows.at(i);
        if (!window->isVisible() && !window->isMinimized()) {
            m_previewWindows.removeAt(i);
            // Its run, if any, goes on without it.
            window->deleteLater();
        }
    }
    for (PreviewWindowController *window : std::as_const(m_previewWindows)) {
        if (window->profile() == profile)
            return window;
    }
    return nullptr;
}

void ProfileActionHandler::closePreviewWindows(const Profile *profile)
{
    for (PreviewWindowController *window : std::as_const(m_previewWindows)) {
        if (window->profile() == profile)
            window->close();
    }
}

void ProfileActionHandler::renamePreviewWindows(const Profile *profile)
{
    for (PreviewWindowController *window : std::as_const(m_previewWindows)) {
        if (window->profile() == profile)
            window->showProfileName();
    }
}

// A profile whose preview window is open runs there: the window is shown and
// chooses the run type itself.
bool ProfileActionHandler::syncInPreviewWindow(const ProfilePtr &profile)
{
    PreviewWindowController *window = findVisiblePreviewWindow(profile.get());
    if (!window)
        return false;
    window->showWindow();
    window->sync();
    return true;
}
