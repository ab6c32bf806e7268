#pragma once

#include <QString>

#include <cstddef>
#include <functional>
#include <iterator>
#include <optional>
#include <vector>

class QAction;
class QMenu;
class QWidget;

namespace tablitsa {

// The sort submenu's entries: one per column, in column order, each captioned
// with its column's title. Past kPerMenu columns they lie in submenus of
// kPerMenu each, since Qt adds an action to a menu in time proportional to
// the actions it holds; the groups are made only when the menu is about to
// show or an entry is asked for, and a group's entries only when it is about
// to show or one of them is asked for, so that building and dropping the
// entries of a table of 300,000 columns costs next to nothing. The entries
// belong to the menu; a new Build drops them all.
class SortEntries {
public:
    static constexpr int kPerMenu = 500;

    // The caption of column `col`'s entry, from the title row as it is now.
    using Caption = std::function<QString(int col)>;
    // Runs when the user chooses `entry` (an entry of any of the menus).
    using Chosen = std::function<void(QAction* entry)>;

    // The menus are children of `window` and take its font.
    SortEntries(QWidget* window, Caption caption, Chosen chosen);
    ~SortEntries();
    SortEntries(const SortEntries&) = delete;
    SortEntries& operator=(const SortEntries&) = delete;

    // One entry per column below `count`, replacing the entries there were.
    void Build(int count);
    // No entries and no menu.
    void Clear();

    std::size_t size() const { return static_cast<std::size_t>(count_); }
    bool empty() const { return count_ == 0; }
    // Column `col`'s entry, made now if its submenu has not shown yet.
    QAction* operator[](std::size_t col);
    // The same; throws std::out_of_range past the last column.
    QAction* at(std::size_t col);
    // The column whose entry `entry` is, when it is one of these entries.
    std::optional<int> ColumnOf(const QAction* entry) const;
    // The submenu that holds the entries or their groups (made as it is
    // about to show); null while empty.
    QMenu* Menu() const { return menu_; }

    // Walks the entries in column order, making each as it comes.
    class iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = QAction*;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = QAction*;

        iterator() = default;
        iterator(SortEntries* entries, std::size_t col) : entries_(entries), col_(col) {}
        QAction* operator*() const { return (*entries_)[col_]; }
        iterator& operator++() {
            ++col_;
            return *this;
        }
        iterator operator++(int) {
            iterator was = *this;
            ++col_;
            return was;
        }
        bool operator==(const iterator& other) const { return col_ == other.col_; }

    private:
        SortEntries* entries_ = nullptr;
        std::size_t col_ = 0;
    };
    iterator begin() { return {this, 0}; }
    iterator end() { return {this, size()}; }

private:
    // Makes the groups' submenus unless they are there.
    void MakeGroups();
    // Makes group `group`'s entries unless they are there.
    void Fill(int group);

    QWidget* window_;
    Caption caption_;
    Chosen chosen_;
    QMenu* menu_ = nullptr;
    int count_ = 0;
    // The menu that holds each group's entries: menu_ itself when there is
    // one group; empty until MakeGroups when there are more.
    std::vector<QMenu*> groups_;
};

}  // namespace tablitsa
