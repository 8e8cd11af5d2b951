#pragma once

#include "Platform/Http/UpdateChecker.h"

class QLabel;
class QWidget;

// The main window's check for updates: `txtUpdateStatus` shows "Checking for
// updates..." while the version file is fetched off the main thread, then the
// answer, with an alert on `mainWindow` (a sheet) that offers the download page
// when the file names a newer build; the label hides 3 seconds after the answer
// (after the error alert is closed, when the fetch failed). Either widget may
// be gone by the time the answer comes. Returns at once.
void runUpdateCheck(QWidget *mainWindow, QLabel *txtUpdateStatus,
                    const UpdateChecker::Settings &settings = UpdateChecker::Settings());
