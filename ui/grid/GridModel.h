#pragma once

#include <QAbstractTableModel>

#include <cstddef>

#include "table/store/StringGrid.h"
#include "ui/base/TextCodec.h"

namespace tablitsa {

// The cell store seen by a QTableView: the fixed title row becomes the
// horizontal header, view row r is table row r + FixedRows. Texts are decoded
// for drawing and encoded when typed, in the table's encoding (Windows-1251
// until told otherwise); nothing is copied out of the store.
class GridModel : public QAbstractTableModel, public StringGridListener {
    Q_OBJECT
public:
    explicit GridModel(StringGrid& grid, QObject* parent = nullptr);
    ~GridModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Refuses (returns false) a text that the table's encoding cannot hold.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

    int TableRow(const QModelIndex& index) const { return index.row() + grid_.FixedRows(); }
    QModelIndex IndexOfCell(int col, int row) const;

    // While it lives, the model shows an empty table and stops listening to
    // the store, so that work on another thread may change the store while
    // the view paints and the accessibility bridge reads. At its end the
    // model starts afresh from the store, whose current cell becomes the
    // view's again. The store must not change by the UI thread meanwhile.
    class Detached {
    public:
        explicit Detached(GridModel& model);
        ~Detached();
        Detached(const Detached&) = delete;
        Detached& operator=(const Detached&) = delete;

    private:
        GridModel& model_;
    };
    // The codec of the table's encoding. SetCodec redraws every cell and name
    // in view with it; `codec` must outlive the model (CodecFor's do).
    const TextCodec& Codec() const { return *codec_; }
    // Whether `bytes` bytes of text fit in the cell's row.
    bool CellFits(const QModelIndex& index, std::size_t bytes) const {
        return grid_.CellFits(index.column(), TableRow(index), bytes);
    }
    void SetCodec(const TextCodec& codec);

signals:
    // What a save would write has changed: a cell in view or a count.
    void ContentChanged();
    void ColumnWidthsChanged();
    void CurrentCellMoved();

private:
    void CellChanged(int col, int row) override;
    void CountsChanged(int oldColCount, int oldRowCount) override;
    void ColWidthsChanged() override;
    void CurrentCellChanged() override;
    void CellsChanged() override;
    void TableReplaced(int oldColCount, int oldRowCount) override;
    // Takes the counts in view from the store again, as a reset.
    void ResetFromStore();
    void RedrawAll();

    StringGrid& grid_;
    bool detached_ = false;
    const TextCodec* codec_ = &CodecFor(TextEncoding::Windows1251);
    int viewRows_ = 0;
    int viewCols_ = 0;
};

}  // namespace tablitsa
