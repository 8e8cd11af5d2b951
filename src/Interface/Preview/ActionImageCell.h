#pragma once

#include "Model/ItemTree/FileItem.h"

#include <QPixmap>
#include <QRectF>
#include <QStyledItemDelegate>

// The action column of the preview outline: the planned action of one item as
// an image, on a pale band between two dashed lines, and no text.
class ActionImageCell : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit ActionImageCell(QObject *parent = nullptr);

    // The name of the image for an item's action, or an empty name for none
    // (a folder that is skipped shows nothing).
    static QString imageName(const FileItem &item);
    // 16 x 16, or 21 x 16 for the arrows of a conflicted item.
    static QSizeF imageSize(const FileItem &item);
    // Where the image goes in a cell's frame: to the remote side at the right,
    // to the local side at the left, a skip in the middle.
    static QRectF imageRectForBounds(const FileItem &item, const QRectF &frame);
    // The image itself, drawn at its size.
    static QPixmap image(const QString &name, const QSizeF &size, qreal ratio);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
