/*
 * Qt widgets with set defaults, used to build the City's window. TLabel can fit its width to its
 * text and hide its tooltip; TTrackBar is a 0 to 10 horizontal slider that emits Change on slider
 * actions, on release of its handle and on release of a navigation key; TProgressBar clamps
 * positions into its range. TStringGrid is a read-only table whose fixed rows and columns are
 * painted like headers by GridDelegate. It keeps a flat copy of each cell's text, indexed row *
 * colCount + col, which Cell reads and SetCell compares against before it touches the item.
 */
#include "Controls.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QStyledItemDelegate>
#include <algorithm>

TLabel::TLabel(const QString& caption, QWidget* parent, bool autoSize, bool showHint)
    : QLabel(caption, parent), autoSize(autoSize), showHint(showHint)
{
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setFocusPolicy(Qt::NoFocus);
}

void TLabel::SetCaption(const QString& caption)
{
    // An unchanged caption returns early, so the label is not resized.
    if (caption == text())
        return;
    setText(caption);
    FitToText();
}

void TLabel::FitToText()
{
    // Only the width changes, to the advance of the text in the current font; the height is kept.
    if (autoSize)
        resize(fontMetrics().horizontalAdvance(text()), height());
}

bool TLabel::event(QEvent* event)
{
    // Returning true marks the tooltip event as handled, so no tooltip appears.
    if (event->type() == QEvent::ToolTip && !showHint)
        return true;
    // The width follows the text in the label's own font, which is known only once it is polished.
    if (event->type() == QEvent::Polish || event->type() == QEvent::FontChange) {
        // The base class handles the event first, so the new font is in effect before the text is
        // measured.
        const bool handled = QLabel::event(event);
        FitToText();
        return handled;
    }
    return QLabel::event(event);
}

namespace {

// The application's style with a thumb of TTrackBar::ThumbLength pixels. A click anywhere on the slider
// that misses the thumb counts as a click on the groove, so it pages towards the click; the style's own
// groove is a strip a few pixels high.
class TrackBarStyle : public QProxyStyle {
public:
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        if (metric == PM_SliderLength)
            return TTrackBar::ThumbLength;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }

    SubControl hitTestComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                     const QPoint& point, const QWidget* widget) const override
    {
        const SubControl hit = QProxyStyle::hitTestComplexControl(control, option, point, widget);
        if (control == CC_Slider && hit == SC_None && option->rect.contains(point))
            return SC_SliderGroove;
        return hit;
    }
};

}  // namespace

TTrackBar::TTrackBar(QWidget* parent) : QSlider(Qt::Horizontal, parent)
{
    auto* thumbStyle = new TrackBarStyle;
    thumbStyle->setParent(this);  // a widget does not own the style it is given
    setStyle(thumbStyle);
    // Eleven positions from 0 to 10; the arrow keys move by 1 and Page Up and Page Down move by 2.
    setRange(0, 10);
    setValue(0);
    setSingleStep(1);
    setPageStep(2);
    setTickPosition(QSlider::TicksBelow);
    setTickInterval(1);
    setFocusPolicy(Qt::StrongFocus);
    // Qt emits actionTriggered before the action's value is set, so a slot reading value() at that
    // moment may see the old value.
    connect(this, &QAbstractSlider::actionTriggered, this, &TTrackBar::Change);
    connect(this, &QAbstractSlider::sliderReleased, this, &TTrackBar::Change);
}

void TTrackBar::keyReleaseEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
        // A held key repeats its step but ends only once, on the real release.
        if (!event->isAutoRepeat())
            emit Change();
        break;
    default: break;
    }
    // The base class still handles every release, including the keys that emitted Change.
    QSlider::keyReleaseEvent(event);
}

TProgressBar::TProgressBar(QWidget* parent) : QProgressBar(parent)
{
    setRange(0, 10);
    setValue(0);
    setTextVisible(false);
    setFocusPolicy(Qt::NoFocus);
}

// With the default range, 12 becomes 10 and -3 becomes 0.
void TProgressBar::SetPosition(int position) { setValue(std::clamp(position, minimum(), maximum())); }

namespace {

// Draws every cell itself, so that fixed cells look like headers and the grid lines can be vertical
// only.
class GridDelegate : public QStyledItemDelegate {
public:
    GridDelegate(TStringGrid* grid, bool horizontalLines)
        : QStyledItemDelegate(grid), grid(grid), horizontalLines(horizontalLines)
    {
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QPalette& palette = option.palette;
        const QRect line = option.rect;
        // GridLineWidth is trimmed off the right, and off the bottom when horizontal lines are
        // drawn, to leave room for the lines drawn on the edges of `line`.
        const QRect cell = line.adjusted(0, 0, -TStringGrid::GridLineWidth,
                                         horizontalLines ? -TStringGrid::GridLineWidth : 0);
        const bool fixed = grid->IsFixed(index.column(), index.row());
        // Fixed cells never show a selection, even if the view marks them selected.
        const bool selected = !fixed && (option.state & QStyle::State_Selected);

        painter->save();
        painter->fillRect(cell, fixed ? palette.button() : selected ? palette.highlight() : palette.base());
        if (fixed) {
            // A light line along the top and left edges gives the fixed cells the raised look of a
            // header.
            painter->setPen(palette.color(QPalette::Light));
            painter->drawLine(cell.topLeft(), cell.topRight());
            painter->drawLine(cell.topLeft(), cell.bottomLeft());
        }
        const QString text = index.data(Qt::DisplayRole).toString();
        const int textWidth = option.fontMetrics.horizontalAdvance(text);
        // Two pixels in from the left, as long as the text still fits the cell; else centred.
        const int inset = textWidth + 4 <= cell.width() ? 2 : std::max(0, (cell.width() - textWidth) / 2);
        painter->setPen(palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        // The clip keeps long text out of the grid line and the neighbouring cells.
        painter->setClipRect(cell);
        painter->drawText(cell.adjusted(inset, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
        painter->setClipping(false);

        painter->setPen(palette.color(QPalette::Mid));
        painter->drawLine(line.topRight(), line.bottomRight());
        if (horizontalLines)
            painter->drawLine(line.bottomLeft(), line.bottomRight());
        // The focus frame is drawn inside the cell's area and only on cells that can be selected.
        if ((option.state & QStyle::State_HasFocus) && !fixed)
            painter->drawRect(cell.adjusted(0, 0, -1, -1));
        painter->restore();
    }

private:
    TStringGrid* grid;
    bool horizontalLines;
};

}  // namespace

TStringGrid::TStringGrid(const Options& options, QWidget* parent)
    : QTableWidget(options.rowCount, options.colCount, parent), fixedCols(options.fixedCols),
      fixedRows(options.fixedRows), colCount(options.colCount)
{
    horizontalHeader()->hide();
    verticalHeader()->hide();
    for (QHeaderView* header : {horizontalHeader(), verticalHeader()}) {
        header->setMinimumSectionSize(0);
        header->setSectionResizeMode(QHeaderView::Fixed);
    }
    // Each section gets GridLineWidth extra, which the delegate trims back off, so the text area
    // keeps the width asked for.
    horizontalHeader()->setDefaultSectionSize(options.defaultColWidth + GridLineWidth);
    verticalHeader()->setDefaultSectionSize(options.defaultRowHeight + GridLineWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The delegate draws the grid lines itself.
    setShowGrid(false);
    setItemDelegate(new GridDelegate(this, options.horizontalLines));
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setSelectionMode(options.rangeSelect ? QAbstractItemView::ContiguousSelection
                                         : QAbstractItemView::SingleSelection);
    setTabKeyNavigation(false);
    setFocusPolicy(Qt::StrongFocus);
    setWordWrap(false);
    setCornerButtonEnabled(false);

    for (int row = 0; row < options.rowCount; ++row) {
        for (int col = 0; col < options.colCount; ++col) {
            auto* item = new QTableWidgetItem;
            // Fixed cells are enabled but cannot be selected by click or key.
            item->setFlags(IsFixed(col, row) ? Qt::ItemIsEnabled : Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            setItem(row, col, item);
            // `items` and `texts` are filled row by row, which matches CellIndex's row * colCount
            // + col.
            items.push_back(item);
            texts.emplace_back();
        }
    }
    // The first cell that is not fixed starts selected.
    if (fixedRows < options.rowCount && fixedCols < options.colCount)
        setCurrentCell(fixedRows, fixedCols);
}

int TStringGrid::CellIndex(int col, int row) const
{
    // The product is taken in size_t so it cannot overflow int, and rows past the end fail because
    // the index reaches items.size(). With 4 columns and 3 rows, (2, 1) gives 6, (4, 0) fails the
    // column check, and (0, 3) gives 12 >= 12, so -1.
    if (col < 0 || col >= colCount || row < 0 || size_t(row) * size_t(colCount) + size_t(col) >= items.size())
        return -1;
    return row * colCount + col;
}

QString TStringGrid::Cell(int col, int row) const
{
    const int index = CellIndex(col, row);
    // A cell outside the table reads as an empty string.
    return index < 0 ? QString() : texts[size_t(index)];
}

void TStringGrid::SetCell(int col, int row, QLatin1StringView text)
{
    const int index = CellIndex(col, row);
    // Unchanged text leaves the item untouched; a cell outside the table is ignored.
    if (index >= 0 && texts[size_t(index)] != text)
        SetCellAt(index, QString(text));
}

void TStringGrid::SetCell(int col, int row, const QString& text)
{
    const int index = CellIndex(col, row);
    if (index >= 0 && texts[size_t(index)] != text)
        SetCellAt(index, text);
}

void TStringGrid::SetCellAt(int index, const QString& text)
{
    // Cell reads `texts`, so it and the item must be set together.
    texts[size_t(index)] = text;
    items[size_t(index)]->setText(text);
}
