#include "ui/grid/GridView.h"

#include <QFont>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

#include "ui/base/ScreenRoom.h"
#include "ui/grid/CellTextValidator.h"

namespace tablitsa {

namespace {
// Every row and column takes one more pixel for its grid line.
constexpr int kLine = StringGrid::kGridLineWidth;
// No character the font draws is narrower than half a pixel; beyond this many
// per pixel of a cell's width, the text cannot show.
constexpr int kCharsPerPixel = 2;
// From this length on, the editor lays out a text that shaping would leave as
// it is without shaping: the line edit shapes its whole text at every paint,
// which takes tens of milliseconds at 100,000 characters. Shorter texts keep
// the font's kerning and ligatures.
constexpr qsizetype kUnshapedFromChars = 10'000;

// Whether shaping would draw `ch` as the font's own glyph for it, whatever
// stands beside it: no joining, no combining mark, no sequence.
bool StandsAlone(QChar ch) {
    const char16_t u = ch.unicode();
    if (u < 0x0300 || (u >= 0x0400 && u < 0x0483) || (u >= 0x048A && u < 0x0530)) {
        return true;  // Latin and Cyrillic letters, the common case
    }
    if (ch.isSurrogate() || ch.isMark() || ch.category() == QChar::Other_Format) {
        return false;
    }
    const QChar::Script script = ch.script();
    return script == QChar::Script_Common || script == QChar::Script_Latin ||
           script == QChar::Script_Greek || script == QChar::Script_Cyrillic;
}

// Lays out the editor's text without shaping when it is long and shaping
// would not change it; any other text is shaped as usual.
void FollowShaping(QLineEdit* editor, const QString& text) {
    const bool unshaped =
        text.size() >= kUnshapedFromChars && std::all_of(text.begin(), text.end(), StandsAlone);
    QFont font = editor->font();
    const int strategy = font.styleStrategy();
    if (((strategy & QFont::PreferNoShaping) != 0) == unshaped) {
        return;
    }
    font.setStyleStrategy(static_cast<QFont::StyleStrategy>(
        unshaped ? strategy | QFont::PreferNoShaping : strategy & ~QFont::PreferNoShaping));
    editor->setFont(font);
}

// A frameless line edit that fills its whole rectangle before the style draws
// on it. Marked opaque, it is not painted a second time with the view beneath
// it when it opens, which for a long text is a second pass over all of it.
class CellLineEdit : public QLineEdit {
public:
    explicit CellLineEdit(QWidget* parent) : QLineEdit(parent) {
        setFrame(false);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        {
            QPainter painter(this);
            painter.fillRect(rect(), palette().base());
        }
        QLineEdit::paintEvent(event);
    }
};
}  // namespace

QWidget* CellEditorDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                          const QModelIndex& index) const {
    auto* editor = new CellLineEdit(parent);
    // The editor dies before the model, which the view owns.
    GridModel* model = &model_;
    const QPersistentModelIndex cell(index);
    editor->setValidator(new CellTextValidator(
        editor, [model]() -> const TextCodec& { return model->Codec(); },
        [model, cell](std::size_t bytes) {
            return !cell.isValid() || model->CellFits(cell, bytes);
        }));
    connect(editor, &QLineEdit::textChanged, editor, [this, model, editor, cell] {
        if (!settingText_ && cell.isValid()) {
            FollowShaping(editor, editor->text());
            model->setData(cell, editor->text(), Qt::EditRole);
        }
    });
    openEditor_ = editor;
    openedText_ = index.data(Qt::EditRole).toString();
    return editor;
}

void CellEditorDelegate::destroyEditor(QWidget* editor, const QModelIndex& index) const {
    if (index.isValid() && index.data(Qt::EditRole).toString() != openedText_) {
        emit CellEdited(index.column(), model_.TableRow(index));
    }
    QStyledItemDelegate::destroyEditor(editor, index);
}

void CellEditorDelegate::initStyleOption(QStyleOptionViewItem* option,
                                         const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    // Eliding lays out the whole text: a cell of 100,000 characters would
    // take tens of milliseconds at every paint. The rest is elided anyway.
    qsizetype shown = static_cast<qsizetype>(std::max(option->rect.width(), 1)) * kCharsPerPixel;
    if (option->text.size() > shown) {
        if (option->text.at(shown - 1).isHighSurrogate()) {
            --shown;
        }
        option->text.truncate(shown);
    }
}

void CellEditorDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    auto* lineEdit = static_cast<QLineEdit*>(editor);
    const QString text = index.data(Qt::EditRole).toString();
    // The echo of the editor's own write must not move its cursor.
    if (lineEdit->text() == text) {
        return;
    }
    settingText_ = true;
    if (const auto* validator = qobject_cast<const CellTextValidator*>(lineEdit->validator())) {
        validator->Adopt(text);  // the cell's own text is never refused
    }
    FollowShaping(lineEdit, text);  // before the text is laid out
    lineEdit->setText(text);
    settingText_ = false;
}

TitleRowHeader::TitleRowHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
    setSectionsClickable(false);
    setHighlightSections(false);
    setSectionsMovable(false);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

void TitleRowHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
    painter->save();
    painter->fillRect(rect, palette().color(QPalette::Button));
    const QColor line = palette().color(QPalette::Mid);
    painter->setPen(line);
    painter->drawLine(rect.right(), rect.top(), rect.right(), rect.bottom());
    painter->drawLine(rect.left(), rect.bottom(), rect.right(), rect.bottom());
    painter->setPen(palette().color(QPalette::ButtonText));
    const QString text =
        model() ? model()->headerData(logicalIndex, orientation()).toString() : QString();
    painter->drawText(rect.adjusted(2, 0, -kLine - 2, -kLine), Qt::AlignLeft | Qt::AlignVCenter,
                      text);
    painter->restore();
}

QSize TitleRowHeader::sectionSizeFromContents(int logicalIndex) const {
    return {sectionSize(logicalIndex), StringGrid::kDefaultRowHeight + kLine};
}

void TitleRowHeader::mousePressEvent(QMouseEvent* event) {
    const Qt::KeyboardModifiers held =
        event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier);
    const int col = logicalIndexAt(event->position().toPoint());
    if (event->button() != Qt::LeftButton || held == Qt::NoModifier || col < 0) {
        event->accept();  // a plain click on a title does nothing
        return;
    }
    dragging_ = true;
    emit ColumnPressed(col, (held & Qt::ShiftModifier) != 0);
    event->accept();
}

void TitleRowHeader::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_) {
        const int col = logicalIndexAt(event->position().toPoint());
        if (col >= 0) {
            emit ColumnDragged(col);
        }
    }
    event->accept();
}

void TitleRowHeader::mouseReleaseEvent(QMouseEvent* event) {
    dragging_ = false;
    event->accept();
}

GridView::GridView(QWidget* parent) : QTableView(parent), table_(std::make_unique<StringGrid>()) {
    model_ = std::make_unique<GridModel>(*table_);
    delegate_ = new CellEditorDelegate(*model_, this);
    setItemDelegate(delegate_);

    auto* header = new TitleRowHeader(this);
    setHorizontalHeader(header);
    setModel(model_.get());

    // Styles clamp section sizes to their own minimum: lower it first.
    const int rowPitch = StringGrid::kDefaultRowHeight + kLine;
    header->setMinimumSectionSize(1);
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setFixedHeight(rowPitch);
    QHeaderView* rows = verticalHeader();
    rows->setMinimumSectionSize(1);
    rows->setDefaultSectionSize(rowPitch);
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->hide();

    setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
    setLineWidth(kBorderWidth);
    setSelectionMode(QAbstractItemView::ContiguousSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::SelectedClicked | QAbstractItemView::DoubleClicked);
    setTabKeyNavigation(false);
    setDragEnabled(false);
    setCornerButtonEnabled(false);
    setWordWrap(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerItem);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    // A left click gives the focus in mousePressEvent; a right click must
    // leave it, and with it an open cell editor, where it is.
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(QStringLiteral("Таблица"));

    connect(model_.get(), &GridModel::ColumnWidthsChanged, this, &GridView::ApplyColumnWidths);
    connect(model_.get(), &GridModel::CurrentCellMoved, this, &GridView::ShowCurrentCell);
    connect(model_.get(), &QAbstractItemModel::modelReset, this, &GridView::ShowCurrentCell);
    connect(model_.get(), &QAbstractItemModel::columnsInserted, this, &GridView::ApplyColumnWidths);
    connect(header, &TitleRowHeader::ColumnPressed, this, &GridView::PressColumn);
    connect(header, &TitleRowHeader::ColumnDragged, this, &GridView::DragToColumn);
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { wholeColumns_ = wholeColumns_ && selectingColumns_; });
    ApplyColumnWidths();
    ShowCurrentCell();
}

GridView::~GridView() {
    // The model goes first: it stops listening to the store it points into.
    setModel(nullptr);
    model_.reset();
}

void GridView::SetOuterWidth(int width) {
    outerWidth_ = width;
    resize(std::clamp(outerWidth_, 0, OnScreenRoom(this).width()), size().height());
}

void GridView::SetOuterHeight(int height) {
    outerHeight_ = height;
    resize(size().width(), std::clamp(outerHeight_, 0, OnScreenRoom(this).height()));
}

void GridView::ApplySize() {
    const QSize room = OnScreenRoom(this);
    resize(std::clamp(outerWidth_, 0, room.width()), std::clamp(outerHeight_, 0, room.height()));
}

CellRange GridView::SelectedRange() const {
    const int fixed = table_->FixedRows();
    const QItemSelection selection = selectionModel()->selection();
    if (selection.isEmpty()) {
        return {table_->Col(), table_->Row(), 1, 1};
    }
    int left = selection.front().left();
    int right = selection.front().right();
    int top = selection.front().top();
    int bottom = selection.front().bottom();
    for (const QItemSelectionRange& part : selection) {
        left = std::min(left, part.left());
        right = std::max(right, part.right());
        top = std::min(top, part.top());
        bottom = std::max(bottom, part.bottom());
    }
    return {left, top + fixed, right - left + 1, bottom - top + 1};
}

bool GridView::WholeColumnsSelected() const {
    return wholeColumns_ && model_->rowCount() > 0 &&
           selectionModel()->isColumnSelected(SelectedRange().col, {});
}

void GridView::SelectRange(const CellRange& range, bool wholeColumns) {
    const int fixed = table_->FixedRows();
    const int lastRow = std::min(range.row + range.rows - 1, table_->RowCount() - 1) - fixed;
    const int lastCol = std::min(range.col + range.cols - 1, table_->ColCount() - 1);
    const int firstRow = std::max(range.row - fixed, 0);
    if (lastRow < firstRow || lastCol < range.col || range.col < 0) {
        return;
    }
    selectingColumns_ = wholeColumns;
    wholeColumns_ = wholeColumns;
    selectionModel()->select(
        QItemSelection(model_->index(firstRow, range.col), model_->index(lastRow, lastCol)),
        QItemSelectionModel::ClearAndSelect);
    selectingColumns_ = false;
}

void GridView::PressColumn(int col, bool extend) {
    if (!extend || !wholeColumns_) {
        columnAnchor_ = extend ? table_->Col() : col;
    }
    if (!extend) {
        // The current cell goes to the column pressed, in its own row.
        const QModelIndex cell = model_->IndexOfCell(col, table_->Row());
        if (cell.isValid()) {
            selectionModel()->setCurrentIndex(cell, QItemSelectionModel::NoUpdate);
        }
    }
    SelectColumns(columnAnchor_, col);
}

void GridView::DragToColumn(int col) {
    SelectColumns(columnAnchor_, col);
}

void GridView::SelectColumns(int first, int last) {
    setFocus(Qt::MouseFocusReason);
    const int from = std::min(first, last);
    SelectRange({from, table_->FixedRows(), std::max(first, last) - from + 1,
                 table_->RowCount() - table_->FixedRows()},
                true);
}

QLineEdit* GridView::OpenCellEditor() const {
    return state() == QAbstractItemView::EditingState ? delegate_->OpenEditor() : nullptr;
}

void GridView::CloseCellEditor() {
    if (QLineEdit* editor = OpenCellEditor()) {
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

bool GridView::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
    if (state() == EditingState || !index.isValid()) {
        return QTableView::edit(index, trigger, event);
    }
    if (trigger == SelectedClicked && !pressedOnCurrent_) {
        return false;
    }
    // The key that opens the editor is typed into it before this returns.
    const int col = index.column();
    const int row = model_->TableRow(index);
    const std::string_view text = table_->Cell(col, row);
    const QByteArray before(text.data(), static_cast<qsizetype>(text.size()));
    const bool opened = QTableView::edit(index, trigger, event);
    if (state() == EditingState) {
        emit CellEditOpened(col, row, before);
    }
    return opened;
}

void GridView::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
    const bool wasEditing = state() == EditingState;
    QTableView::closeEditor(editor, hint);
    if (wasEditing && state() != EditingState) {
        emit CellEditClosed();
    }
}

void GridView::ApplyColumnWidths() {
    QHeaderView* header = horizontalHeader();
    header->setDefaultSectionSize(table_->DefaultColWidth() + kLine);
    if (table_->HasOwnColWidths()) {
        for (int c = 0; c < table_->ColCount(); ++c) {
            header->resizeSection(c, table_->ColWidth(c) + kLine);
        }
    }
}

void GridView::ShowCurrentCell() {
    if (syncingCurrent_ || selectionModel() == nullptr) {
        return;
    }
    const QModelIndex cell = model_->IndexOfCell(table_->Col(), table_->Row());
    if (!cell.isValid() || cell == currentIndex()) {
        return;
    }
    syncingCurrent_ = true;
    selectionModel()->setCurrentIndex(cell, QItemSelectionModel::ClearAndSelect);
    syncingCurrent_ = false;
}

void GridView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTableView::currentChanged(current, previous);
    if (current.isValid() && !syncingCurrent_) {
        syncingCurrent_ = true;
        table_->SetCurrentCell(current.column(), model_->TableRow(current));
        syncingCurrent_ = false;
    }
}

void GridView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                           const QList<int>& roles) {
    QTableView::dataChanged(topLeft, bottomRight, roles);
    // Qt refreshes an open editor only for a one-cell change; a program write
    // over many cells (a sort, a row copy) must show in it too.
    QLineEdit* editor = OpenCellEditor();
    const QModelIndex cell = currentIndex();
    if (editor != nullptr && topLeft != bottomRight && cell.row() >= topLeft.row() &&
        cell.row() <= bottomRight.row() && cell.column() >= topLeft.column() &&
        cell.column() <= bottomRight.column()) {
        delegate_->setEditorData(editor, cell);
    }
}

void GridView::updateGeometries() {
    QTableView::updateGeometries();
    // A cell counts as in view when it fits without its trailing grid line;
    // Qt counts the line too and would show a scroll bar for that one pixel.
    // A direction whose cells fit so needs no scroll bar, unless the other
    // direction's bar takes the room it needs.
    const QSize room = maximumViewportSize();
    const int cellsWidth = horizontalHeader()->length() - kLine;
    const int cellsHeight = verticalHeader()->length() - kLine;
    const int barWidth = verticalScrollBar()->sizeHint().width();
    const int barHeight = horizontalScrollBar()->sizeHint().height();
    bool needHorizontal = cellsWidth > room.width();
    bool needVertical = cellsHeight > room.height();
    needHorizontal = needHorizontal || (needVertical && cellsWidth > room.width() - barWidth);
    needVertical = needVertical || (needHorizontal && cellsHeight > room.height() - barHeight);
    if (!needHorizontal) {
        horizontalScrollBar()->setRange(0, 0);
    }
    if (!needVertical) {
        verticalScrollBar()->setRange(0, 0);
    }
}

// A right click only opens the context menu, which comes as an event of its
// own: the current cell, the selection and an open editor stay as they are.
void GridView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    setFocus(Qt::MouseFocusReason);
    pressedOnCurrent_ = indexAt(event->position().toPoint()) == currentIndex();
    QTableView::mousePressEvent(event);
}

void GridView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    QTableView::mouseReleaseEvent(event);
}

void GridView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    QTableView::mouseDoubleClickEvent(event);
}

void GridView::keyPressEvent(QKeyEvent* event) {
    const bool plain =
        event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier;
    if (plain && state() != EditingState && currentIndex().isValid()) {
        switch (event->key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter:
                edit(currentIndex(), EditKeyPressed, event);
                return;
            case Qt::Key_Backspace:
                // Opens the editor on the whole text, which the key then clears.
                edit(currentIndex(), AnyKeyPressed, event);
                return;
            default:
                break;
        }
    }
    QTableView::keyPressEvent(event);
}

}  // namespace tablitsa
