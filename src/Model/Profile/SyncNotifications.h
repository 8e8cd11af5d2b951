#pragma once

#include <QString>

// Names of the notifications a run posts through NotificationCenter::defaultCenter().
//
// Every one of them carries userInfo "profile": the Profile * whose run posted
// it, so a window follows its own profile's run only. An item a notification
// names is posted pinned, as a FileItem::Ptr (object.value<FileItem::Ptr>()):
// a receiver that hands it to the main thread keeps it alive until it has been
// read there, even if the tree lets it go meanwhile.

// Remote scan, once per listed folder. Object: the folder's FileItem::Ptr.
inline const QString SyncNotificationFolderListed = QStringLiteral("SyncNotificationFolderListed");
// A run that cannot go on (a scan that failed). Object: the message text.
inline const QString SyncErrorMessage = QStringLiteral("SyncErrorMessage");
// Transfer workers, during a transfer (percentage and rate events alike).
// Object: the FileItem::Ptr being transferred (null between items).
inline const QString SyncNotificationPercentChanged = QStringLiteral("SyncNotificationPercentChanged");
// Transfer workers, after each item. Object: the FileItem::Ptr just handled.
inline const QString SyncNotificationFileEnd = QStringLiteral("SyncNotificationFileEnd");
