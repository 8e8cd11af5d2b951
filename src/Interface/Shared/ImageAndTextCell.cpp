/*
 * Paints one column of an item view as an optional image, indented by the row's level, followed by
 * one line of text elided on the right. The image comes from the index's decoration or the
 * delegate's own image, and the level from LevelRole or the delegate's own level. paint, sizeHint
 * and updateEditorGeometry all place things through textFrame and imageRectForBounds, so text,
 * image and editor line up. m_workingColumn picks the column tweaks: column 2 pulls right-aligned
 * text in from the edge, and column 3 shifts everything 3 points right behind a gray divider.
 */
#include "Interface/Shared/ImageAndTextCell.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <cmath>

namespace {

// The margin the style leaves between a plain text cell's edge and its text.
constexpr qreal kTextMargin = 2;
// Right-aligned sizes end this far before the right edge.
constexpr qreal kSizeMargin = 8;

// Column 2 is the one whose right-aligned text is pulled kSizeMargin in from the edge.
bool isSizeColumn(int workingColumn)
{
    return workingColumn == 2;
}

// Column 3 gets the gray divider and the 3-point shift in paint and textFrame.
bool isProgressColumn(int workingColumn)
{
    return workingColumn == 3;
}

} // namespace

ImageAndTextCell::ImageAndTextCell(QObject *parent) : QStyledItemDelegate(parent) {}

// The image starts 3 points plus one indentation per level from the left. For example, with 10 per
// level, level 2 at x 0 gives x 23. The vertical offset is rounded up, so an odd spare pixel goes
// above the image.
QRectF ImageAndTextCell::imageRectForBounds(const QRectF &bounds, bool hasImage, qint64 level) const
{
    if (!hasImage)
        return QRectF();
    const qreal x = bounds.x() + qreal(level) * m_indentationPerLevel + 3;
    const qreal y = bounds.y() + std::ceil((bounds.height() - kImageSize) / 2);
    return QRectF(x, y, kImageSize, kImageSize);
}

// Without an image the text keeps kTextMargin from both edges. With one, textFrame has already set
// the left edge.
QRectF ImageAndTextCell::titleRectForBounds(const QRectF &bounds, bool hasImage, qreal textHeight,
                                            Qt::Alignment alignment) const
{
    QRectF base = hasImage ? bounds : bounds.adjusted(kTextMargin, 0, -kTextMargin, 0);
    QRectF title = base;
    // This centres a line of textHeight in the base, 0.5 higher. paint then draws only
    // metrics.height from this top.
    title.moveTop(base.y() - 0.5 + (base.height() - textHeight) / 2);
    title.setHeight(base.height());
    if ((alignment & Qt::AlignRight) && isSizeColumn(m_workingColumn))
        title.translate(-kSizeMargin, 0);
    return title;
}

// A decoration that is a null icon or pixmap, or neither, falls back to m_image.
QIcon ImageAndTextCell::rowImage(const QModelIndex &index) const
{
    const QVariant decoration = index.data(Qt::DecorationRole);
    if (decoration.canConvert<QIcon>()) {
        const QIcon icon = decoration.value<QIcon>();
        if (!icon.isNull())
            return icon;
    }
    if (decoration.canConvert<QPixmap>()) {
        const QPixmap pixmap = decoration.value<QPixmap>();
        if (!pixmap.isNull())
            return QIcon(pixmap);
    }
    return m_image;
}

// A model that gives no LevelRole leaves every row at m_level.
qint64 ImageAndTextCell::rowLevel(const QModelIndex &index) const
{
    const QVariant level = index.data(LevelRole);
    return level.isValid() ? level.toLongLong() : m_level;
}

QRectF ImageAndTextCell::textFrame(const QRectF &frame, bool hasImage, qint64 level) const
{
    QRectF result = frame;
    // This is the same 3-point shift paint applies to the image's inset, so text and image stay in
    // step.
    if (isProgressColumn(m_workingColumn))
        result.translate(3, 0);
    if (hasImage) {
        const QRectF image = imageRectForBounds(result, true, level);
        // Starts at a whole point, so the text is not smeared across pixels.
        result.setLeft(std::floor(image.x() + kImageSize + 3));
    }
    return result;
}

void ImageAndTextCell::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QWidget *widget = opt.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();

    // The row's background and selection, without the style's own icon and text.
    QStyleOptionViewItem background = opt;
    background.text.clear();
    background.icon = QIcon();
    background.features &= ~QStyleOptionViewItem::HasDecoration;
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);

    painter->save();
    const QRectF frame = opt.rect;
    // The divider sits one point left of the cell and reaches one point past it at top and bottom.
    if (isProgressColumn(m_workingColumn)) {
        painter->setPen(QPen(Qt::gray, 1));
        painter->drawLine(QPointF(frame.x() - 1, frame.y() - 1),
                          QPointF(frame.x() - 1, frame.y() - 1 + frame.height() + 2));
    }

    const QIcon icon = rowImage(index);
    const bool hasImage = !icon.isNull();
    const qint64 level = rowLevel(index);
    if (hasImage) {
        QRectF inset = frame;
        if (isProgressColumn(m_workingColumn))
            inset.translate(3, 0);
        const QRectF place = imageRectForBounds(inset, true, level);
        // Drawn 16 x 16 whatever the image's own size.
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        QPixmap pixmap = icon.pixmap(QSize(int(kImageSize), int(kImageSize)), ratio);
        painter->drawPixmap(place, pixmap, QRectF(pixmap.rect()));
    }

    const QRectF textArea = textFrame(frame, hasImage, level);
    const QFontMetricsF metrics(opt.font);
    const Qt::Alignment alignment = opt.displayAlignment;
    const QRectF title = titleRectForBounds(textArea, hasImage, metrics.height(), alignment);
    const bool selected = opt.state & QStyle::State_Selected;
    const QPalette::ColorGroup group = (opt.state & QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
    painter->setPen(opt.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
    painter->setFont(opt.font);
    // The text is cut to the title's width, so a long name ends in an ellipsis rather than running
    // into the next column.
    const QString text = metrics.elidedText(opt.text, Qt::ElideRight, title.width());
    const Qt::Alignment horizontal = alignment & Qt::AlignHorizontal_Mask;
    painter->drawText(QRectF(title.x(), title.y(), title.width(), metrics.height()),
                      int(horizontal | Qt::AlignTop | Qt::TextSingleLine), text);
    painter->restore();
}

// The width counts the text, both margins, 3 points and the image when there is one. The height is
// at least the image's.
QSize ImageAndTextCell::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QFontMetricsF metrics(opt.font);
    qreal width = metrics.horizontalAdvance(opt.text) + 2 * kTextMargin + 3;
    if (!rowImage(index).isNull())
        width += kImageSize;
    int height = int(std::ceil(std::max(metrics.height(), kImageSize)));
    // A view that wants a fixed row height says so through the model.
    const QVariant hint = index.data(Qt::SizeHintRole);
    if (hint.canConvert<QSize>() && hint.toSize().height() > 0)
        height = hint.toSize().height();
    return QSize(int(std::ceil(width)), height);
}

// An editor covers only the text area, leaving the image and the indentation visible.
void ImageAndTextCell::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                            const QModelIndex &index) const
{
    const QRectF area = textFrame(option.rect, !rowImage(index).isNull(), rowLevel(index));
    editor->setGeometry(area.toRect());
}
