#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

// One posted notification. `object` holds what the poster names: a message
// text (QString), a QObject pointer, or a pointer to one of the engine's plain
// classes (QVariant::fromValue(item) with a `FileItem *`, read back with
// object.value<FileItem *>()). The pointed-to object belongs to the poster and
// is valid while the observers run, since delivery is synchronous.
struct Notification
{
    QString name;
    QVariant object;
    QVariantMap userInfo;
};
