/*
 * Tests ImageAndTextCell's geometry and painting. imageRectForBounds and titleRectForBounds are
 * checked against fixed rectangles. paint is checked by drawing one cell holding a solid-colour
 * icon onto a white canvas and reading single pixels inside and just outside where the icon should
 * land. paintCell builds a one-item model and a tree view only to supply a valid index and style
 * option for the painting.
 */
#include "Interface/Shared/ImageAndTextCell.h"

#include <QImage>
#include <QPainter>
#include <QStandardItemModel>
#include <QTreeView>
#include <gtest/gtest.h>

namespace {

QIcon solidIcon(int size, QColor colour)
{
    // The pixmap is filled with one colour, so any pixel of the icon has that colour and the pixel
    // checks can tell icon from background.
    QPixmap pixmap(size, size);
    pixmap.fill(colour);
    return QIcon(pixmap);
}

// Paints one cell of `rect` into a white canvas and returns the canvas.
QImage paintCell(ImageAndTextCell &cell, QStandardItem *item, const QRect &rect)
{
    QStandardItemModel model;
    // The model takes ownership of the item, so callers pass a new item and do not delete it.
    model.appendRow(item);
    QTreeView view;
    QStyleOptionViewItem option;
    option.initFrom(&view);
    option.widget = &view;
    option.rect = rect;
    option.state |= QStyle::State_Enabled;
    // The canvas reaches 20 beyond the rectangle's right edge and 10 below its bottom edge, so
    // pixels just outside the cell can be read. For QRect(10, 0, 100, 20), right is 109 and bottom
    // is 19, which gives a 129 × 29 canvas.
    QImage canvas(rect.right() + 20, rect.bottom() + 10, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    cell.paint(&painter, option, model.index(0, 0));
    painter.end();
    return canvas;
}

} // namespace

TEST(ImageAndTextCell, iconPlaceFollowsLevelAndIndentation)
{
    ImageAndTextCell cell;
    const QRectF bounds(10, 0, 200, 20);
    // Creation values: level -1 and no indentation put the icon 3 points in.
    EXPECT_EQ(cell.imageRectForBounds(bounds, true, cell.level()), QRectF(13, 2, 16, 16));
    cell.setIndentationPerLevel(12);
    // Level 2 at 12 per level adds 24 to the left edge of 10, plus the same 3 inset, so x is 37. y
    // is 2, which centres 16 in a height of 20.
    EXPECT_EQ(cell.imageRectForBounds(bounds, true, 2), QRectF(10 + 24 + 3, 2, 16, 16));
    EXPECT_EQ(cell.imageRectForBounds(QRectF(0, 0, 50, 25), true, 0), QRectF(3, 5, 16, 16));
    // With no image the rectangle is empty, whatever the level.
    EXPECT_TRUE(cell.imageRectForBounds(bounds, false, 2).isEmpty());
}

TEST(ImageAndTextCell, textIsCentredAndSizesKeepARightMargin)
{
    ImageAndTextCell plain;
    ImageAndTextCell sizes;
    sizes.setWorkingColumn(2);
    const QRectF bounds(0, 0, 100, 20);
    const QRectF withImage = plain.titleRectForBounds(bounds, true, 14, Qt::AlignRight);
    EXPECT_DOUBLE_EQ(withImage.y(), -0.5 + 3);
    EXPECT_DOUBLE_EQ(withImage.x(), 0);
    // Working column 2 moves only right-aligned text, by 8. Left-aligned text stays at the plain
    // cell's x.
    EXPECT_DOUBLE_EQ(sizes.titleRectForBounds(bounds, true, 14, Qt::AlignRight).x(), -8);
    EXPECT_DOUBLE_EQ(sizes.titleRectForBounds(bounds, true, 14, Qt::AlignLeft).x(), 0);
    // Without an icon the text keeps the plain cell's margins and no room for one.
    const QRectF noImage = plain.titleRectForBounds(bounds, false, 14, Qt::AlignLeft);
    EXPECT_LT(noImage.x(), 16);
    EXPECT_GT(noImage.width(), 90);
}

TEST(ImageAndTextCell, drawsALargeIconScaledToSixteenAndTheProgressSeparator)
{
    ImageAndTextCell cell;
    auto *item = new QStandardItem(QString());
    item->setIcon(solidIcon(64, Qt::red));
    // A 64-pixel icon is expected to cover only 16 × 16, so it must be scaled down, not drawn at
    // full size.
    const QImage canvas = paintCell(cell, item, QRect(10, 0, 100, 20));
    // The icon covers exactly x 13..28 and y 2..17.
    EXPECT_EQ(QColor(canvas.pixel(13, 2)), QColor(Qt::red));
    EXPECT_EQ(QColor(canvas.pixel(28, 17)), QColor(Qt::red));
    // These three pixels each sit one past the right, left and bottom edge of the expected icon
    // area.
    EXPECT_NE(QColor(canvas.pixel(29, 10)), QColor(Qt::red));
    EXPECT_NE(QColor(canvas.pixel(12, 10)), QColor(Qt::red));
    EXPECT_NE(QColor(canvas.pixel(20, 18)), QColor(Qt::red));

    ImageAndTextCell progress;
    // With working column 3, a separator is drawn at x 9, one pixel left of a cell that starts at
    // 10. The icon starts 3 further in, so x 13 is no longer blue but x 16 is.
    progress.setWorkingColumn(3);
    auto *plain = new QStandardItem(QString());
    plain->setIcon(solidIcon(16, Qt::blue));
    const QImage withSeparator = paintCell(progress, plain, QRect(10, 0, 100, 20));
    // A gray line just left of the cell, and the content 3 points further in.
    EXPECT_EQ(QColor(withSeparator.pixel(9, 10)), QColor(Qt::gray));
    EXPECT_NE(QColor(withSeparator.pixel(13, 10)), QColor(Qt::blue));
    EXPECT_EQ(QColor(withSeparator.pixel(16, 10)), QColor(Qt::blue));
}
