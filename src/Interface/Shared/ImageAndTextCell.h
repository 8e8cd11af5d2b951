#pragma once

#include <QIcon>
#include <QRectF>
#include <QStyledItemDelegate>

// A text cell for table and outline columns that draws a 16 x 16 icon before
// its text, indents the icon (and the text with it) by a row's level and
// centres the text vertically. Its working column picks one of two special
// looks: 2 is a column of sizes (right-aligned sizes keep a margin from the
// right edge), 3 the progress column (a separator just left of the cell, the
// content inset by 3 points).
//
// One delegate serves one column. The row's icon comes from the index's
// decoration, its level from LevelRole; the delegate's own image and level
// stand in for rows that give none, and its indentation per level and working
// column hold for every row of the column.
class ImageAndTextCell : public QStyledItemDelegate
{
    Q_OBJECT

public:
    // The row's indentation level (a qint64); rows without it use level().
    static constexpr int LevelRole = Qt::UserRole + 0x4c56;
    static constexpr qreal kImageSize = 16;

    explicit ImageAndTextCell(QObject *parent = nullptr);

    QIcon image() const { return m_image; }
    void setImage(const QIcon &image) { m_image = image; }
    qint64 level() const { return m_level; }
    void setLevel(qint64 level) { m_level = level; }
    double indentationPerLevel() const { return m_indentationPerLevel; }
    void setIndentationPerLevel(double indentation) { m_indentationPerLevel = indentation; }
    int workingColumn() const { return m_workingColumn; }
    void setWorkingColumn(int column) { m_workingColumn = column; }

    // Where the icon goes in `bounds` for a row of `level` (an empty rectangle
    // when the row has no icon).
    QRectF imageRectForBounds(const QRectF &bounds, bool hasImage, qint64 level) const;
    // Where a text of `textHeight` goes in `bounds`: the whole bounds with an
    // icon, the style's text margins without one, centred vertically.
    QRectF titleRectForBounds(const QRectF &bounds, bool hasImage, qreal textHeight, Qt::Alignment alignment) const;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;

private:
    QIcon rowImage(const QModelIndex &index) const;
    qint64 rowLevel(const QModelIndex &index) const;
    // The frame of the text once the separator inset and the icon are placed.
    QRectF textFrame(const QRectF &frame, bool hasImage, qint64 level) const;

    QIcon m_image;
    qint64 m_level = -1;
    double m_indentationPerLevel = 0;
    int m_workingColumn = 0;
};
