#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

// One posted notification. `object` holds what the poster names: a message
// text (QString), a QObject pointer, or a counted reference to one of the
// engine's plain objects (the run's items go as FileItem::Ptr, read back with
// object.value<FileItem::Ptr>()), so that an observer that hands it to another
// thread keeps it valid there. A plain pointer is valid only while the
// observers run, since delivery is synchronous.
struct Notification
{
    QString name;
    QVariant object;
    QVariantMap userInfo;
};
