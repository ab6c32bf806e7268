/*
 * Translates between the store's cells, whose rows count the fixed ones, and view indexes, and
 * turns the store's listener calls into Qt model signals. Reads and writes go straight to the
 * store through the codec. The view counts are those last announced to the views, not the store's
 * live ones, so once views are attached they may change only between a begin and end pair.
 */
#include "ui/grid/GridModel.h"

namespace tablitsa {

GridModel::GridModel(StringGrid& grid, QObject* parent) : QAbstractTableModel(parent), grid_(grid) {
    viewRows_ = grid_.RowCount() - grid_.FixedRows();
    viewCols_ = grid_.ColCount();
    grid_.SetListener(this);
}

GridModel::~GridModel() {
    grid_.SetListener(nullptr);
}

int GridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : viewRows_;
}

int GridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : viewCols_;
}

QVariant GridModel::data(const QModelIndex& index, int role) const {
    // An index taken before detaching can still arrive here, so the flag, not just the zero
    // counts, keeps reads off the store.
    if (detached_ || !index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole)) {
        return {};
    }
    return codec_->Decode(grid_.Cell(index.column(), TableRow(index)));
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (detached_ || orientation != Qt::Horizontal || role != Qt::DisplayRole ||
        grid_.FixedRows() == 0) {
        return {};
    }
    return codec_->Decode(grid_.Cell(section, 0));
}

Qt::ItemFlags GridModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

bool GridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (detached_ || !index.isValid() || role != Qt::EditRole) {
        return false;
    }
    const auto bytes = codec_->Encode(value.toString());
    // Room is measured in encoded bytes, not characters. A refusal leaves the store untouched.
    if (!bytes || !CellFits(index, bytes->size())) {
        return false;
    }
    // No dataChanged is emitted here; that is left to CellChanged.
    grid_.SetCell(index.column(), TableRow(index), *bytes);
    return true;
}

QModelIndex GridModel::IndexOfCell(int col, int row) const {
    // With one fixed row, table row 5 is view row 4. A fixed row gives a negative view row and so
    // an invalid index, as does a cell beyond the counts in view.
    return index(row - grid_.FixedRows(), col);
}

void GridModel::CellChanged(int col, int row) {
    if (row < grid_.FixedRows()) {
        if (col < viewCols_) {
            emit headerDataChanged(Qt::Horizontal, col, col);
            emit ContentChanged();
        }
        return;
    }
    const QModelIndex at = IndexOfCell(col, row);
    if (at.isValid()) {
        emit dataChanged(at, at, {Qt::DisplayRole, Qt::EditRole});
        emit ContentChanged();
    }
}

void GridModel::SetCodec(const TextCodec& codec) {
    if (codec_ == &codec) {
        return;
    }
    codec_ = &codec;
    RedrawAll();
}

void GridModel::CountsChanged(int, int) {
    // The store has already changed; the view is told in the same breath.
    const int rows = grid_.RowCount() - grid_.FixedRows();
    const int cols = grid_.ColCount();
    emit ContentChanged();
    // A drop in either count resets the model, even if the other grew. Pure growth is announced as
    // insertions at the end: going from 3 to 5 columns inserts 3 to 4.
    if (rows < viewRows_ || cols < viewCols_) {
        beginResetModel();
        viewRows_ = rows;
        viewCols_ = cols;
        endResetModel();
        return;
    }
    if (cols > viewCols_) {
        beginInsertColumns({}, viewCols_, cols - 1);
        viewCols_ = cols;
        endInsertColumns();
    }
    if (rows > viewRows_) {
        beginInsertRows({}, viewRows_, rows - 1);
        viewRows_ = rows;
        endInsertRows();
    }
}

void GridModel::ColWidthsChanged() {
    emit ColumnWidthsChanged();
}

void GridModel::CurrentCellChanged() {
    emit CurrentCellMoved();
}

void GridModel::CellsChanged() {
    emit ContentChanged();
    RedrawAll();
}

void GridModel::RedrawAll() {
    if (viewCols_ > 0) {
        emit headerDataChanged(Qt::Horizontal, 0, viewCols_ - 1);
    }
    if (viewRows_ > 0 && viewCols_ > 0) {
        emit dataChanged(index(0, 0), index(viewRows_ - 1, viewCols_ - 1),
                         {Qt::DisplayRole, Qt::EditRole});
    }
}

// Emits no ContentChanged: listeners learn of a replacement from the reset and
// ColumnWidthsChanged.
void GridModel::TableReplaced(int, int) {
    ResetFromStore();
}

void GridModel::ResetFromStore() {
    beginResetModel();
    viewRows_ = grid_.RowCount() - grid_.FixedRows();
    viewCols_ = grid_.ColCount();
    endResetModel();
    // Sent after the reset, because GridView can resize only sections its header already has.
    emit ColumnWidthsChanged();
}

GridModel::Detached::Detached(GridModel& model) : model_(model) {
    model_.beginResetModel();
    model_.grid_.SetListener(nullptr);
    model_.detached_ = true;
    model_.viewRows_ = 0;
    model_.viewCols_ = 0;
    model_.endResetModel();
}

GridModel::Detached::~Detached() {
    // Cleared before the reset, or views rereading during it would get empty cells.
    model_.detached_ = false;
    model_.grid_.SetListener(&model_);
    model_.ResetFromStore();
}

}  // namespace tablitsa
