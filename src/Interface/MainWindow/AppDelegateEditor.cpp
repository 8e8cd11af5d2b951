// Where the editor family meets the main window: the editor sheet for add and
// edit, and the name dialog for new profiles and rename. Until they are wired
// in here, New, Edit and Rename stay disabled.
//
// The sheet's end calls profileEditConfirmed or profileEditCancelled, the
// rename calls renameProfileTo with the dialog's name; setEditingTitle and
// resetTitle frame the sheet.
#include "Interface/MainWindow/AppDelegate.h"

#include <QLabel>

bool AppDelegate::profileEditorAvailable() const
{
    return false;
}

bool AppDelegate::nameDialogAvailable() const
{
    return false;
}

void AppDelegate::addProfile()
{
    txtUpdateStatus()->hide();
}

void AppDelegate::editProfile()
{
}

void AppDelegate::renameProfile()
{
}
