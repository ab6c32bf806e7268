// The window's loads and saves of a table file take turns with another
// program that holds the same file: a load waits for a save stopped half-way
// and then loads what it wrote, a save waits for a load, and either wait can
// be cancelled, loading nothing and writing nothing.

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "TableFileFixture.h"
#include "ui/work/LongWork.h"

namespace tablitsa {
namespace {

using namespace std::chrono_literals;
using test::ModalHandler;
using test::NamesIn;
using test::ReadFile;

// How long a test waits for the other program before it gives up.
constexpr auto kPatience = 20s;

const std::string kOld = "--K (A)--\r\nold (1)\r\n";
const std::string kNew = "--K (A)--\r\nnew (2)\r\nmore (3)\r\n";

ino_t InodeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// The other program (file_hold_child): it holds the file as a save or a load
// of it does, says so, and goes on once told to.
class HoldingChild {
public:
    HoldingChild(const char* mode, const std::string& path, const std::filesystem::path& flags,
                 const std::string& text = {})
        : paused_(flags / "paused"), go_(flags / "go") {
        std::filesystem::remove(paused_);
        std::filesystem::remove(go_);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::execl(TABLITSA_FILE_HOLD_CHILD, TABLITSA_FILE_HOLD_CHILD, mode, path.c_str(),
                    paused_.c_str(), go_.c_str(), text.empty() ? nullptr : text.c_str(), nullptr);
            ::_exit(127);
        }
    }
    ~HoldingChild() {
        Go();
        (void)Finish();
    }
    HoldingChild(const HoldingChild&) = delete;
    HoldingChild& operator=(const HoldingChild&) = delete;

    // Waits, the event loop alive, until the child holds the file.
    bool WaitUntilHeld() {
        const auto until = std::chrono::steady_clock::now() + kPatience;
        while (std::chrono::steady_clock::now() < until) {
            if (std::filesystem::exists(paused_)) {
                return true;
            }
            if (pid_ <= 0 || ::waitpid(pid_, &status_, WNOHANG) == pid_) {
                pid_ = -1;
                return false;
            }
            QTest::qWait(2);
        }
        return false;
    }
    void Go() { std::ofstream(go_) << "go\n"; }
    // Waits for the child's end: its exit code, 0 when it did what it was told.
    int Finish() {
        if (pid_ > 0) {
            ::waitpid(pid_, &status_, 0);
            pid_ = -1;
        }
        return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
    }

private:
    std::filesystem::path paused_;
    std::filesystem::path go_;
    pid_t pid_ = -1;
    int status_ = 0;
};

// Acts once when a progress window says that its work waits for the file,
// and notes what the window and the file were like then.
class WhenWaiting {
public:
    explicit WhenWaiting(std::function<void(ProgressWindow*)> act) : act_(std::move(act)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* window = qobject_cast<ProgressWindow*>(widget);
                if (window != nullptr && window->isVisible() &&
                    window->Text()->text() == WaitText()) {
                    timer_.stop();
                    seen_ = true;
                    cancelShown_ =
                        window->CancelButton() != nullptr && window->CancelButton()->isVisible();
                    act_(window);
                    return;
                }
            }
        });
        timer_.start(5);
    }

    bool Seen() const { return seen_; }
    bool CancelShown() const { return cancelShown_; }

private:
    std::function<void(ProgressWindow*)> act_;
    QTimer timer_;
    bool seen_ = false;
    bool cancelShown_ = false;
};

class TakingTurns : public test::TableFileTest {
protected:
    std::filesystem::path Flags() const { return files.filePath("flags").toStdString(); }
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(TableFileTest::SetUp());
        std::filesystem::create_directory(Flags());
    }
};

// Stopped half-way, the other program's save has replaced nothing yet (a
// save by rename) or left the file torn (a save in place, the file having a
// second name): the load waits, says so with a cancel button, and once the
// save has ended loads its whole text.
TEST_F(TakingTurns, ALoadWaitsForAnotherProgramsSaveThenLoadsItsText) {
    for (const bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace ? "a save in place" : "a save by rename");
        ASSERT_NO_FATAL_FAILURE(StartWith(kOld));
        const std::string secondName = table + ".second";
        std::filesystem::remove(secondName);
        if (inPlace) {
            ASSERT_EQ(::link(table.c_str(), secondName.c_str()), 0);
        }
        const ino_t before = InodeOf(table);
        form->Work().SetShowAfter(0ms);
        HoldingChild child("save", table, Flags(), kNew);
        ASSERT_TRUE(child.WaitUntilHeld());
        WhenWaiting waiting([&](ProgressWindow*) { child.Go(); });
        form->N3->trigger();  // Refresh: the table's file loaded again
        EXPECT_TRUE(waiting.Seen());
        EXPECT_TRUE(waiting.CancelShown());
        EXPECT_EQ(child.Finish(), 0);
        EXPECT_EQ(ReadFile(table), kNew);
        EXPECT_EQ(InodeOf(table) == before, inPlace);
        EXPECT_EQ(Table().Cell(0, 1), "new");
        EXPECT_EQ(Table().Cell(0, 2), "more");
        EXPECT_EQ(Table().RowCount(), 3);
    }
}

// A wait cancelled from its window ends the command without a word: the load
// leaves the table as it was, the save writes nothing at all.
TEST_F(TakingTurns, ACancelledWaitLoadsNothingAndWritesNothing) {
    ASSERT_NO_FATAL_FAILURE(StartWith(kOld));
    form->Work().SetShowAfter(0ms);
    HoldingChild child("save", table, Flags(), kNew);
    ASSERT_TRUE(child.WaitUntilHeld());
    const std::vector<std::string> entries = NamesIn(files.path().toStdString());
    const ino_t inode = InodeOf(table);
    const struct Case {
        const char* what;
        QAction* command;
    } cases[] = {{"load", form->N3}, {"save", form->N12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WhenWaiting waiting([](ProgressWindow* window) { window->CancelButton()->click(); });
        ModalHandler noBox([](QWidget* box) { box->close(); }, 300, test::IsMessageBox);
        c.command->trigger();
        EXPECT_TRUE(waiting.Seen());
        EXPECT_TRUE(waiting.CancelShown());
        EXPECT_FALSE(noBox.Seen()) << "a cancelled wait says nothing";
        EXPECT_EQ(Table().Cell(0, 1), "old");
        EXPECT_EQ(ReadFile(table), kOld);
        EXPECT_EQ(InodeOf(table), inode);
        EXPECT_EQ(NamesIn(files.path().toStdString()), entries);
    }
    child.Go();
    EXPECT_EQ(child.Finish(), 0);
    EXPECT_EQ(ReadFile(table), kNew) << "the other program's save went on";
}

// While another program loads the file, the window's save waits, the file
// untouched, and writes once the load has ended.
TEST_F(TakingTurns, ASaveWaitsForAnotherProgramsLoad) {
    ASSERT_NO_FATAL_FAILURE(StartWith(kOld));
    form->Work().SetShowAfter(0ms);
    const ino_t before = InodeOf(table);
    HoldingChild child("load", table, Flags());
    ASSERT_TRUE(child.WaitUntilHeld());
    ino_t whileWaiting = 0;
    WhenWaiting waiting([&](ProgressWindow*) {
        whileWaiting = InodeOf(table);
        child.Go();
    });
    ModalHandler noBox([](QWidget* box) { box->close(); }, 300, test::IsMessageBox);
    form->N12->trigger();
    EXPECT_TRUE(waiting.Seen());
    EXPECT_TRUE(waiting.CancelShown());
    EXPECT_FALSE(noBox.Seen());
    EXPECT_EQ(child.Finish(), 0);
    EXPECT_EQ(whileWaiting, before) << "nothing written while the load held the file";
    EXPECT_NE(InodeOf(table), before) << "the save replaced the file once it could";
    EXPECT_EQ(ReadFile(table), kOld);
}

}  // namespace
}  // namespace tablitsa
