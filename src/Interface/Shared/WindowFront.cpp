/*
 * Restores or shows the window, then raises and activates it.
 */
#include "Interface/Shared/WindowFront.h"

#include <QWidget>

void bringWindowToFront(QWidget *window)
{
    if (window->isMinimized())
        window->showNormal();
    else
        window->show();
    window->raise();
    window->activateWindow();
}
