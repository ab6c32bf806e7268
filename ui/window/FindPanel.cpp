/*
 * Runs find and replace over the grid from a strip at the bottom of the form, which grows and
 * shrinks with the strip. Buttons, Enter and the window's shortcuts all enter through Run, which
 * hands the command to the form. A search closes the cell editor, builds a matcher from the field,
 * looks through the store as long work and then moves the current cell. last_ ties the last match
 * to the cell that was current just after it, so that the next command knows where to go on.
 * Replacements are first computed, then applied through the form's Changes().
 */
#include "ui/window/FindPanel.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <stdexcept>

#include "document/FindReplace.h"
#include "ui/base/Pixels.h"
#include "ui/grid/CellTextValidator.h"
#include "ui/grid/GridView.h"
#include "ui/window/WindowAccessibility.h"
#include "ui/window/WindowChanges.h"
#include "ui/window/WindowFrame.h"
#include "ui/work/CommandBoundary.h"
#include "ui/work/LongWork.h"

namespace tablitsa {

namespace {

// Inside the strip: the margins, the room between controls.
constexpr int kMarginX = 8;
constexpr int kMarginY = 5;
constexpr int kSpacing = 4;

QString NotFoundText() {
    return QStringLiteral("Не найдено");
}

// Where a replacement would overflow its row, as the box names it.
QString PlaceText(int col, int row) {
    // Row 0 is the title row, so data rows already count from one, while columns count from zero:
    // column 2, row 5 reads "строка 5, столбец 3".
    if (row == 0) {
        return QStringLiteral("заголовок, столбец %1").arg(col + 1);
    }
    return QStringLiteral("строка %1, столбец %2").arg(row).arg(col + 1);
}

// Leaves the running command by an exception, so nothing after the call runs, neither a further
// search nor a new status.
[[noreturn]] void RefuseOverflow(const QString& place) {
    QString message = QStringLiteral("Замена не сделана");
    if (!place.isEmpty()) {
        message += QStringLiteral(" (%1)").arg(place);
    }
    message += QStringLiteral(". ") + CellTextValidator::NoRoomReason();
    throw std::runtime_error(message.toStdString());
}

}  // namespace

FindPanel::FindPanel(WindowFrame& form) : QWidget(&form.Widget()), form_(form) {
    setObjectName(QStringLiteral("FindPanel"));
    setAutoFillBackground(true);
    ExposeAsPanel(this, QStringLiteral("Поиск и замена"));
    BuildControls();
    AddKeys();
    hide();
    // Its resizes.
    form_.Widget().installEventFilter(this);
}

// Row 0 holds the search, row 1 the case box and the status, row 2 the replacement. Hidden widgets
// take no room in a grid layout, so row 2 vanishes when SetMode hides its controls.
void FindPanel::BuildControls() {
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(kMarginX, kMarginY, kMarginX, kMarginY);
    layout->setHorizontalSpacing(kSpacing);
    layout->setVerticalSpacing(kSpacing);

    auto* findLabel = new QLabel(QStringLiteral("Найти:"), this);
    findField_ = new QLineEdit(this);
    findField_->setAccessibleName(QStringLiteral("Найти"));
    findLabel->setBuddy(findField_);
    next_ = new QPushButton(QStringLiteral("Далее"), this);
    previous_ = new QPushButton(QStringLiteral("Назад"), this);
    matchCase_ = new QCheckBox(QStringLiteral("Учитывать регистр"), this);
    status_ = new QLabel(this);
    replaceLabel_ = new QLabel(QStringLiteral("Заменить на:"), this);
    replaceField_ = new QLineEdit(this);
    replaceField_->setAccessibleName(QStringLiteral("Заменить на"));
    replaceLabel_->setBuddy(replaceField_);
    // A replacement goes into cells: it is checked as typed text is.
    replaceField_->setValidator(new CellTextValidator(replaceField_, [this]() -> const TextCodec& {
        // Given as a function, so that the codec is taken from the grid's model at the time of the
        // call, not when the panel is built.
        return form_.StringGrid1->Model().Codec();
    }));
    replace_ = new QPushButton(QStringLiteral("Заменить"), this);
    replaceAll_ = new QPushButton(QStringLiteral("Заменить все"), this);
    for (QPushButton* button : {next_, previous_, replace_, replaceAll_}) {
        // In a dialog an auto-default button would answer Enter too; here Enter belongs to the
        // fields' returnPressed.
        button->setAutoDefault(false);
    }

    layout->addWidget(findLabel, 0, 0);
    layout->addWidget(findField_, 0, 1);
    layout->addWidget(next_, 0, 2);
    layout->addWidget(previous_, 0, 3);
    layout->addWidget(matchCase_, 1, 1);
    layout->addWidget(status_, 1, 2, 1, 2);
    layout->addWidget(replaceLabel_, 2, 0);
    layout->addWidget(replaceField_, 2, 1);
    layout->addWidget(replace_, 2, 2);
    layout->addWidget(replaceAll_, 2, 3);
    layout->setColumnStretch(1, 1);

    connect(next_, &QPushButton::clicked, this, [this] { Run(&FindPanel::FindNext); });
    connect(previous_, &QPushButton::clicked, this, [this] { Run(&FindPanel::FindPrevious); });
    connect(replace_, &QPushButton::clicked, this, [this] { Run(&FindPanel::ReplaceOne); });
    connect(replaceAll_, &QPushButton::clicked, this, [this] { Run(&FindPanel::ReplaceEvery); });
    connect(findField_, &QLineEdit::returnPressed, this, [this] { Run(&FindPanel::FindNext); });
    // Enter in the replacement field only searches; replacing takes its button.
    connect(replaceField_, &QLineEdit::returnPressed, this, [this] { Run(&FindPanel::FindNext); });
    // A status speaks of the search as it was, so a changed text or case box clears it. textEdited
    // comes from the user's edits, not from setText.
    connect(findField_, &QLineEdit::textEdited, this, [this] { SetStatus({}); });
    connect(matchCase_, &QCheckBox::toggled, this, [this] { SetStatus({}); });
}

// The actions belong to the panel and die with it, but are added to the form: a shortcut on a
// hidden widget does not fire, and Ctrl+F must work while the panel is hidden.
void FindPanel::AddKeys() {
    const auto add = [this](const QKeySequence& keys, void (FindPanel::*command)()) {
        auto* action = new QAction(this);
        action->setShortcut(keys);
        connect(action, &QAction::triggered, this, [this, command] { Run(command); });
        // The window's: they work whichever control has the focus.
        form_.Widget().addAction(action);
    };
    add(QKeySequence(Qt::CTRL | Qt::Key_F), &FindPanel::ShowFind);
    add(QKeySequence(Qt::CTRL | Qt::Key_H), &FindPanel::ShowReplace);
    add(QKeySequence(Qt::Key_F3), &FindPanel::FindNext);
    add(QKeySequence(Qt::SHIFT | Qt::Key_F3), &FindPanel::FindPrevious);
}

int FindPanel::StripHeight() const {
    switch (mode_) {
        case Mode::Hidden:
            return 0;
        case Mode::Find:
            return kFindStrip;
        case Mode::Replace:
            return kFindStrip + kReplaceStrip;
    }
    return 0;
}

// Commands report failure by throwing, and Qt does not support exceptions that pass through its
// signal delivery. A new button or key should therefore go through here, not call the command
// directly.
void FindPanel::Run(void (FindPanel::*command)()) {
    form_.RunWindowCommand([this, command] { (this->*command)(); });
}

void FindPanel::SetMode(Mode mode) {
    // Taken before mode_ changes, since StripHeight follows mode_. Going from Find to Replace the
    // form grows by kReplaceStrip alone, and from Replace to Hidden it shrinks by both strips.
    const int before = StripHeight();
    mode_ = mode;
    const bool replacing = mode_ == Mode::Replace;
    for (QWidget* control :
         std::initializer_list<QWidget*>{replaceLabel_, replaceField_, replace_, replaceAll_}) {
        control->setVisible(replacing);
    }
    if (const int change = StripHeight() - before; change != 0) {
        // The sum is made in long long, so that it cannot overflow an int before Pixels gets it.
        form_.SetOuterHeight(Pixels(static_cast<long long>(form_.OuterHeight()) + change));
    }
    setVisible(mode_ != Mode::Hidden);
    // Called directly as well as from the event filter: the strip's height changes with the mode
    // even if the form gets no resize event.
    Place();
    raise();
}

void FindPanel::Place() {
    // Anchored to the form's bottom edge: with a form 500 high and a strip of 60, the top is at
    // 440.
    setGeometry(0, form_.Widget().height() - StripHeight(), kDesignWidth, StripHeight());
}

void FindPanel::ShowFind() {
    // From Replace mode this goes back to the shorter strip. In Find mode already, it only selects
    // the text again, so that typing replaces it.
    if (mode_ != Mode::Find) {
        SetMode(Mode::Find);
    }
    findField_->setFocus();
    findField_->selectAll();
}

void FindPanel::ShowReplace() {
    if (mode_ != Mode::Replace) {
        SetMode(Mode::Replace);
    }
    findField_->setFocus();
    findField_->selectAll();
}

void FindPanel::Close() {
    // Closing a hidden panel throws instead of returning, which lets a caller tell it from a real
    // close.
    if (mode_ == Mode::Hidden) {
        throw SilentAbort();
    }
    SetStatus({});
    SetMode(Mode::Hidden);
    // The focus may be in a field that has just been hidden; the grid takes it back.
    form_.StringGrid1->setFocus();
}

void FindPanel::FindNext() {
    Find(SearchDirection::Next);
}

void FindPanel::FindPrevious() {
    Find(SearchDirection::Previous);
}

// The needle is compared in the table's own encoding. There is no matcher for an empty text or one
// that cannot be encoded.
std::optional<TextMatcher> FindPanel::Matcher() const {
    const std::optional<std::string> needle =
        form_.StringGrid1->Model().Codec().Encode(findField_->text());
    if (!needle || needle->empty()) {
        return std::nullopt;
    }
    return TextMatcher(*needle, form_.Document().Text().encoding, matchCase_->isChecked());
}

// The common start of the three searching commands; on an empty result they just return. An empty
// field gets the focus and leaves the status as it is.
std::optional<TextMatcher> FindPanel::StartSearch(const QString& noMatcherStatus) {
    if (findField_->text().isEmpty()) {
        findField_->setFocus();
        return std::nullopt;
    }
    // Closing writes the editor's text into its cell, so it must come before the store is read.
    form_.StringGrid1->CloseCellEditor();
    std::optional<TextMatcher> matcher = Matcher();
    if (!matcher) {
        // A text the table's encoding cannot hold.
        SetStatus(noMatcherStatus);
    }
    return matcher;
}

// Goes on from the last match while the current cell has not moved since, otherwise from the
// current cell. The two differ for a title: a match at column 3, row 0, found with row 5 current,
// makes (3, 5) current, yet the next search starts at (3, 0).
CellPlace FindPanel::SearchFrom() const {
    const StringGrid& table = form_.StringGrid1->Table();
    const CellPlace current{table.Col(), table.Row()};
    if (last_ && last_->current == current) {
        return last_->match;
    }
    return current;
}

void FindPanel::Find(SearchDirection direction) {
    // F3 works with the panel hidden: it opens the strip and searches at once for the text still
    // in the field.
    if (mode_ == Mode::Hidden) {
        SetMode(Mode::Find);
        findField_->setFocus();
    }
    GridView& grid = *form_.StringGrid1;
    const std::optional<TextMatcher> matcher = StartSearch(NotFoundText());
    if (!matcher) {
        return;
    }
    const CellPlace from = SearchFrom();
    std::optional<CellPlace> found;
    // Only reads the store: the grid goes on painting meanwhile.
    form_.Work().Run(Job::Find, [&](Progress& progress) {
        // Writes a local of the caller by reference, so Run must not return before the job has
        // ended.
        found = FindCell(grid.Table(), *matcher, from, direction, &progress);
    });
    if (!found) {
        // The current cell and last_ stay as they were, so another search starts from the same
        // place.
        SetStatus(NotFoundText());
        return;
    }
    SetStatus({});
    GoTo(*found);
}

void FindPanel::GoTo(CellPlace place) {
    GridView& grid = *form_.StringGrid1;
    StringGrid& table = grid.Table();
    // A title cell cannot be current: its column becomes current instead,
    // and the title row is always in view.
    const int row = place.row >= table.FixedRows() ? place.row : table.Row();
    // May change the current cell, so the lines below read the column and row back from the table.
    table.SetCurrentCell(place.col, row);
    const QModelIndex cell = grid.Model().IndexOfCell(table.Col(), table.Row());
    grid.scrollTo(cell);
    // A grid taller than the room on screen runs on under the panel: the
    // cell must not end up there.
    const QRect shown =
        grid.visualRect(cell).translated(grid.viewport()->mapTo(&form_.Widget(), QPoint(0, 0)));
    // geometry() is in the form's coordinates, which is why the cell's rectangle was mapped from
    // the viewport to the form.
    if (isVisible() && shown.intersects(geometry())) {
        grid.scrollTo(cell, QAbstractItemView::PositionAtCenter);
    }
    // Keeps the match itself beside the cell made current, which for a title lies in another row.
    last_ = LastMatch{place, {table.Col(), table.Row()}};
}

std::string FindPanel::Replacement() const {
    const TextCodec& codec = form_.StringGrid1->Model().Codec();
    std::optional<std::string> with = codec.Encode(replaceField_->text());
    // Text that cannot be encoded is an error here, while in the search field it only counts as
    // not found. An empty replacement is not refused.
    if (!with) {
        throw std::runtime_error(
            ("Текст замены содержит знаки, которых нет в кодировке " + codec.Name()).toStdString());
    }
    return std::move(*with);
}

void FindPanel::ReplaceOne() {
    GridView& grid = *form_.StringGrid1;
    const std::optional<TextMatcher> matcher = StartSearch(NotFoundText());
    if (!matcher) {
        return;
    }
    const std::string with = Replacement();
    const CellPlace place = SearchFrom();
    // A cell without a match gives no edit, and the command is then a plain search: the first
    // press goes to a match, the next one replaces it.
    if (const std::optional<EditCell> edit = ReplaceInCell(grid.Table(), *matcher, place, with)) {
        try {
            form_.Changes().Apply(*edit);
        } catch (const CellStore::RowTooLong&) {
            RefuseOverflow(PlaceText(place.col, place.row));
        }
        // The search goes on after this cell, whatever its new text holds.
        const StringGrid& table = grid.Table();
        // The current cell is read after Apply, because SearchFrom compares against it as it then
        // stands.
        last_ = LastMatch{place, {table.Col(), table.Row()}};
    }
    Find(SearchDirection::Next);
}

void FindPanel::ReplaceEvery() {
    GridView& grid = *form_.StringGrid1;
    const std::optional<TextMatcher> matcher = StartSearch(QStringLiteral("Заменено: 0"));
    if (!matcher) {
        return;
    }
    const std::string with = Replacement();
    // Filled by the job through a reference and applied only after Run returns, so the store is
    // just read during the long work.
    ReplaceAll all;
    // A cancel here leaves the table as it was: nothing is written yet.
    form_.Work().Run(Job::Replace, [&](Progress& progress) {
        all = ReplaceEveryMatch(grid.Table(), *matcher, with, &progress);
    });
    // Without a match no empty command is applied, and the status reads "Заменено: 0".
    if (!all.command.cells.empty()) {
        try {
            form_.Changes().Apply(all.command);
        } catch (const CellsDoNotFit& e) {
            RefuseOverflow(PlaceText(e.Col(), e.Row()));
        }
    }
    SetStatus(QStringLiteral("Заменено: %1").arg(all.matches));
}

void FindPanel::SetStatus(const QString& text) {
    status_->setText(text);
}

bool FindPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &form_.Widget() && event->type() == QEvent::Resize) {
        // The form already has its new height when this event arrives. The event is only watched
        // and still reaches the form.
        Place();
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace tablitsa
