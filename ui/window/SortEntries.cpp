#include "ui/window/SortEntries.h"

#include <QAction>
#include <QMenu>
#include <QWidget>

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace tablitsa {

SortEntries::SortEntries(QWidget* window, Caption caption, Chosen chosen)
    : window_(window), caption_(std::move(caption)), chosen_(std::move(chosen)) {}

SortEntries::~SortEntries() {
    // Its submenus' signals reach this object.
    delete menu_;
}

void SortEntries::Build(int count) {
    Clear();
    if (count <= 0) {
        return;
    }
    count_ = count;
    menu_ = new QMenu(window_);
    menu_->setFont(window_->font());  // a popup is a window of its own and does not inherit it
    // An entry of a group's submenu reaches this menu's signal too.
    QObject::connect(menu_, &QMenu::triggered, menu_, [this](QAction* entry) { chosen_(entry); });
    if (count <= kPerMenu) {
        groups_.push_back(menu_);
        Fill(0);
        return;
    }
    // A table of 300,000 columns has 600 groups: made only when the menu
    // first shows or an entry is asked for, a load does not pay for them.
    QObject::connect(menu_, &QMenu::aboutToShow, menu_, [this] { MakeGroups(); });
    // Filled as the pointer or the arrow keys reach a group, the submenu
    // knows its size before it is placed.
    QObject::connect(menu_, &QMenu::hovered, menu_, [this](QAction* head) {
        if (head->menu() != nullptr) {
            Fill(head->data().toInt());
        }
    });
}

void SortEntries::MakeGroups() {
    if (!groups_.empty()) {
        return;
    }
    groups_.reserve(static_cast<std::size_t>((count_ + kPerMenu - 1) / kPerMenu));
    QList<QAction*> heads;
    for (int first = 0; first < count_; first += kPerMenu) {
        const int group = static_cast<int>(groups_.size());
        // In column order: the store reads a row's cells forward cheaply.
        const QString head = caption_(first);
        const QString tail = caption_(std::min(count_, first + kPerMenu) - 1);
        auto* menu = new QMenu(head + QStringLiteral(" … ") + tail, menu_);
        menu->setFont(menu_->font());
        menu->menuAction()->setData(group);
        QObject::connect(menu, &QMenu::aboutToShow, menu, [this, group] { Fill(group); });
        groups_.push_back(menu);
        heads.push_back(menu->menuAction());
    }
    menu_->addActions(heads);
}

void SortEntries::Clear() {
    count_ = 0;
    groups_.clear();
    // The whole menu goes at once: taking its entries out one by one costs
    // time proportional to the entries left, each.
    delete std::exchange(menu_, nullptr);
}

void SortEntries::Fill(int group) {
    QMenu* menu = groups_.at(static_cast<std::size_t>(group));
    if (!menu->actions().isEmpty()) {
        return;
    }
    const int first = group * kPerMenu;
    const int end = std::min(count_, first + kPerMenu);
    QList<QAction*> entries;
    entries.reserve(end - first);
    for (int col = first; col < end; ++col) {
        auto* entry = new QAction(caption_(col), menu);
        entry->setData(col);
        entries.push_back(entry);
    }
    menu->addActions(entries);
}

QAction* SortEntries::operator[](std::size_t col) {
    MakeGroups();
    const int group = static_cast<int>(col / kPerMenu);
    Fill(group);
    return groups_[static_cast<std::size_t>(group)]->actions().at(
        static_cast<qsizetype>(col % kPerMenu));
}

QAction* SortEntries::at(std::size_t col) {
    if (col >= size()) {
        throw std::out_of_range("SortEntries::at");
    }
    return (*this)[col];
}

std::optional<int> SortEntries::ColumnOf(const QAction* entry) const {
    if (entry == nullptr) {
        return std::nullopt;
    }
    bool ok = false;
    const int col = entry->data().toInt(&ok);
    // Before the groups are made, no entry of them exists.
    if (!ok || col < 0 || col >= count_ || groups_.empty()) {
        return std::nullopt;
    }
    const QMenu* menu = groups_[static_cast<std::size_t>(col / kPerMenu)];
    if (menu->actions().value(col % kPerMenu) != entry) {
        return std::nullopt;
    }
    return col;
}

}  // namespace tablitsa
