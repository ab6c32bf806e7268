#pragma once

#include <cstdint>
#include <functional>

class QWidget;

namespace tablitsa {

class GridView;
class LongWork;
class TableDocument;
class WindowChanges;

// What the window's parts (the find panel, the grid's block keys, the
// window's side of each change) reach of the window. The window implements
// it; the parts never see the form itself, so the form can own them.
class WindowFrame {
public:
    // The window: the parent of the parts' boxes and the widget they watch.
    virtual QWidget& Widget() = 0;
    // Runs load, sort, save and the other long commands off the window's
    // thread.
    virtual LongWork& Work() = 0;
    // Undo, redo and the window's side of every change.
    virtual WindowChanges& Changes() = 0;
    // The open table.
    virtual const TableDocument& Document() const = 0;
    // Runs a command to its end, unless another one is running: none ever
    // runs inside another.
    virtual void RunWindowCommand(const std::function<void()>& command) = 0;
    // The outer size, frame included, as the commands compute it.
    virtual int OuterWidth() const = 0;
    virtual int OuterHeight() const = 0;
    virtual void SetOuterWidth(int width) = 0;
    virtual void SetOuterHeight(int height) = 0;
    // One sort entry per column in view for the first `count` columns,
    // captioned with the title row, replacing the entries there were.
    virtual void BuildSortItems(int count) = 0;
    // How many sort entries there are.
    virtual int SortItemCount() const = 0;

    // The window's state that outlives a command; the window's start sets
    // the start values.
    std::int32_t ColumnWidth = 0;  // the column width the next load gives
    // The table sizes up to which the window grows with the table; past them
    // the grid scrolls.
    std::int32_t countRows = 0;
    std::int32_t countColumns = 0;
    // Whether the window has yet to make room for the grid's scroll bar.
    bool VertScrollRoomPending = false;
    bool HorzScrollRoomPending = false;
    // The table's grid.
    GridView* StringGrid1 = nullptr;

protected:
    ~WindowFrame() = default;
};

}  // namespace tablitsa
