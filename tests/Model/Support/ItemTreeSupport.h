#pragma once

// Item trees built by hand for the tests that judge or record them without
// scanning anything.

#include "Model/ItemTree/FileItem.h"

#include <QDateTime>
#include <QString>

namespace tidewell::test {

// The root of a profile's folders: both sides present, as a scan leaves it.
inline FileItem::Ptr makeRoot()
{
    FileItem::Ptr root = FileItem::create();
    root->setLocalName("/home/me/Site");
    root->setRemoteName("/www");
    root->setIsDirectory(true);
    root->setLocalSize(0);
    root->setRemoteSize(0);
    return root;
}

// An item of the same name on both sides; size -1 marks a side absent, and an
// invalid date leaves that side's default date.
inline FileItem::Ptr addItem(FileItem *parent, const QString &name, qint64 localSize, const QDateTime &localDate,
                             qint64 remoteSize, const QDateTime &remoteDate, bool folder)
{
    FileItem::Ptr node = FileItem::create(parent);
    node->setLocalName(name);
    node->setRemoteName(name);
    node->setIsDirectory(folder);
    node->setLocalSize(localSize);
    node->setRemoteSize(remoteSize);
    if (localDate.isValid())
        node->setLocalModification(localDate);
    if (remoteDate.isValid())
        node->setRemoteModification(remoteDate);
    parent->addChild(node.get());
    return node;
}

// An item of the same name on both sides with the action a plan gave it.
inline FileItem::Ptr makeItem(FileItem *parent, const QString &name, FileItemAction action, bool isDirectory = false)
{
    FileItem::Ptr item = FileItem::create(parent);
    item->setLocalName(name);
    item->setRemoteName(name);
    item->setAction(action);
    item->setIsDirectory(isDirectory);
    if (parent)
        parent->addChild(item.get());
    return item;
}

} // namespace tidewell::test
