#pragma once

#include <QString>

// Names of the notifications a run posts through NotificationCenter::defaultCenter().

// Remote scan, once per listed folder. Object: the folder's FileItem *;
// userInfo "profile": the Profile *.
inline const QString SyncNotificationFolderListed = QStringLiteral("SyncNotificationFolderListed");
// Remote scan, when the run cannot go on. Object: the message text.
inline const QString SyncErrorMessage = QStringLiteral("SyncErrorMessage");
// Transfer workers, during a transfer and after each item.
inline const QString SyncNotificationPercentChanged = QStringLiteral("SyncNotificationPercentChanged");
inline const QString SyncNotificationFileEnd = QStringLiteral("SyncNotificationFileEnd");
