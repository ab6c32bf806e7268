#pragma once

#include <QAbstractTableModel>

#include "StringGrid.h"
#include "TextCodec.h"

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

    // The codec of the table's encoding. SetCodec redraws every cell and name
    // in view with it; `codec` must outlive the model (CodecFor's do).
    const TextCodec& Codec() const { return *codec_; }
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
    void RedrawAll();

    StringGrid& grid_;
    const TextCodec* codec_ = &CodecFor(TextEncoding::Windows1251);
    int viewRows_ = 0;
    int viewCols_ = 0;
};

}  // namespace tablitsa
