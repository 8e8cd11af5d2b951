/*
 * Paints the action column of the preview outline. Each row gets a light-blue background between
 * dashed side borders, and the action's icon sits where imageRectForBounds places it. imageName
 * chooses the icon from the item's action and conflict flag. imageSize and imageRectForBounds give
 * its size and place in the cell. image renders the SVG resource and caches the pixmap. sizeHint
 * widens the cell by the icon's width, plus a fixed margin.
 */
#include "Interface/Preview/ActionImageCell.h"

#include "Interface/Preview/PreviewOutlineModel.h"

#include <QHash>
#include <QIcon>
#include <QPainter>
#include <cmath>

namespace {

bool isConflictArrow(const FileItem &item)
{
    // A conflicted item that is skipped shows the plain "conflict" icon at 16 by 16, not the wider
    // arrow.
    return item.conflicted() && item.action() != FileItemAction::Skip;
}

} // namespace

ActionImageCell::ActionImageCell(QObject *parent) : QStyledItemDelegate(parent) {}

QString ActionImageCell::imageName(const FileItem &item)
{
    // Add and update share an arrow pointing at the side that changes. Either delete shows a
    // cross.
    const bool conflicted = item.conflicted();
    switch (item.action()) {
    case FileItemAction::AddRemote:
    case FileItemAction::UpdateRemote:
        return conflicted ? QStringLiteral("conflict-right") : QStringLiteral("right");
    case FileItemAction::DeleteRemote:
    case FileItemAction::DeleteLocal:
        return QStringLiteral("cross");
    case FileItemAction::AddLocal:
    case FileItemAction::UpdateLocal:
        return conflicted ? QStringLiteral("conflict-left") : QStringLiteral("left");
    case FileItemAction::Skip:
        if (item.isDirectory())
            return QString();
        return conflicted ? QStringLiteral("conflict") : QStringLiteral("equal");
    }
    // Reached only for an action value outside the cases above.
    return QStringLiteral("equal");
}

QSizeF ActionImageCell::imageSize(const FileItem &item)
{
    // The conflict arrows are 21 px wide, the others 16.
    return isConflictArrow(item) ? QSizeF(21, 16) : QSizeF(16, 16);
}

QRectF ActionImageCell::imageRectForBounds(const FileItem &item, const QRectF &frame)
{
    const QSizeF size = imageSize(item);
    // Centred vertically, with the odd half pixel rounded down the cell. For a 25 px cell and a 16
    // px icon, (25-16)/2 = 4.5 becomes 5.
    const qreal top = frame.y() + std::ceil((frame.height() - size.height()) / 2);
    qreal left = frame.x();
    switch (item.action()) {
    case FileItemAction::AddRemote:
    case FileItemAction::UpdateRemote:
    case FileItemAction::DeleteRemote:
        // Remote actions hug the right edge, 2 px in. In a 60 px cell, a 21 px icon starts at
        // x+37.
        left = frame.x() + frame.width() - size.width() - 2;
        break;
    case FileItemAction::AddLocal:
    case FileItemAction::UpdateLocal:
    case FileItemAction::DeleteLocal:
        left = frame.x() + 2;
        break;
    case FileItemAction::Skip:
        // Centred, then pushed 2 px right. In a 60 px cell, a 16 px icon starts at x+22+2 = x+24.
        left = frame.x() + (frame.width() - size.width()) / 2 + 2;
        break;
    }
    return QRectF(QPointF(left, top), size);
}

QPixmap ActionImageCell::image(const QString &name, const QSizeF &size, qreal ratio)
{
    // Drawn once per image, size and screen density, shared by every cell.
    static QHash<QString, QPixmap> cache;
    // For example "right@16x16@2"; the ratio keeps 1x and 2x screens apart.
    const QString key = QStringLiteral("%1@%2x%3@%4").arg(name).arg(size.width()).arg(size.height()).arg(ratio);
    auto found = cache.find(key);
    if (found != cache.end())
        return found.value();
    const QIcon icon(QStringLiteral(":/images/%1.svg").arg(name));
    // Rendered at the device ratio, so the pixmap stays sharp while keeping its logical size.
    QPixmap pixmap = icon.pixmap(size.toSize(), ratio);
    cache.insert(key, pixmap);
    return pixmap;
}

void ActionImageCell::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QRectF frame = option.rect;
    painter->save();
    painter->fillRect(frame, QColor::fromRgbF(240.0 / 255.0, 248.0 / 255.0, 1.0));
    QPen dashed(Qt::gray, 1);
    dashed.setDashPattern({5, 5});
    // The offset shifts where the dashes start along each border line.
    dashed.setDashOffset(-2);
    painter->setPen(dashed);
    // The half-pixel offset puts each 1 px line on a pixel centre instead of blurring it over two.
    painter->drawLine(QPointF(frame.left() + 0.5, frame.top()), QPointF(frame.left() + 0.5, frame.bottom() + 1));
    painter->drawLine(QPointF(frame.right() + 0.5, frame.top()), QPointF(frame.right() + 0.5, frame.bottom() + 1));

    if (const auto *item = index.data(PreviewOutlineModel::ItemRole).value<FileItem *>()) {
        const QString name = imageName(*item);
        if (!name.isEmpty()) {
            const QRectF place = imageRectForBounds(*item, frame);
            // Painting on a device-less painter falls back to a ratio of 1.
            const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
            painter->drawPixmap(place.topLeft(), image(name, place.size(), ratio));
        }
    }
    painter->restore();
}

QSize ActionImageCell::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    if (const auto *item = index.data(PreviewOutlineModel::ItemRole).value<FileItem *>()) {
        if (!imageName(*item).isEmpty())
            size.rwidth() += int(imageSize(*item).width());
    }
    // The 3 px is added to every cell, with or without an icon.
    size.rwidth() += 3;
    return size;
}
