// The City window's kinds of control: Qt widgets that behave as the City's layout expects them to.
#pragma once

#include <QLabel>
#include <QProgressBar>
#include <QSlider>
#include <QTableWidget>

#include <vector>

#include "core/Seams.h"

// A static text. An auto-sized label is exactly as wide as its text, also after SetCaption; a label
// with showHint false never displays its tool tip.
class TLabel : public QLabel {
    Q_OBJECT
public:
    TLabel(const QString& caption, QWidget* parent, bool autoSize = true, bool showHint = true);
    // The same caption again changes nothing and measures nothing: the redraw sets every label after
    // every King's page.
    void SetCaption(const QString& caption);
    bool AutoSize() const { return autoSize; }

protected:
    bool event(QEvent* event) override;

private:
    void FitToText();
    bool autoSize;
    bool showHint;
};

// A slider that a sensor document reads. It emits Change for every scroll notification that the
// operator's use of it produces: every action (arrow, Page, Home and End keys, a click beside the
// handle, a wheel step, each move of a drag), and a closing one when such a key is released or a
// drag ends. Change is not filtered: it comes also when the position did not move.
class TTrackBar : public QSlider, public TrackBarControl {
    Q_OBJECT
public:
    static constexpr int ThumbLength = 20;  // pixels

    explicit TTrackBar(QWidget* parent);
    // The position the handle stands at now, also while an action is being applied.
    int Position() const override { return sliderPosition(); }

signals:
    void Change();

protected:
    void keyReleaseEvent(QKeyEvent* event) override;
};

// A bar that a show document sets. QProgressBar ignores a value outside its range, so positions are
// clamped first: above the maximum shows a full bar, below the minimum an empty one.
class TProgressBar : public QProgressBar, public ProgressBarControl {
    Q_OBJECT
public:
    explicit TProgressBar(QWidget* parent);
    void SetPosition(int position) override;
};

// A table of text cells addressed as (column, row). The first FixedCols columns and FixedRows rows
// are drawn as headers in the button-face colour. No cell can be edited. Column widths and the row
// height count the cell's own pixels; the grid line (1 pixel) comes on top, as the cell's right and
// bottom edge.
class TStringGrid : public QTableWidget {
    Q_OBJECT
public:
    struct Options {
        int colCount = 5;
        int rowCount = 5;
        int fixedCols = 1;
        int fixedRows = 1;
        int defaultColWidth = 64;
        int defaultRowHeight = 24;
        bool horizontalLines = true;
        bool rangeSelect = false;
    };
    TStringGrid(const Options& options, QWidget* parent);

    // Cells are written through SetCell only. A cell that shows the text already is left alone, so a
    // redraw that rewrites every cell after every King's page pays only for the cells that changed;
    // the Latin-1 form builds no string for an unchanged cell.
    QString Cell(int col, int row) const;
    void SetCell(int col, int row, const QString& text);
    void SetCell(int col, int row, QLatin1StringView text);
    int ColWidth(int col) const { return columnWidth(col) - GridLineWidth; }
    void SetColWidth(int col, int width) { setColumnWidth(col, width + GridLineWidth); }
    int RowHeight(int row) const { return rowHeight(row) - GridLineWidth; }
    bool IsFixed(int col, int row) const { return col < fixedCols || row < fixedRows; }

    static constexpr int GridLineWidth = 1;

private:
    int CellIndex(int col, int row) const;  // -1 outside the grid
    void SetCellAt(int index, const QString& text);

    int fixedCols;
    int fixedRows;
    int colCount;
    // The grid's own items, row by row: looking them up through the model costs more than the rest
    // of a redraw. Set once; the grid never replaces its items.
    std::vector<QTableWidgetItem*> items;
    // What each item shows: the grid is the only writer of its items' texts, and comparing with this
    // copy is far cheaper than asking the item.
    std::vector<QString> texts;
};
