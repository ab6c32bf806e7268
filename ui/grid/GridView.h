#pragma once

#include <QHeaderView>
#include <QLineEdit>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTableView>

#include <memory>

#include "document/BlockText.h"
#include "table/store/StringGrid.h"
#include "ui/grid/GridModel.h"

namespace tablitsa {

// The in-place cell editor: a frameless line edit whose every change is
// written into the cell at once.
class CellEditorDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // The editors write into `model`, which must outlive the delegate's
    // editors (the view that owns both sees to it).
    CellEditorDelegate(GridModel& model, QObject* parent)
        : QStyledItemDelegate(parent), model_(model) {}
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void destroyEditor(QWidget* editor, const QModelIndex& index) const override;
    QLineEdit* OpenEditor() const { return openEditor_; }

protected:
    // A cell is drawn with no more of its text than its width can show.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

signals:
    // An editor closed on the cell, which then held another text than when
    // the editor opened.
    void CellEdited(int col, int row) const;

private:
    GridModel& model_;
    mutable QPointer<QLineEdit> openEditor_;
    mutable QString openedText_;
    mutable bool settingText_ = false;
};

// The fixed title row: flat, in the button-face colour, text at the left.
class TitleRowHeader : public QHeaderView {
    Q_OBJECT
public:
    explicit TitleRowHeader(QWidget* parent);

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    // A title is one row high and as wide as its column, whatever its text:
    // the sections never take their contents' size, and reading each of the
    // last titles of a very wide title row would cost a walk along the row.
    QSize sectionSizeFromContents(int logicalIndex) const override;
    // A title cell clicked or dragged over with Shift or Ctrl held selects
    // whole columns; without them a click on it does nothing.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

signals:
    // Column `col`'s title was pressed with Shift (`extend`) or Ctrl held.
    void ColumnPressed(int col, bool extend);
    // The mouse went on to column `col` while it was held down there.
    void ColumnDragged(int col);

private:
    bool dragging_ = false;
};

// The string grid control: the view over its own cell store.
class GridView : public QTableView {
    Q_OBJECT
public:
    static constexpr int kBorderWidth = 2;

    explicit GridView(QWidget* parent = nullptr);
    ~GridView() override;

    StringGrid& Table() { return *table_; }
    const StringGrid& Table() const { return *table_; }
    GridModel& Model() { return *model_; }
    QLineEdit* OpenCellEditor() const;
    const CellEditorDelegate& Delegate() const { return *delegate_; }
    // Writes an open cell editor's text into its cell and closes it.
    void CloseCellEditor();
    using QTableView::edit;

    // The control's outer size as the commands compute it. Qt's width() and
    // height() give its size on screen, which stops at the room its window has
    // there (OnScreenRoom), so that its bottom edge and both ends of its
    // scroll bars stay in view.
    int OuterWidth() const { return outerWidth_; }
    int OuterHeight() const { return outerHeight_; }
    void SetOuterWidth(int width);
    void SetOuterHeight(int height);
    // Sizes the control again from OuterWidth and OuterHeight, for when its room on
    // screen has changed.
    void ApplySize();

    // The selected rectangle in the table's rows and columns (data rows
    // only): the current cell alone when nothing else is selected.
    CellRange SelectedRange() const;
    // Whether whole columns are selected, by their titles.
    bool WholeColumnsSelected() const;
    // Selects `range` (data rows), as whole columns when `wholeColumns`; the
    // part outside the table is left out. The current cell stays.
    void SelectRange(const CellRange& range, bool wholeColumns = false);

signals:
    // The cell editor opened on Cells[col, row], which held `before`; and it
    // closed again, however it was closed.
    void CellEditOpened(int col, int row, const QByteArray& before);
    void CellEditClosed();

protected:
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
    void keyPressEvent(QKeyEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles) override;
    void updateGeometries() override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void ApplyColumnWidths();
    void ShowCurrentCell();
    void PressColumn(int col, bool extend);
    void DragToColumn(int col);
    void SelectColumns(int first, int last);

    // The model lives inside the view's lifetime and dies before the store it
    // points into.
    std::unique_ptr<StringGrid> table_;
    std::unique_ptr<GridModel> model_;
    CellEditorDelegate* delegate_;
    bool syncingCurrent_ = false;
    // Whole columns were selected by their titles, from column columnAnchor_.
    bool wholeColumns_ = false;
    bool selectingColumns_ = false;
    int columnAnchor_ = 0;
    // The last left press was on the current cell: only a click there opens
    // the editor, not one on another cell of a selected block.
    bool pressedOnCurrent_ = false;
    int outerWidth_ = 0;
    int outerHeight_ = 0;
};

}  // namespace tablitsa
