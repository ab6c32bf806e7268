#pragma once

#include <QWidget>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "document/RecoveryJournal.h"
#include "document/TableDocument.h"
#include "fileio/SaveFile.h"
#include "table/format/TableFormat.h"
#include "ui/window/SortEntries.h"
#include "ui/window/WindowFrame.h"
#include "ui/window/WindowSettings.h"
#include "ui/work/LongWork.h"

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;

namespace Ui {
class TForm1;
}

namespace tablitsa {

class GridEditCommands;
class GridView;
class TableFileDialog;
class WindowChanges;
class ToolWindowSize;

// The main window: the table grid, the two hidden panels, the context menu
// and the commands behind it. Escape closes a panel: the one with the focus,
// else the one shown last (the find panel among them).
class TForm1 : public QWidget, public WindowFrame {
    Q_OBJECT
public:
    // Outer size = client size + the frame: a 3-pixel border each side and a
    // 16-pixel caption bar.
    static constexpr int kFrameWidth = 6;
    static constexpr int kFrameHeight = 22;
    static constexpr int kLeft = 197;
    static constexpr int kTop = 113;

    // Builds the window from its form, then runs FormCreate. The settings
    // live in the hive folder `hive`.
    explicit TForm1(std::filesystem::path hive, QWidget* parent = nullptr);
    // The same, opening the table file at `table` (a full path), when there
    // is one, instead of the remembered table.
    TForm1(std::filesystem::path hive, std::optional<std::string> table, QWidget* parent = nullptr);
    ~TForm1() override;

    // The outer size, frame included, as the commands compute it. Qt's
    // width() and height() give the client area the window really has, which
    // the room on screen and the window system may make smaller.
    int OuterWidth() const override { return outerWidth_; }
    int OuterHeight() const override { return outerHeight_; }
    void SetOuterWidth(int width) override;
    void SetOuterHeight(int height) override;

    // Handlers.
    // Reads the settings, then opens the table the window was made for, or
    // else loads the remembered one; with no settings key the thresholds are
    // 10 and 8, and with no table to load the window starts empty.
    void FormCreate();
    // Open: asks about unsaved changes first. The settings remember the file
    // only once its load has succeeded.
    void N8Click();
    // Save: writes the file the settings name only when the table came from
    // it; else Save as runs.
    void N12Click();
    // Save as. The table's file stays the one it was loaded from, in the
    // settings too: Save goes on writing that one.
    void N4Click();
    // Refresh: asks about unsaved changes, then loads TablePath again. The
    // sort entries go first: a failed load leaves none.
    void N3Click();
    // Add column: opens the add-column panel; a silent abort when it is open
    // already.
    void N1Click();
    // Add row: the window grows with the rows up to countRows; past that the grid
    // scrolls, and the first time the window makes room for its scroll bar.
    void N2Click();
    // Widen columns: the table stays as it is, edits included, and is sized
    // as a load of its file would size it. Before any load only the next
    // load's width grows.
    void N7Click();
    // Shows the About panel and gives its «ОК» the focus; each use grows the
    // window again, also while the panel is open.
    void N5Click();
    void submenuClick(QAction* sender);
    // Adds the column named in Edit1, in the table's encoding; a name that
    // encoding cannot carry, or that the title row has no room for, adds none
    // and says why.
    void Button1Click();
    // Whether a column name of `bytes` bytes fits in the title row.
    bool NewColumnNameFits(std::size_t bytes) const;
    // Closes the About panel; the focus it held goes to the grid.
    void Button2Click();
    // Opens the program's web page; nothing happens when the desktop has no
    // handler for it.
    void Label3Click();

    // Loads TablePath; when it is empty, takes the path the settings hold
    // first (a silent abort when there are no settings).
    void LoadTable();
    // The load proper, of the file at `path`; TablePath is left alone.
    void LoadTableFile(const std::string& path);
    void SortByColumn(GridView* grid, int col);

    // The open table: the grid's file, whether the table has changed since it
    // was last loaded or written, its history and its journal.
    const TableDocument& Document() const override { return *document_; }
    // Runs load, sort and save; tests set when its progress window shows.
    LongWork& Work() override { return longWork_; }
    // Where each change to the table is recorded until it is saved.
    RecoveryJournal& Journal() { return document_->Journal(); }
    // Undo, redo and the window's side of every change.
    WindowChanges& Changes() override { return *changes_; }
    // The grid's keys for the selection: copy, paste, cut, clear, rows and
    // columns deleted and inserted.
    GridEditCommands& EditCommands() { return *editCommands_; }
    // Runs a command to its end (RunCommand), unless another one is running:
    // none ever runs inside another. A close asked for meanwhile is handled
    // once it has ended.
    void RunWindowCommand(const std::function<void()>& command) override;
    // One sort entry per column in view for the first `count` columns,
    // captioned with the title row, replacing the entries there were.
    void BuildSortItems(int count) override;
    QWidget& Widget() override { return *this; }

    // The window's state that outlives a command (with WindowFrame's);
    // FormCreate sets the start values.
    std::string TablePath;  // file path bytes as the file system takes them
    SortEntries SortItems;  // the Sort submenu's entries, one per column
    int SortItemCount() const override { return static_cast<int>(SortItems.size()); }

    // The form's components (and WindowFrame's StringGrid1).
    QLineEdit* Edit1;
    QPushButton* Button1;
    QPushButton* Button2;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QMenu* PopupMenu1;
    QAction* N8;
    QAction* N12;
    QAction* N4;
    QAction* N3;
    QAction* N1;
    QAction* N2;
    QAction* N7;
    QAction* N6;
    QAction* N5;
    TableFileDialog* OpenDialog1;
    TableFileDialog* SaveDialog1;

protected:
    // Asks about unsaved changes first; the window stays when the user
    // cancels or the save does not happen. While a command runs, the close
    // waits until it has ended.
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    struct BottomAnchor {
        QWidget* control;
        int distance;  // from its top edge to the client area's bottom edge
    };

    // The constructor's steps, in the order it takes them.
    // The components from the form, and the window's font.
    void SetUpForm();
    // The grid's size and columns as the form states them.
    void SetUpGrid();
    // The window's outer size and place, and the controls kept at its bottom
    // edge.
    void PlaceWindow();
    // The context menu, its shortcuts, the file dialogs and the commands
    // behind the entries.
    void SetUpMenu();
    // The add-column and About panels' buttons, link and name check.
    void SetUpPanels();
    // The history and the journal start listening to the grid's changes.
    void RecordChanges();

    void ApplyOuterSize();
    void ConnectCommand(QAction* action, void (TForm1::*handler)());
    // N6 opens the sort submenu once it has entries.
    void ShowSortMenuIfFilled();
    void DestroySortItems();
    // One sort entry per column in view.
    void BuildSortItems();
    // Sizes the window and the grid to the table's columns, and to its rows
    // when `rows` is set, as a load does.
    void SizeToTable(bool rows);
    // Save and Save as; each tells whether it wrote the file (not when the
    // user cancelled a dialog, a warning or a question). Failures throw.
    bool SaveTable();
    bool SaveTableAs();
    // Writes the table to the file at `path` with `text`, and makes it
    // the baseline, once the user agreed to what the save needs (false when
    // not). Throws TableFileError when the file cannot be written.
    // `textSize`: the text's length when the read-back check counted it.
    bool WriteTable(const std::string& path, const TableTextOptions& text,
                    std::optional<std::uint64_t> textSize);
    // The same in `text`'s encoding, which is not the table's: the cells are
    // recoded to it, and once the file is written the table is kept in it.
    void WriteTableRecoded(const std::string& path, const TableTextOptions& text,
                           const SaveOptions& agreed);
    // Loads the file at `path` and, once it has loaded, remembers it as the
    // table to load at the next start.
    void OpenTableFile(const std::string& path);
    // Before a command drops the table: true when it may go on, after the
    // user has been asked about unsaved changes and any save asked for has
    // written the file.
    bool MayDropChanges();
    // Adds a column with the title `name` (bytes of the table's encoding).
    void AddNamedColumn(const std::string& name);
    // Hides the add-column panel and takes its strip off the window.
    void CloseAddColumnPanel();
    // Offers to bring back the changes that journals of the table just loaded
    // from `loaded` hold, left by runs of the program that ended unsaved.
    void OfferRecovery(const JournalBase& loaded);

    WindowSettings settings_;
    // The table file the window opens at start instead of the remembered one.
    std::optional<std::string> startTable_;
    std::unique_ptr<Ui::TForm1> ui_;
    int outerWidth_ = 0;
    int outerHeight_ = 0;
    ToolWindowSize* windowSize_ = nullptr;
    std::vector<BottomAnchor> bottomAnchors_;
    std::unique_ptr<TableDocument> document_;
    // Runs the load, sort and save off the window's thread.
    LongWork longWork_{this};
    // Listens to the grid; a child object of the window.
    WindowChanges* changes_ = nullptr;
    GridEditCommands* editCommands_ = nullptr;
    bool commandRunning_ = false;
    // The remembered table failed to load at start: the start-up grid's
    // journals are offered next.
    bool offerStartJournals_ = false;
    bool closePending_ = false;
};

// Makes the window's menu shortcuts win over the focused control: a line edit
// claims Ctrl+C (and others) through its shortcut-override event, which would
// otherwise keep the window's command from running.
class MenuShortcutPrecedence : public QObject {
    Q_OBJECT
public:
    explicit MenuShortcutPrecedence(QWidget* window);
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* window_;
};

}  // namespace tablitsa
