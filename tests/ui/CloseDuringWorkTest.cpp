// A close asked for while a load, sort or save runs waits for the work, and
// is then handled as any close: with the unsaved-changes question where the
// table has changes.

#include <QAction>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include "TableFileFixture.h"
#include "UiTestSupport.h"
#include "ui/window/Unit1.h"
#include "ui/window/WindowChanges.h"
#include "ui/work/LongWork.h"

using namespace tablitsa;
using namespace std::chrono_literals;
namespace test = tablitsa::test;

namespace {

const std::string kTable = "--Name (City)--\r\nCid (Kyiv)\r\nAnn (Oslo)\r\nBob (Rome)\r\n";

// Calls `handle` when a progress window shows: long work is under way.
class OnProgressShown : public QObject {
public:
    explicit OnProgressShown(std::function<void()> handle) : handle_(std::move(handle)) {
        qApp->installEventFilter(this);
    }
    ~OnProgressShown() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (qobject_cast<ProgressWindow*>(watched) != nullptr && event->type() == QEvent::Show) {
            handle_();
        }
        return false;
    }

private:
    std::function<void()> handle_;
};

class CloseDuringWork : public test::TableFileTest {
protected:
    void SetUp() override {
        test::TableFileTest::SetUp();
        QApplication::setQuitOnLastWindowClosed(false);
    }

    // Runs `command` with a close asked for while its work runs; tells whether
    // the window was still open right after the close was asked for.
    bool CloseDuring(const std::function<void()>& command) {
        form->Work().SetShowAfter(0ms);
        bool openAfterAsking = false;
        OnProgressShown closer([&] {
            form->close();
            openAfterAsking = form->isVisible();
        });
        command();
        return openAfterAsking;
    }
};

TEST_F(CloseDuringWork, ASortEndsFirstThenTheQuestionIsAsked) {
    StartWith(kTable);
    test::SeenMessageBox question;
    auto answer = test::AnswerBox(QMessageBox::Question,
                                  test::ClickButton(QStringLiteral("Не сохранять")), question);
    EXPECT_TRUE(CloseDuring([&] { form->SortItems.at(0)->trigger(); }))
        << "the close waits for the sort";
    EXPECT_EQ(Table().Cell(0, 1), "Ann") << "the sort ran to its end";
    QTRY_VERIFY_WITH_TIMEOUT(!form->isVisible(), 5000);
    EXPECT_TRUE(question.seen) << "the sort left unsaved changes";
    EXPECT_EQ(test::ReadFile(table), kTable);
}

TEST_F(CloseDuringWork, ASaveEndsFirstThenTheWindowClosesWithoutAQuestion) {
    StartWith(kTable);
    Table().SetCell(1, 1, "Lviv");
    test::ModalHandler noQuestion([](QWidget* box) { box->close(); }, 5000, test::IsMessageBox);
    EXPECT_TRUE(CloseDuring([&] { form->N12->trigger(); })) << "the close waits for the save";
    QTRY_VERIFY_WITH_TIMEOUT(!form->isVisible(), 5000);
    EXPECT_FALSE(noQuestion.Seen()) << "everything was saved";
    EXPECT_EQ(test::ReadFile(table),
              "--Name (City)--\r\nCid (Lviv)\r\nAnn (Oslo)\r\nBob (Rome)\r\n");
}

// With the cell editor open, a save first writes the editor's text into the
// table and closes it: nothing changes the table while it is written.
TEST_F(CloseDuringWork, AnOpenCellEditorIsClosedBeforeTheWorkStarts) {
    StartWith(kTable);
    GridView* grid = form->StringGrid1;
    grid->setFocus();
    Table().SetCurrentCell(1, 2);
    QTest::keyClick(grid, Qt::Key_P);
    ASSERT_NE(grid->OpenCellEditor(), nullptr);
    form->Work().SetShowAfter(0ms);
    bool editorOpenDuringWork = true;
    OnProgressShown look([&] { editorOpenDuringWork = grid->OpenCellEditor() != nullptr; });
    form->N12->trigger();
    EXPECT_FALSE(editorOpenDuringWork);
    EXPECT_EQ(grid->OpenCellEditor(), nullptr);
    EXPECT_EQ(test::ReadFile(table), "--Name (City)--\r\nCid (Kyiv)\r\nAnn (p)\r\nBob (Rome)\r\n");
    EXPECT_FALSE(form->Document().HasUnsavedChanges());
    EXPECT_EQ(form->Document().History().Count(), 1u) << "the edit is a change of its own";
}

// Within the first half second no progress window shows: a close asked for
// then is held all the same.
TEST_F(CloseDuringWork, ACloseBeforeTheProgressWindowShowsIsKept) {
    StartWith(kTable);
    constexpr int kRows = 400000;
    Table().SetRowCount(kRows + 1);
    for (int r = 1; r <= kRows; ++r) {
        Table().SetCell(0, r, std::to_string(kRows - r + 1000000));
    }
    form->N12->trigger();  // saved: only the sort's change is unsaved
    form->Work().SetShowAfter(10s);
    bool askedDuringSort = false;
    bool openAfterAsking = false;
    bool sorting = true;
    // The sort waits for the close, however fast the machine.
    std::promise<void> closed;
    std::shared_future<void> closedSeen = closed.get_future().share();
    form->Work().SetWorkerStartForTests([closedSeen] { closedSeen.wait_for(10s); });
    QTimer::singleShot(1ms, form.get(), [&] {
        askedDuringSort = sorting;
        form->close();
        openAfterAsking = form->isVisible();
        closed.set_value();
    });
    // With no time limit: the sort's own time, however slow the build, does
    // not count against it.
    test::SeenMessageBox question;
    auto answer = test::ModalHandler::EveryTime(
        [&](QWidget* modal) {
            auto* box = static_cast<QMessageBox*>(modal);
            test::RecordBox(box, question);
            test::Give(test::ClickButton(QStringLiteral("Не сохранять")), box);
        },
        test::IsBoxWithIcon(QMessageBox::Question));
    form->SortItems.at(0)->trigger();
    sorting = false;
    form->Work().SetWorkerStartForTests({});
    ASSERT_TRUE(askedDuringSort) << "the sort ended too soon to test this";
    EXPECT_TRUE(openAfterAsking);
    QTRY_VERIFY_WITH_TIMEOUT(!form->isVisible(), 5000);
    EXPECT_TRUE(question.seen);
}

}  // namespace
