#pragma once

class QWidget;

// Shows the window, restored when it was minimised, in front of the others
// and active: what a user expects when a command brings a window back.
void bringWindowToFront(QWidget *window);
