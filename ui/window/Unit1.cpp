#include "ui/window/Unit1.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QFile>
#include <QKeyEvent>
#include <QMenu>
#include <QScopeGuard>
#include <QUrl>

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "fileio/FileIdentity.h"
#include "fileio/FileLock.h"
#include "table/format/TableFormat.h"
#include "ui/base/PathText.h"
#include "ui/base/Pixels.h"
#include "ui/base/ScreenRoom.h"
#include "ui/base/TextCodec.h"
#include "ui/dialogs/LoadFindingText.h"
#include "ui/dialogs/SafeSaveQuestions.h"
#include "ui/dialogs/TableFileDialog.h"
#include "ui/grid/CellTextValidator.h"
#include "ui/grid/GridView.h"
#include "ui/window/CyrillicLayoutShortcuts.h"
#include "ui/window/FindPanel.h"
#include "ui/window/GridEditCommands.h"
#include "ui/window/KeyboardContextMenu.h"
#include "ui/window/LinkLabel.h"
#include "ui/window/PanelEscape.h"
#include "ui/window/ToolWindowSize.h"
#include "ui/window/WindowAccessibility.h"
#include "ui/window/WindowChanges.h"
#include "ui/work/CommandBoundary.h"
#include "ui/work/LongWorkCommands.h"
#include "ui_Unit1.h"

namespace tablitsa {

namespace {

// A plain sans font of this many pixels, the size the layout was drawn for.
constexpr int kFontPixels = 11;

// The font of the window and of its context menu.
QFont FormFont() {
    QFont font(QStringLiteral("Liberation Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(kFontPixels);
    return font;
}

// The start-up grid's columns, before any load.
constexpr int kStartColumnWidth = 70;

// The start values: the column width a load gives, and the table sizes up to
// which the window grows with the table.
constexpr std::int32_t kStartLoadColumnWidth = 100;
constexpr std::int32_t kStartCountRows = 10;
constexpr std::int32_t kStartCountColumns = 8;

// The strips that the two panels open below the grid.
constexpr int kAddColumnStrip = 35;
constexpr int kAboutStrip = 50;

// A table's window and grid: its columns' widths or rows' heights plus these.
constexpr int kFormWidthOverColumns = 38;
constexpr int kGridWidthOverColumns = 10;
constexpr int kFormHeightOverRows = 60;
constexpr int kGridHeightOverRows = 10;

// The columns grow by this on each Widen columns.
constexpr int kWidenStep = 10;

}  // namespace

TForm1::TForm1(std::filesystem::path hive, QWidget* parent)
    : TForm1(std::move(hive), std::nullopt, parent) {}

TForm1::TForm1(std::filesystem::path hive, std::optional<std::string> table, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      SortItems(
          this,
          [this](int col) {
              // Captions show the names as they are: '&' is no mnemonic here.
              QString text = StringGrid1->Model().Codec().Decode(StringGrid1->Table().Cell(col, 0));
              return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
          },
          [this](QAction* entry) { RunWindowCommand([this, entry] { submenuClick(entry); }); }),
      settings_(std::move(hive)),
      startTable_(std::move(table)),
      ui_(std::make_unique<Ui::TForm1>()) {
    SetUpForm();
    SetUpGrid();
    PlaceWindow();
    SetUpMenu();
    SetUpPanels();
    RecordChanges();
    RunWindowCommand([this] { FormCreate(); });
    if (offerStartJournals_) {
        RunWindowCommand([this] { OfferRecovery(JournalBase{}); });
    }
}

void TForm1::SetUpForm() {
    // Before anything asks how a screen reader sees the window.
    ExposeAsFrame(this);
    ui_->setupUi(this);
    StringGrid1 = ui_->StringGrid1;
    Edit1 = ui_->Edit1;
    Button1 = ui_->Button1;
    Button2 = ui_->Button2;
    Label1 = ui_->Label1;
    Label2 = ui_->Label2;
    Label3 = ui_->Label3;
    N8 = ui_->N8;
    N12 = ui_->N12;
    N4 = ui_->N4;
    N3 = ui_->N3;
    N1 = ui_->N1;
    N2 = ui_->N2;
    N7 = ui_->N7;
    N6 = ui_->N6;
    N5 = ui_->N5;

    const QFont font = FormFont();
    setFont(font);
    // The link's colour comes from a style sheet, and a styled widget keeps
    // the font it had when it was polished: give it the window's own.
    QFont linkFont(font);
    linkFont.setUnderline(true);
    Label3->setFont(linkFont);
    for (QLabel* label : {Label1, Label2, Label3}) {
        label->adjustSize();  // labels take the width of their text
    }
}

void TForm1::SetUpGrid() {
    StringGrid1->SetOuterWidth(StringGrid1->width());
    StringGrid1->SetOuterHeight(StringGrid1->height());
    StringGrid& table = StringGrid1->Table();
    table.SetFixedCols(0);
    table.SetDefaultColWidth(kStartColumnWidth);
    for (int c = 0; c < table.ColCount(); ++c) {
        table.SetColWidth(c, kStartColumnWidth);
    }
}

void TForm1::PlaceWindow() {
    // The design client height fixes each bottom-anchored control's distance.
    const int designClientHeight = height();
    for (QWidget* control :
         std::initializer_list<QWidget*>{Label1, Label2, Label3, Edit1, Button1, Button2}) {
        bottomAnchors_.push_back({control, designClientHeight - control->y()});
    }
    outerWidth_ = width() + kFrameWidth;
    outerHeight_ = height() + kFrameHeight;
    windowSize_ = new ToolWindowSize(this);
    ApplyOuterSize();
    move(kLeft, kTop);
    // The room on screen is known only once the window stands there.
    new ScreenRoomWatcher(this, [this] {
        ApplyOuterSize();
        StringGrid1->ApplySize();
    });
    setAccessibleName(windowTitle());
}

void TForm1::SetUpMenu() {
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setFont(FormFont());  // a popup is a window of its own and does not inherit it
    PopupMenu1->addActions({N8, N12, N4, N3, N1, N2, N7, N6, N5});
    // Laid out now, the menu opens at once on the first key press too: a
    // Wayland compositor refuses a popup that comes after the key is up.
    PopupMenu1->ensurePolished();
    PopupMenu1->adjustSize();
    addActions(PopupMenu1->actions());  // shortcuts work while the window is active
    qApp->installEventFilter(new MenuShortcutPrecedence(this));
    new KeyboardContextMenu(this);

    OpenDialog1 = new TableFileDialog(this, TableFileDialog::Kind::Open);
    SaveDialog1 = new TableFileDialog(this, TableFileDialog::Kind::Save);

    ConnectCommand(N8, &TForm1::N8Click);
    ConnectCommand(N12, &TForm1::N12Click);
    ConnectCommand(N4, &TForm1::N4Click);
    ConnectCommand(N3, &TForm1::N3Click);
    ConnectCommand(N1, &TForm1::N1Click);
    ConnectCommand(N2, &TForm1::N2Click);
    ConnectCommand(N7, &TForm1::N7Click);
    ConnectCommand(N5, &TForm1::N5Click);
}

void TForm1::SetUpPanels() {
    connect(Button1, &QPushButton::clicked, this,
            [this] { RunWindowCommand([this] { Button1Click(); }); });
    connect(Button2, &QPushButton::clicked, this,
            [this] { RunWindowCommand([this] { Button2Click(); }); });
    connect(ui_->Label3, &LinkLabel::Activated, this,
            [this] { RunWindowCommand([this] { Label3Click(); }); });
    // A column name must go into the table, and come back from its file, unchanged.
    Edit1->setValidator(new CellTextValidator(
        Edit1, [this]() -> const TextCodec& { return StringGrid1->Model().Codec(); },
        [this](std::size_t bytes) { return NewColumnNameFits(bytes); }));
    auto* find = new FindPanel(*this);
    qApp->installEventFilter(new CyrillicLayoutShortcuts(this));
    auto* escape = new PanelEscape(this, StringGrid1);
    escape->Add({Edit1, Button1}, [this] { RunWindowCommand([this] { CloseAddColumnPanel(); }); });
    escape->Add({Button2, Label1, Label2, Label3},
                [this] { RunWindowCommand([this] { Button2Click(); }); });
    escape->Add({find}, [this, find] { RunWindowCommand([find] { find->Close(); }); });
}

void TForm1::RecordChanges() {
    document_ =
        std::make_unique<TableDocument>(StringGrid1->Table(), RecoveryJournal::DefaultFolder());
    changes_ = new WindowChanges(*this, *document_);
    editCommands_ = new GridEditCommands(*this);
}

TForm1::~TForm1() {
    // Goes before the window's own parts: editors closed and keys sent as the
    // grid goes are no change to record, and find no half-gone window.
    delete editCommands_;
    editCommands_ = nullptr;
    delete changes_;
    changes_ = nullptr;
    document_->SetView(nullptr);
    document_->SetRunner(nullptr);
}

void TForm1::ConnectCommand(QAction* action, void (TForm1::*handler)()) {
    connect(action, &QAction::triggered, this,
            [this, handler] { RunWindowCommand([this, handler] { (this->*handler)(); }); });
}

void TForm1::RunWindowCommand(const std::function<void()>& command) {
    if (commandRunning_) {
        return;
    }
    commandRunning_ = true;
    {
        const auto ended = qScopeGuard([this] { commandRunning_ = false; });
        RunCommand(this, command);
    }
    if (closePending_) {
        closePending_ = false;
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    }
}

void TForm1::SetOuterWidth(int width) {
    outerWidth_ = width;
    ApplyOuterSize();
}

void TForm1::SetOuterHeight(int height) {
    outerHeight_ = height;
    ApplyOuterSize();
}

void TForm1::ApplyOuterSize() {
    const int clientWidth = outerWidth_ - kFrameWidth;
    const int clientHeight = outerHeight_ - kFrameHeight;
    const QSize limit = OnScreenRoom(this);
    windowSize_->Apply(QSize(std::clamp(clientWidth, 0, limit.width()),
                             std::clamp(clientHeight, 0, limit.height())));
    // Anchored to the bottom edge the window really has.
    for (const BottomAnchor& anchor : bottomAnchors_) {
        anchor.control->move(anchor.control->x(), windowSize_->Size().height() - anchor.distance);
    }
}

void TForm1::closeEvent(QCloseEvent* event) {
    if (commandRunning_) {
        // Held: the command's work may be reading or changing the table.
        closePending_ = true;
        event->ignore();
        return;
    }
    bool mayClose = false;
    RunWindowCommand([this, &mayClose] { mayClose = MayDropChanges(); });
    if (mayClose) {
        document_->StopJournal();
        event->accept();
    } else {
        event->ignore();
    }
}

void TForm1::contextMenuEvent(QContextMenuEvent* event) {
    if (event->reason() == QContextMenuEvent::Keyboard) {
        PopUpForKeyboard(PopupMenu1, focusWidget());
    } else {
        PopupMenu1->popup(event->globalPos());
    }
    event->accept();
}

void TForm1::ShowSortMenuIfFilled() {
    N6->setMenu(SortItems.Menu());
}

// Commands

void TForm1::FormCreate() {
    VertScrollRoomPending = true;
    HorzScrollRoomPending = true;
    const WindowSettings::AtStart settings = settings_.OpenAtStart();
    ColumnWidth = kStartLoadColumnWidth;
    document_->RestartJournal(JournalBase{});
    if (settings.Found()) {
        settings.Read(TablePath, countRows, countColumns);
    } else {
        countRows = kStartCountRows;
        countColumns = kStartCountColumns;
        if (!startTable_) {
            OfferRecovery(JournalBase{});
            return;
        }
    }
    try {
        if (startTable_) {
            OpenTableFile(*startTable_);
        } else {
            LoadTable();
        }
    } catch (...) {
        // The start-up grid stays: its own journals are offered once the
        // load's error has been told.
        offerStartJournals_ = true;
        throw;
    }
}

void TForm1::LoadTable() {
    if (TablePath.empty()) {
        std::optional<std::string> stored = settings_.StoredTablePath();
        if (!stored) {
            throw SilentAbort();
        }
        TablePath = std::move(*stored);
    }
    LoadTableFile(TablePath);
}

void TForm1::LoadTableFile(const std::string& path) {
    StringGrid1->CloseCellEditor();
    // Held until the file is read: a save of it, here or in another window,
    // waits meanwhile, and a save that runs now is waited for, never taken
    // for one that was cut off.
    FileLock lock = LockForLoad(longWork_, path);
    RepairCutOffSave(this, path);
    // Taken before the read: a change made meanwhile is then seen at Save,
    // never missed. A file that is not there fails the read.
    const FileIdentity identity = IdentityOf(path).value_or(FileIdentity{});
    // The whole file is read and its title checked before anything changes.
    StringGrid& table = StringGrid1->Table();
    const std::optional<LoadedTable> loaded =
        LoadTableInBackground(longWork_, path, ColumnWidth, table, &lock);
    lock = FileLock();  // read: saves need not wait for the questions below
    if (!loaded) {
        throw TableFileError(
            "Файл \"" + path +
            "\" не является таблицей: его первая строка — не заголовок таблицы вида "
            "«--Имя (Столбец, …)--»");
    }
    StringGrid1->Model().SetCodec(CodecFor(loaded->text.encoding));
    SizeToTable(loaded->DataLineCount() > 0);
    BuildSortItems();
    document_->Loaded(path, identity, loaded->text);
    if (!loaded->finding.Empty()) {
        document_->SetLoadFinding(loaded->finding);
        ShowLoadFinding(this, QFile::decodeName(QByteArray::fromStdString(path)), loaded->finding,
                        loaded->text.encoding);
    }
    OfferRecovery({path, identity});
}

void TForm1::SizeToTable(bool rows) {
    const StringGrid& table = StringGrid1->Table();
    const long long width = static_cast<long long>(table.DefaultColWidth()) * table.ColCount();
    SetOuterWidth(Pixels(width + kFormWidthOverColumns));
    StringGrid1->SetOuterWidth(Pixels(width + kGridWidthOverColumns));
    if (rows) {
        const long long height =
            static_cast<long long>(table.DefaultRowHeight()) * table.RowCount();
        StringGrid1->SetOuterHeight(Pixels(height + kGridHeightOverRows));
        SetOuterHeight(Pixels(height + kFormHeightOverRows));
    }
}

void TForm1::BuildSortItems() {
    BuildSortItems(StringGrid1->Table().ColCount());
}

void TForm1::BuildSortItems(int count) {
    N6->setMenu(nullptr);  // lets go of the old menu before it goes
    SortItems.Build(count);
    ShowSortMenuIfFilled();
}

void TForm1::DestroySortItems() {
    N6->setMenu(nullptr);  // lets go of the menu before it goes
    SortItems.Clear();
}

void TForm1::N8Click() {
    if (!MayDropChanges()) {
        return;
    }
    const std::optional<QString> chosen = OpenDialog1->Execute();
    if (!chosen) {
        return;
    }
    OpenTableFile(PathBytes(*chosen));
}

void TForm1::OpenTableFile(const std::string& path) {
    // The remembered table is the one the grid holds: a failed, rejected or
    // cancelled load leaves the path and the settings as they were.
    LoadTableFile(path);
    TablePath = path;
    settings_.RememberTable(TablePath, countColumns, countRows);
}

void TForm1::N12Click() {
    SaveTable();
}

void TForm1::N4Click() {
    SaveTableAs();
}

void TForm1::N1Click() {
    if (Edit1->isVisibleTo(this) && Button1->isVisibleTo(this)) {
        throw SilentAbort();
    }
    SetOuterHeight(Pixels(static_cast<long long>(OuterHeight()) + kAddColumnStrip));
    Button1->show();
    Edit1->show();
}

bool TForm1::NewColumnNameFits(std::size_t bytes) const {
    const StringGrid& table = StringGrid1->Table();
    return table.CellFits(table.ColCount(), 0,
                          std::max<std::size_t>(bytes, 1));  // "" goes in as " "
}

void TForm1::Button1Click() {
    // A name the table's encoding cannot carry adds no column.
    const TextCodec& codec = StringGrid1->Model().Codec();
    const std::optional<std::string> name = codec.Encode(Edit1->text());
    if (!name) {
        throw std::runtime_error("Название столбца содержит знаки, которых нет в кодировке " +
                                 codec.Name().toStdString());
    }
    if (!NewColumnNameFits(name->size())) {
        throw std::runtime_error(CellTextValidator::NoRoomReason().toStdString());
    }
    AddNamedColumn(*name);
    CloseAddColumnPanel();
}

void TForm1::CloseAddColumnPanel() {
    Button1->hide();
    Edit1->hide();
    SetOuterHeight(Pixels(static_cast<long long>(OuterHeight()) - kAddColumnStrip));
}

void TForm1::AddNamedColumn(const std::string& name) {
    changes_->Apply(AddColumn{name});
}

void TForm1::N2Click() {
    changes_->Apply(AddRow{});
}

void TForm1::N7Click() {
    ColumnWidth = Pixels(static_cast<long long>(ColumnWidth) + kWidenStep);
    // The start-up grid keeps its columns; the next load takes the width.
    if (!document_->File()) {
        return;
    }
    StringGrid& table = StringGrid1->Table();
    table.SetDefaultColWidth(ColumnWidth);
    // The table as it stands, sized as a load of its saved file would size it.
    SizeToTable(table.RowCount() > table.FixedRows());
    BuildSortItems();
}

void TForm1::N3Click() {
    if (!MayDropChanges()) {
        return;
    }
    DestroySortItems();
    LoadTable();
}

void TForm1::N5Click() {
    for (QWidget* control : std::initializer_list<QWidget*>{Label1, Label2, Label3, Button2}) {
        control->show();
    }
    SetOuterHeight(Pixels(static_cast<long long>(OuterHeight()) + kAboutStrip));
    // The keys act on the panel at once: Return or Space closes it.
    Button2->setFocus(Qt::OtherFocusReason);
}

void TForm1::Button2Click() {
    const QWidget* focus = focusWidget();
    const bool focusInPanel = focus == Button2 || focus == Label3;
    SetOuterHeight(Pixels(static_cast<long long>(OuterHeight()) - kAboutStrip));
    for (QWidget* control : std::initializer_list<QWidget*>{Label1, Label2, Label3, Button2}) {
        control->hide();
    }
    if (focusInPanel) {
        StringGrid1->setFocus(Qt::OtherFocusReason);
    }
}

void TForm1::submenuClick(QAction* sender) {
    if (const std::optional<int> col = SortItems.ColumnOf(sender)) {
        SortByColumn(StringGrid1, *col);
    }
}

void TForm1::SortByColumn(GridView* grid, int col) {
    grid->CloseCellEditor();
    changes_->Apply(SortRows{col});
}

void TForm1::Label3Click() {
    // Nothing to report when the desktop has no handler; openUrl never blocks.
    QDesktopServices::openUrl(QUrl(Label3->text()));
}

// Shortcut precedence

MenuShortcutPrecedence::MenuShortcutPrecedence(QWidget* window)
    : QObject(window), window_(window) {}

bool MenuShortcutPrecedence::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::ShortcutOverride || !watched->isWidgetType()) {
        return false;
    }
    auto* widget = static_cast<QWidget*>(watched);
    if (widget->window() != window_) {
        return false;
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    const QKeySequence pressed(
        QKeyCombination(key->modifiers() & ~Qt::KeypadModifier, Qt::Key(key->key())));
    for (const QAction* action : window_->actions()) {
        if (action->isEnabled() && action->shortcut() == pressed) {
            // Not overridden: the shortcut system runs the action instead.
            event->ignore();
            return true;
        }
    }
    return false;
}

}  // namespace tablitsa
