#include "ui/dialogs/TableFileDialog.h"
#include "ui/dialogs/RussianFileColumns.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QStyleOptionViewItem>
#include <QTreeView>

#include <algorithm>
#include <array>

namespace tablitsa {

namespace {
const QStringList kFilters = {
    QStringLiteral("Текстовые файлы (*.txt)"),
    QStringLiteral("Текстовые базы данных (*.db)"),
};

// The columns of the detail view.
enum Column { kName, kSize, kType, kDate, kColumns };

// A name as long as most table files have: the name column shows it whole.
const QString kLongName = QStringLiteral("Отчёт о продажах за 2025 год.txt");

// The width `view` gives an item showing `text`, with an icon if asked.
int ItemWidth(const QAbstractItemView& view, const QString& text, bool icon) {
    QStyleOptionViewItem option;
    option.initFrom(&view);
    option.widget = &view;
    option.font = view.font();
    option.text = text;
    option.features = QStyleOptionViewItem::HasDisplay;
    if (icon) {
        option.features |= QStyleOptionViewItem::HasDecoration;
        const int side = view.style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, &view);
        option.decorationSize = view.iconSize().isValid() ? view.iconSize() : QSize(side, side);
    }
    return view.style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), &view).width();
}

int WidestItem(const QAbstractItemView& view, const QStringList& texts) {
    int widest = 0;
    for (const QString& text : texts) {
        widest = std::max(widest, ItemWidth(view, text, false));
    }
    return widest;
}

// The longest sizes: a byte count short of a kibibyte and four digits before
// the comma in every unit.
QStringList SizeSamples() {
    constexpr qint64 kKibibyte = 1024;
    constexpr int kUnits = 5;
    QStringList sizes{RussianFileColumns::Size(kKibibyte - 1)};
    qint64 unit = kKibibyte;
    for (int i = 0; i < kUnits; ++i, unit *= kKibibyte) {
        sizes << RussianFileColumns::Size((kKibibyte - 1) * unit);
    }
    return sizes;
}

// What the type column says for a folder and for the files the filters
// show, in the language of the day.
QStringList TypeSamples() {
    const QMimeDatabase mimes;
    QStringList types{RussianFileColumns::FolderType(),
                      mimes.mimeTypeForName(QStringLiteral("text/plain")).comment(),
                      mimes.mimeTypeForName(QStringLiteral("application/octet-stream")).comment()};
    static const QRegularExpression kPattern(QStringLiteral(R"(\*(\.\w+))"));
    for (const QString& filter : kFilters) {
        for (auto match = kPattern.globalMatch(filter); match.hasNext();) {
            const QString sample = QStringLiteral("name") + match.next().captured(1);
            for (const QMimeType& type : mimes.mimeTypesForFileName(sample)) {
                types << type.comment();
            }
        }
    }
    return types;
}

// Dates with two digits wherever a date can have one or two.
QStringList DateSamples() {
    constexpr int kMonths = 12;
    constexpr int kYear = 2028;
    constexpr int kDay = 28;
    constexpr int kHour = 20;
    constexpr int kMinute = 48;
    QStringList dates;
    for (int month = 1; month <= kMonths; ++month) {
        dates << RussianFileColumns::Date(
            QDateTime(QDate(kYear, month, kDay), QTime(kHour, kMinute)));
    }
    return dates;
}

}  // namespace

TableFileDialog::TableFileDialog(QWidget* parent, Kind kind) : QFileDialog(parent), kind_(kind) {
    // Qt's own dialog everywhere, so the rules below hold on every desktop.
    setOption(QFileDialog::DontUseNativeDialog, true);
    setProxyModel(new RussianFileColumns(this));
    setNameFilters(kFilters);
    setDefaultSuffix(QString());
    setSizeGripEnabled(true);
    if (kind_ == Kind::Open) {
        setAcceptMode(QFileDialog::AcceptOpen);
        setFileMode(QFileDialog::ExistingFile);
    } else {
        setAcceptMode(QFileDialog::AcceptSave);
        setFileMode(QFileDialog::AnyFile);
        setOption(QFileDialog::DontConfirmOverwrite, false);
    }
}

void TableFileDialog::FitAvailableArea() {
    const QWidget* owner = parentWidget() != nullptr ? parentWidget()->window() : this;
    const QScreen* screen = owner->screen();
    if (screen == nullptr) {
        return;
    }
    // The frame is not known before the dialog is shown: take its owner's.
    const QSize frame = owner->frameGeometry().size() - owner->size();
    const QSize room = screen->availableGeometry().size() - frame;
    setMaximumSize(room);
    setMinimumSize(minimumSizeHint().boundedTo(room));
    // Unless it was sized before, a dialog takes its size hint when shown.
    const QSize wanted = testAttribute(Qt::WA_Resized) ? size() : sizeHint();
    if (wanted.width() > room.width() || wanted.height() > room.height()) {
        resize(wanted.boundedTo(room));
    }
}

void TableFileDialog::MoveIntoAvailableArea() {
    const QRect available = screen()->availableGeometry();
    const QRect frame = frameGeometry();
    move(std::clamp(frame.x(), available.left(),
                    std::max(available.left(), available.right() + 1 - frame.width())),
         std::clamp(frame.y(), available.top(),
                    std::max(available.top(), available.bottom() + 1 - frame.height())));
}

void TableFileDialog::WidenColumns() {
    auto* view = findChild<QTreeView*>(QStringLiteral("treeView"));
    if (viewMode() != QFileDialog::Detail || view == nullptr ||
        view->header()->count() < kColumns) {
        return;
    }
    QHeaderView* header = view->header();
    std::array<int, kColumns> wanted{};
    wanted[kName] = ItemWidth(*view, kLongName, true);
    wanted[kSize] = WidestItem(*view, SizeSamples());
    wanted[kType] = WidestItem(*view, TypeSamples());
    wanted[kDate] = WidestItem(*view, DateSamples());
    int total = 0;
    for (int column = 0; column < kColumns; ++column) {
        if (header->isSectionHidden(column)) {
            continue;
        }
        wanted[column] = std::max(wanted[column], header->sectionSizeHint(column));
        if (header->sectionSize(column) < wanted[column]) {
            header->resizeSection(column, wanted[column]);
        }
        total += header->sectionSize(column);
    }
    // The last column stretches over what the view has left; the others keep
    // their widths. Room for a scroll bar too, as a folder may need one.
    const int last = header->logicalIndex(header->count() - 1);
    if (header->stretchLastSection() && !header->isSectionHidden(last)) {
        total += wanted[last] - header->sectionSize(last);
    }
    if (!view->verticalScrollBar()->isVisible()) {
        total += style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view);
    }
    const int lack = total - view->viewport()->width();
    if (lack > 0) {
        resize(std::min(width() + lack, maximumWidth()), height());
    }
}

void TableFileDialog::showEvent(QShowEvent* event) {
    QFileDialog::showEvent(event);
    WidenColumns();
    MoveIntoAvailableArea();
}

std::optional<QString> TableFileDialog::Execute() {
    FitAvailableArea();
    selectNameFilter(kFilters.front());
    if (!lastFile_.isEmpty()) {
        selectFile(lastFile_);
    }
    if (exec() != QDialog::Accepted || selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    lastFile_ = QFileInfo(selectedFiles().front()).absoluteFilePath();
    return lastFile_;
}

void TableFileDialog::done(int result) {
    // Return can accept while the name completer's list is still up; it would
    // stay on screen after the dialog is gone.
    for (const QLineEdit* edit : findChildren<QLineEdit*>()) {
        if (edit->completer() != nullptr && edit->completer()->popup() != nullptr) {
            edit->completer()->popup()->hide();
        }
    }
    QFileDialog::done(result);
}

void TableFileDialog::accept() {
    if (kind_ == Kind::Save && !selectedFiles().isEmpty()) {
        const QFileInfo target(selectedFiles().front());
        if (target.exists() && !target.isWritable()) {
            QMessageBox::warning(this, windowTitle(),
                                 QStringLiteral("Файл «%1» доступен только для чтения.\n"
                                                "Выберите другое имя.")
                                     .arg(target.fileName()));
            return;
        }
    }
    QFileDialog::accept();
}

}  // namespace tablitsa
