// The program as the journal kill test runs it: the window, started on the
// settings hive argv[1] (which names the table), makes the script's edits one
// after another, as a user does, saving now and then, until it is killed. After each edit it
// writes a line "<step> <monotonic ns>" to its standard output.

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "JournalScript.h"
#include "ui/grid/GridView.h"
#include "ui/window/Unit1.h"

namespace {

std::int64_t MonotonicNs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

void Make(tablitsa::TForm1& form, const tablitsa::faults::ScriptStep& step) {
    using Kind = tablitsa::faults::ScriptStep::Kind;
    switch (step.kind) {
        case Kind::Cell: {
            tablitsa::GridView* grid = form.StringGrid1;
            grid->setFocus();
            grid->setCurrentIndex(grid->Model().IndexOfCell(
                step.col, tablitsa::faults::RowOf(step, grid->Table().RowCount())));
            QTest::keyClick(grid, Qt::Key_F2);
            QLineEdit* editor = grid->OpenCellEditor();
            if (editor == nullptr) {
                std::fprintf(stderr, "no cell editor\n");
                std::exit(3);
            }
            editor->setText(QString::fromStdString(step.text));
            QTest::keyClick(editor, Qt::Key_Return);
            break;
        }
        case Kind::AddRow:
            form.N2->trigger();
            break;
        case Kind::AddColumn:
            form.N1->trigger();
            form.Edit1->setText(QString::fromStdString(step.text));
            form.Button1->click();
            break;
        case Kind::Sort:
            form.submenuClick(form.SortItems.at(static_cast<std::size_t>(step.col)));
            break;
        case Kind::Save:
            form.N12->trigger();
            break;
        case Kind::Undo:
        case Kind::Redo:
            form.StringGrid1->setFocus();
            QTest::keyClick(form.StringGrid1, step.kind == Kind::Undo ? Qt::Key_Z : Qt::Key_Y,
                            Qt::ControlModifier);
            break;
    }
    QApplication::processEvents();
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s HIVE\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    tablitsa::TForm1 form(argv[1]);
    form.show();
    QApplication::processEvents();
    for (int i = 0;; ++i) {
        Make(form, tablitsa::faults::StepOf(i));
        const std::string line = std::to_string(i) + " " + std::to_string(MonotonicNs()) + "\n";
        if (::write(STDOUT_FILENO, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
            return 4;
        }
    }
}
