/*
 * Tests of long work run behind a progress window, first with LongWork and the background load,
 * sort and save commands on a plain grid, then through the main form. The work function runs on a
 * worker thread while Run keeps the calling thread's event loop going. A timer or an event filter
 * on that thread can therefore look at the progress window or press its cancel while the worker is
 * busy. Where timing matters, the two sides wait for each other through atomic flags, so a test
 * does not depend on how fast either runs. Grid contents are compared as whole snapshots taken
 * before and after a command.
 */
#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "FormFixture.h"
#include "ScratchFiles.h"
#include "TableFileFixture.h"
#include "TableReference.h"
#include "UiTestSupport.h"
#include "table/format/TableFormat.h"
#include "table/format/TableLoad.h"
#include "ui/base/TextCodec.h"
#include "ui/grid/GridView.h"
#include "ui/window/Unit1.h"
#include "ui/work/CommandBoundary.h"
#include "ui/work/LongWork.h"
#include "ui/work/LongWorkCommands.h"

using namespace tablitsa;
using namespace std::chrono_literals;
using tablitsa::test::ModalHandler;
using tablitsa::test::RecordAndOk;
using tablitsa::test::SeenMessageBox;

namespace {

// How long a test waits for anything before it gives up and fails.
constexpr auto kPatience = 5s;

// Blocks the worker until `ready` holds, or gives up after kPatience.
void WaitUntil(const std::function<bool()>& ready) {
    // The steady clock keeps the limit unaffected by changes of the system time. Running out of
    // time is not reported: the function just returns, so callers check their flags after the run.
    const auto until = std::chrono::steady_clock::now() + kPatience;
    while (!ready() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(1ms);
    }
}

// Looks among the application's top-level widgets, since a test is given no pointer to the window
// a run puts up. Gives null when none is visible, and the caller does not own the result.
ProgressWindow* ShownProgressWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* window = qobject_cast<ProgressWindow*>(widget);
        if (window != nullptr && window->isVisible()) {
            return window;
        }
    }
    return nullptr;
}

// Calls `step` on the shown progress window from the waiting event loop, every
// few milliseconds, until it returns true. Arm it before the run.
class WhileShown {
public:
    // The timer fires on the thread that runs the event loop, so `step` may touch widgets, but
    // whatever it shares with the work function must be atomic. Ticks with no visible progress
    // window are skipped and do not count as calls.
    explicit WhileShown(std::function<bool(ProgressWindow*)> step) : step_(std::move(step)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (ProgressWindow* window = ShownProgressWindow()) {
                if (step_(window)) {
                    // Stops for good: a window shown by a later run would not be seen by this
                    // object, so loops over cases make a new one each time.
                    timer_.stop();
                }
            }
        });
        timer_.start(5);
    }

private:
    std::function<bool(ProgressWindow*)> step_;
    // Declared after step_, so it is destroyed first and cannot fire into a step that is already
    // gone.
    QTimer timer_;
};

// Sees every progress window at the moment it shows, before the run waits.
class OnShow : public QObject {
public:
    // Without a handler the object only counts the shows.
    explicit OnShow(std::function<void(ProgressWindow*)> handle = nullptr)
        : handle_(std::move(handle)) {
        // Filters the events of the whole application, because the progress window to watch for is
        // not known to the test before the run.
        qApp->installEventFilter(this);
    }
    ~OnShow() override { qApp->removeEventFilter(this); }
    int Shows() const { return shows_; }

    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* window = qobject_cast<ProgressWindow*>(watched);
        if (window != nullptr && event->type() == QEvent::Show) {
            ++shows_;
            if (handle_) {
                // Runs inside the delivery of the show event, so a cancel made here is in place
                // before the event loop goes on.
                handle_(window);
            }
        }
        // The event is passed on, so watching does not keep the window from showing.
        return false;
    }

private:
    std::function<void(ProgressWindow*)> handle_;
    int shows_ = 0;
};

// What a load must keep or replace: counts, widths, current cell and the cells
// over a window wider than the counts.
struct GridState {
    int cols, rows, defaultWidth, col, row;
    std::vector<std::string> cells;
    // Compares all the fields, so one comparison covers sizes, width, current cell and texts
    // together.
    bool operator==(const GridState&) const = default;
};

// Reads a fixed block of 12 rows by 8 columns whatever the counts are, so text left outside the
// counts makes a difference too. Cells go in row by row: cell (c, r) lands at index r * 8 + c.
GridState StateOf(const StringGrid& g) {
    GridState s{g.ColCount(), g.RowCount(), g.DefaultColWidth(), g.Col(), g.Row(), {}};
    for (int r = 0; r < 12; ++r) {
        for (int c = 0; c < 8; ++c) {
            s.cells.emplace_back(g.Cell(c, r));
        }
    }
    return s;
}

// A main window with a button and the grid, shown and active; long work with
// the window shown at once.
class LongWorkTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(files.isValid());
        auto* layout = new QVBoxLayout(&main);
        // The button and the grid are children of `main`, which deletes them; the fixture's
        // pointers only refer to them.
        button = new QPushButton(QStringLiteral("Кнопка"), &main);
        grid = new GridView(&main);
        layout->addWidget(button);
        layout->addWidget(grid);
        main.resize(400, 300);
        main.show();
        main.activateWindow();
        // Key presses and focus need an active window, so a test does not start before the window
        // system has made it one.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
        // A zero threshold makes even the shortest work show its window; the tests that watch or
        // count windows rely on it.
        work.SetShowAfter(0ms);
    }

    // Writes `content` into the scratch file `name`; gives its path.
    std::string ScratchFile(const char* name, const std::string& content) {
        const std::string path = files.filePath(QString::fromUtf8(name)).toStdString();
        test::WriteFile(path, content);
        return path;
    }

    // The grid holding a small table, its current cell on row 2.
    void LoadFirstTable() {
        // The title line becomes row 0 and the three data lines rows 1 to 3, so the store has 4
        // rows and the view's model 3. The load goes through `work` and shows a window of its own,
        // so a test that counts windows must create its OnShow after this call.
        const std::string path = ScratchFile("first.txt",
                                             "--Name (Age, City)--\r\n"
                                             "Ann (30, Oslo)\r\n"
                                             "Bob (41, Rome)\r\n"
                                             "Cid (25, Kyiv)\r\n");
        LoadTableInBackground(work, path, 100, grid->Table());
        grid->Table().SetCurrentCell(2, 2);
    }

    QTemporaryDir files;
    QWidget main;
    QPushButton* button = nullptr;
    GridView* grid = nullptr;
    // Holds a pointer to `main`, so it is declared after it and destroyed before it.
    LongWork work{&main};
};

TEST_F(LongWorkTest, TheWindowSaysWhatIsHappening) {
    const struct Case {
        Job job;
        const char* text;
        bool cancel;
    } cases[] = {
        {Job::Load, "Загрузка таблицы…", true}, {Job::Sort, "Сортировка…", false},
        {Job::Save, "Сохранение…", false},      {Job::Find, "Поиск…", true},
        {Job::Replace, "Замена…", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Set on the event loop's thread and read by the worker, hence atomic. The plain variables
        // below are touched only by the watch and, after Run has returned, by the test, both on
        // the same thread.
        std::atomic<bool> seen{false};
        QString title, text, cancelText;
        bool hasCancel = false;
        Qt::WindowModality modality = Qt::NonModal;
        WhileShown watch([&](ProgressWindow* window) {
            title = window->windowTitle();
            text = window->Text()->text();
            modality = window->windowModality();
            // A missing button and a hidden one both count as no cancel on offer.
            hasCancel = window->CancelButton() != nullptr && window->CancelButton()->isVisible();
            if (hasCancel) {
                cancelText = window->CancelButton()->text();
            }
            seen = true;
            return true;
        });
        // The work does nothing but stay busy until the watch has taken its readings; otherwise it
        // could end before a timer tick finds the window.
        work.Run(c.job, [&](Progress&) { WaitUntil([&] { return seen.load(); }); });
        ASSERT_TRUE(seen);
        EXPECT_EQ(title, QStringLiteral("Таблица"));
        EXPECT_EQ(text, QString::fromUtf8(c.text));
        // Not modal: a window blocked by a modal one never hears of a close
        // request; the main window's input is held back instead.
        EXPECT_EQ(modality, Qt::NonModal);
        EXPECT_EQ(hasCancel, c.cancel);
        if (c.cancel) {
            EXPECT_EQ(cancelText, QStringLiteral("Отмена"));
        }
        EXPECT_EQ(ShownProgressWindow(), nullptr) << "the window stays after the work";
    }
}

// Work that may not stop, a save, may stop while it waits for its file: the
// window says so and offers the cancel then, and only then. A cancel in time
// ends the run silently with the work told to stop; once the wait has ended,
// a cancel comes too late and the work runs to its end.
TEST_F(LongWorkTest, ASaveMayBeCancelledWhileItWaitsAndOnlyThen) {
    for (const bool inTime : {true, false}) {
        SCOPED_TRACE(inTime ? "cancelled while waiting" : "cancelled after the wait");
        std::atomic<bool> waitSeen{false};
        std::atomic<bool> clicked{false};
        QString waitText, afterText;
        // Both flags start at the opposite of what is expected, so a step that never ran fails the
        // test instead of passing it.
        bool cancelWhileWaiting = false;
        bool cancelAfter = true;
        std::atomic<bool> waitEnded{false};
        WhileShown watch([&](ProgressWindow* window) {
            window->Refresh();
            if (!waitSeen) {
                // Until there is a button to look at, nothing is recorded and the next tick tries
                // again; the worker meanwhile stays in its wait.
                if (window->CancelButton() != nullptr) {
                    waitText = window->Text()->text();
                    cancelWhileWaiting = window->CancelButton()->isVisible();
                    // Set after the readings, because it is what lets the worker leave the wait in
                    // the late case.
                    waitSeen = true;
                    if (inTime) {
                        window->CancelButton()->click();
                        clicked = true;
                    }
                }
                return false;
            }
            // The late cancel is held until EndWait has returned, so it cannot slip into the time
            // when a cancel still counts.
            if (!inTime && waitEnded && !clicked) {
                afterText = window->Text()->text();
                cancelAfter = window->CancelButton()->isVisible();
                window->CancelButton()->click();  // hidden, but clicked all the same
                window->reject();                 // and Esc
                clicked = true;
            }
            return clicked.load();
        });
        // Empty means that EndWait was never reached, which a plain false could not be told apart
        // from.
        std::optional<bool> wentOn;
        bool finished = false;
        bool aborted = false;
        try {
            work.Run(Job::Save, [&](Progress& progress) {
                progress.BeginWait();
                // Keeps the wait open until the window has been read and, in the early case, until
                // the click has been made, so that the click surely comes before EndWait.
                WaitUntil([&] { return waitSeen.load() && (!inTime || clicked.load()); });
                // False tells the work that it was cancelled during the wait, true that it must
                // now run to its end.
                wentOn = progress.EndWait();
                waitEnded = true;
                // In the late case the work stays alive until the cancel has been tried; in the
                // early case the condition holds at once.
                WaitUntil([&] { return inTime || clicked.load(); });
                // Reached in both cases, since this work does not return early when told to stop.
                // In the early case SilentAbort therefore comes out of Run after the work function
                // has ended.
                finished = true;
            });
        } catch (const SilentAbort&) {
            aborted = true;
        }
        EXPECT_EQ(waitText, WaitText());
        EXPECT_TRUE(cancelWhileWaiting);
        ASSERT_TRUE(wentOn.has_value());
        EXPECT_EQ(*wentOn, !inTime);
        EXPECT_EQ(aborted, inTime);
        EXPECT_TRUE(finished);
        if (!inTime) {
            EXPECT_EQ(afterText, QStringLiteral("Сохранение…"));
            EXPECT_FALSE(cancelAfter);
        }
    }
}

// The worker and the watch move in lockstep, so no value of the bar is passed over unseen. With a
// maximum of 1000, the bar at 0 equals 0 * 1000 / 4 and raises `allowed` to 1; the worker reports
// step 1, the bar reaches 250 = 1 * 1000 / 4, `allowed` becomes 2, and so on. At 1000 `allowed`
// becomes 5, which ends both sides.
TEST_F(LongWorkTest, TheBarMovesWithTheWork) {
    constexpr int kSteps = 4;
    std::atomic<int> allowed{0};  // steps the work may report
    std::vector<int> shown;       // the bar's values as they changed
    WhileShown watch([&](ProgressWindow* window) {
        const QProgressBar* bar = window->Bar();
        if (bar->maximum() == 0) {
            return false;  // the work has not told its total yet
        }
        // Ticks come more often than the bar moves, so a value is recorded only when it differs
        // from the last one.
        if (shown.empty() || shown.back() != bar->value()) {
            shown.push_back(bar->value());
        }
        if (bar->value() == allowed * bar->maximum() / kSteps) {
            ++allowed;
        }
        return allowed > kSteps;
    });
    work.Run(Job::Sort, [&](Progress& progress) {
        // Must come before the first wait: the watch does not raise `allowed` while the bar's
        // maximum is 0, so waiting first would only run into the time limit.
        progress.SetTotal(kSteps);
        for (int step = 1; step <= kSteps; ++step) {
            WaitUntil([&] { return allowed >= step; });
            progress.SetDone(step);
        }
        // Keeps the window up until the watch has seen the full bar; without it the run could end
        // with 1000 never recorded.
        WaitUntil([&] { return allowed > kSteps; });
    });
    EXPECT_EQ(shown, (std::vector<int>{0, 250, 500, 750, 1000}));
}

TEST_F(LongWorkTest, ACancelledLoadLeavesTheGridAsItWas) {
    LoadFirstTable();
    const std::string other = ScratchFile("other.txt",
                                          "--Key (Value)--\r\n"
                                          "z (1)\r\n");
    const GridState before = StateOf(grid->Table());
    // The view is checked apart from the store, since it could be left showing no rows while the
    // store itself is intact.
    const int viewRows = grid->model()->rowCount();

    const struct Case {
        const char* how;
        std::function<void(ProgressWindow*)> cancel;
    } cases[] = {
        {"cancel button", [](ProgressWindow* w) { w->CancelButton()->click(); }},
        {"Esc", [](ProgressWindow* w) { QTest::keyClick(w, Qt::Key_Escape); }},
        {"closing the window", [](ProgressWindow* w) { w->close(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        // Cancelled as the window shows, before the load can have ended.
        OnShow cancelAtOnce(c.cancel);
        // Closes a message box should one appear, so that a wrong box fails the check below rather
        // than blocking the test.
        ModalHandler noBox([](QWidget* box) { box->close(); }, 300, test::IsMessageBox);
        // The width of 120 differs from the 100 of the first load, so a cancelled load that had
        // still set its width would show in the snapshot. RunCommand stands round the load because
        // a cancelled run ends with an exception.
        RunCommand(&main, [&] { LoadTableInBackground(work, other, 120, grid->Table()); });
        EXPECT_EQ(cancelAtOnce.Shows(), 1);
        EXPECT_FALSE(noBox.Seen()) << "a cancel says nothing";
        EXPECT_EQ(StateOf(grid->Table()), before);
        EXPECT_EQ(grid->model()->rowCount(), viewRows);
        EXPECT_EQ(grid->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Name"));
    }

    // The same load, not cancelled, does replace the table.
    EXPECT_EQ(LoadTableInBackground(work, other, 120, grid->Table())->DataLineCount(), 1);
    EXPECT_EQ(grid->Table().Cell(0, 0), "Key");
    EXPECT_EQ(grid->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Key"));
}

// Errors are thrown while the work runs and must come out of Run on the calling thread, where
// RunCommand turns them into a box. The cases cover an error thrown by hand, a file that cannot be
// opened and a path whose parent folder does not exist.
TEST_F(LongWorkTest, AnErrorInsideTheWorkReachesTheErrorBox) {
    LoadFirstTable();
    const GridState before = StateOf(grid->Table());
    const std::string missing = files.filePath(QStringLiteral("нет.txt")).toStdString();
    const struct Case {
        const char* what;
        std::function<void()> command;
        std::string inMessage;
    } cases[] = {
        {"an error thrown by the work",
         [&] {
             work.Run(Job::Save, [](Progress&) {
                 throw TableFileError("Не удалось записать файл «x»: диск полон", ENOSPC);
             });
         },
         "Не удалось записать файл «x»: диск полон"},
        {"a load of a missing file",
         [&] { LoadTableInBackground(work, missing, 100, grid->Table()); }, missing},
        {"a save into a missing folder",
         [&] { SaveInBackground(work, missing + "/t.txt", grid->Table()); }, missing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SeenMessageBox seen;
        // Armed before the command, because the box is modal and RunCommand does not return until
        // it has been answered.
        ModalHandler box(RecordAndOk(seen), 5000, test::IsMessageBox);
        RunCommand(&main, c.command);
        ASSERT_TRUE(box.Seen());
        EXPECT_EQ(seen.title, QStringLiteral("Таблица"));
        EXPECT_EQ(seen.icon, QMessageBox::Critical);
        // Only a part is looked for: in the file cases `inMessage` is just the path, which the
        // message has to name.
        EXPECT_TRUE(seen.text.contains(QString::fromStdString(c.inMessage)))
            << seen.text.toStdString();
        EXPECT_EQ(StateOf(grid->Table()), before);
    }
}

TEST_F(LongWorkTest, TheMainWindowTakesNoInputWhileWorkRuns) {
    QSignalSpy clicks(button, &QPushButton::clicked);
    button->setFocus();
    const QPoint onButton = button->mapTo(&main, button->rect().center());
    // The input goes to the native window rather than to the button widget. Events sent straight
    // to the widget would skip the window's own event handling and prove nothing about input being
    // held back there.
    const auto clickAndType = [&] {
        QTest::mouseClick(main.windowHandle(), Qt::LeftButton, {}, onButton);
        QTest::keyClick(main.windowHandle(), Qt::Key_Space);
    };

    std::atomic<bool> tried{false};
    WhileShown watch([&](ProgressWindow*) {
        clickAndType();
        tried = true;
        return true;
    });
    work.Run(Job::Sort, [&](Progress&) { WaitUntil([&] { return tried.load(); }); });
    ASSERT_TRUE(tried);
    // Lets the event loop run a little longer, so that input merely postponed until the end of the
    // work would still be counted as clicks.
    QTest::qWait(50);
    EXPECT_EQ(clicks.count(), 0);

    // The same input once the work has ended reaches the button.
    main.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
    clickAndType();
    // One click from the mouse and one from the space key, which reaches the button because it was
    // given the focus at the start.
    EXPECT_EQ(clicks.count(), 2);
}

// The worker sleeps for a set time in place of real work: 150 ms stays under the default threshold
// of 500 ms, and 400 ms is well past a threshold of 100 ms.
TEST_F(LongWorkTest, OnlyWorkLongerThanTheThresholdShowsTheWindow) {
    const struct Case {
        const char* what;
        std::chrono::milliseconds showAfter;
        std::chrono::milliseconds lasts;
        int shows;
    } cases[] = {
        {"instant work, default threshold", LongWork::kDefaultShowAfter, 0ms, 0},
        {"short work, default threshold", LongWork::kDefaultShowAfter, 150ms, 0},
        {"work past a lower threshold", 100ms, 400ms, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        work.SetShowAfter(c.showAfter);
        OnShow watch;
        bool ran = false;
        work.Run(Job::Save, [&](Progress& progress) {
            progress.SetTotal(1);
            std::this_thread::sleep_for(c.lasts);
            progress.SetDone(1);
            ran = true;
        });
        EXPECT_TRUE(ran);
        EXPECT_EQ(watch.Shows(), c.shows);
    }
    // A fresh object is asked, since the threshold of `work` has been changed by the fixture and
    // by the cases.
    EXPECT_EQ(LongWork(&main).ShowAfter(), 500ms);
}

// A second grid, filled directly on this thread, serves as the model answer for the background
// load. The case with one column matters most: the current cell was in column 2, which no longer
// exists, and must end up where the direct fill puts it.
TEST_F(LongWorkTest, ALoadReplacesTheTableAsAnInPlaceLoadWould) {
    const struct Case {
        const char* what;
        std::string content;
    } cases[] = {
        {"more rows and columns", "--A (B, C, D)--\r\nk1 (1, 2, 3, 4)\r\nk2 (5)\r\nk3 ()\r\n"},
        {"fewer columns than the current one", "--Only--\r\nx\r\ny\r\n"},
        {"the title line alone", "--P (Q)--\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LoadFirstTable();
        const std::string path = ScratchFile("next.txt", c.content);
        // What the old load gives: the same grid, filled in place.
        StringGrid expected;
        // The reference starts from the same row count and current cell as the grid under test,
        // since what a fill leaves behind may depend on them.
        expected.SetRowCount(grid->Table().RowCount());
        expected.SetCurrentCell(grid->Table().Col(), grid->Table().Row());
        PutTableIntoGrid(*ReadTableFile(path), expected);
        expected.SetDefaultColWidth(90);

        QSignalSpy resets(grid->model(), &QAbstractItemModel::modelReset);
        const std::optional<LoadedTable> loaded =
            LoadTableInBackground(work, path, 90, grid->Table());
        ASSERT_TRUE(loaded);
        EXPECT_EQ(loaded->DataLineCount(), ReadTableFile(path)->DataLineCount());
        EXPECT_EQ(StateOf(grid->Table()), StateOf(expected));
        // One reset means that the view takes over the new table in a single step and does not
        // follow the load cell by cell.
        EXPECT_EQ(resets.count(), 1);
        // Row 0 of the store holds the column titles, which the view shows as its header, so the
        // model has one row less.
        EXPECT_EQ(grid->model()->rowCount(), expected.RowCount() - 1);
        EXPECT_EQ(grid->model()->columnCount(), expected.ColCount());
        // A default width of 90 gives a section of 91: the view's column is one pixel wider than
        // the store's figure.
        EXPECT_EQ(grid->horizontalHeader()->sectionSize(0), 91);
        EXPECT_EQ(grid->currentIndex(), grid->Model().IndexOfCell(expected.Col(), expected.Row()));
    }
}

// The load reports the encoding and whether the file began with a byte order mark, but does not
// convert the cells. «Киев» takes 4 bytes in Windows-1251 and 8 in UTF-8, and the store must hold
// whichever the file had.
TEST_F(LongWorkTest, ALoadGivesTheEncodingItFound) {
    const struct Case {
        const char* what;
        std::string content;
        TableTextOptions text;
        std::string city;  // as the store keeps it: the file's bytes
    } cases[] = {
        {"Windows-1251",
         "--\xC8\xEC\xFF (\xC3\xEE\xF0\xEE\xE4)--\r\n\xC0\xED\xFF (\xCA\xE8\xE5\xE2)\r\n",
         {TextEncoding::Windows1251, false},
         "\xCA\xE8\xE5\xE2"},
        {"UTF-8", "--Имя (Город)--\r\nАня (Киев)\r\n", {TextEncoding::Utf8, false}, "Киев"},
        {"UTF-8 with its mark",
         "\xEF\xBB\xBF--Имя (Город)--\r\nАня (Киев)\r\n",
         {TextEncoding::Utf8, true},
         "Киев"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<LoadedTable> loaded =
            LoadTableInBackground(work, ScratchFile("encoded.txt", c.content), 100, grid->Table());
        ASSERT_TRUE(loaded);
        EXPECT_EQ(loaded->text, c.text);
        EXPECT_EQ(loaded->DataLineCount(), 1);
        EXPECT_EQ(grid->Table().Cell(1, 1), c.city);
    }
}

// A first line without the surrounding dashes is no title. That is reported by an empty result and
// not by an exception, so the caller has to test the optional before using it.
TEST_F(LongWorkTest, ALoadOfARejectedTitleGivesNothingAndKeepsTheGrid) {
    LoadFirstTable();
    const GridState before = StateOf(grid->Table());
    const std::string path = ScratchFile("notitle.txt", "Name (Age)\r\nAnn (30)\r\n");
    OnShow shows;
    EXPECT_FALSE(LoadTableInBackground(work, path, 100, grid->Table()));
    EXPECT_EQ(shows.Shows(), 1) << "the file is read behind the window";
    EXPECT_EQ(StateOf(grid->Table()), before);
}

TEST_F(LongWorkTest, TheViewSeesNoTableWhileDetached) {
    LoadFirstTable();
    GridModel& model = grid->Model();
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    {
        // Detaching lasts as long as this object. Meanwhile the model reports an empty table, and
        // the store can be changed without a signal reaching the view.
        GridModel::Detached detached(model);
        EXPECT_EQ(model.rowCount(), 0);
        EXPECT_EQ(model.columnCount(), 0);
        EXPECT_FALSE(model.headerData(0, Qt::Horizontal, Qt::DisplayRole).isValid());
        EXPECT_FALSE(grid->currentIndex().isValid());
        grid->Table().SetCell(0, 1, "changed aside");
        EXPECT_EQ(changes.count(), 0) << "the store talks to nobody meanwhile";
    }
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.columnCount(), 3);
    // Model row 0 is store row 1, so this is the cell changed while detached: the view reads the
    // store afresh once it is attached again.
    EXPECT_EQ(model.data(model.index(0, 0), Qt::DisplayRole).toString(),
              QStringLiteral("changed aside"));
    // The view's current cell is set again from the store, which kept (2, 2) all along.
    EXPECT_EQ(grid->currentIndex(), model.IndexOfCell(2, 2));
    // Listening again.
    grid->Table().SetCell(1, 1, "x");
    // The count covers the whole test, so the change made while detached was not announced
    // afterwards as a dataChanged either.
    EXPECT_EQ(changes.count(), 1);
}

TEST_F(LongWorkTest, ASortKeepsTheCurrentCellAndShowsTheSortedTable) {
    LoadFirstTable();
    SortInBackground(work, *grid, 2);  // by city: Kyiv, Oslo, Rome
    const StringGrid& table = grid->Table();
    EXPECT_EQ(table.Cell(0, 1), "Cid");
    EXPECT_EQ(table.Cell(0, 2), "Ann");
    EXPECT_EQ(table.Cell(0, 3), "Bob");
    EXPECT_EQ(table.Col(), 2);
    // The position is kept, not the record: row 2 held Bob before the sort and holds Ann after it.
    EXPECT_EQ(table.Row(), 2);
    GridModel& model = grid->Model();
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.data(model.index(0, 0), Qt::DisplayRole).toString(), QStringLiteral("Cid"));
    EXPECT_EQ(grid->currentIndex(), model.IndexOfCell(2, 2));
}

TEST_F(LongWorkTest, ASaveWritesTheCellsInViewInTheEncodingGiven) {
    LoadFirstTable();
    // Changes Cid's age from 25 in the grid only, so a save that took its text from the loaded
    // file would be found out.
    grid->Table().SetCell(1, 3, "77");
    const std::string path = files.filePath(QStringLiteral("saved.txt")).toStdString();
    // Builds the expected file round Ann's city, the one cell that differs between the cases.
    const auto lines = [](const std::string& city) {
        return "--Name (Age, City)--\r\nAnn (30, " + city +
               ")\r\nBob (41, Rome)\r\nCid (77, Kyiv)\r\n";
    };
    const struct Case {
        const char* what;
        TableTextOptions options;
        std::string city;  // the bytes the cell holds, written as they are
        std::string expected;
    } cases[] = {
        {"Windows-1251, the default", {}, "\xCE\xF1\xEB\xEE", lines("\xCE\xF1\xEB\xEE")},
        {"UTF-8", {TextEncoding::Utf8, false}, "Осло", lines("Осло")},
        {"UTF-8 with its mark", {TextEncoding::Utf8, true}, "Осло", "\xEF\xBB\xBF" + lines("Осло")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        grid->Table().SetCell(2, 1, c.city);
        OnShow shows;
        // The cases write to the same path, so each save also has to replace the previous contents
        // completely.
        SaveInBackground(work, path, grid->Table(), c.options);
        EXPECT_EQ(test::ReadFile(path), c.expected);
        EXPECT_EQ(shows.Shows(), 1);
    }
}

// A save in UTF-8 of a Windows-1251 table: one piece of work, one progress
// window; the grid is only read, the recoded table is laid out as it is.
TEST_F(LongWorkTest, ARecodedSaveWritesTheRecodedTableAndLeavesTheGrid) {
    LoadFirstTable();
    grid->Table().SetCell(2, 1, "\xCE\xF1\xEB\xEE");  // «Осло»
    const std::string path = files.filePath(QStringLiteral("saved.txt")).toStdString();
    // Filled by the save with the converted table. It is compared in full below, including the
    // current cell and the default width.
    StringGrid recoded;
    OnShow shows;
    SaveRecodedInBackground(work, path, grid->Table(), Utf8OfCp1251Bytes(), recoded,
                            {TextEncoding::Utf8, false});
    EXPECT_EQ(test::ReadFile(path),
              "--Name (Age, City)--\r\nAnn (30, Осло)\r\nBob (41, Rome)\r\nCid (25, Kyiv)\r\n");
    EXPECT_EQ(shows.Shows(), 1);
    EXPECT_EQ(grid->Table().Cell(2, 1), "\xCE\xF1\xEB\xEE");
    GridState expected = StateOf(grid->Table());
    // Index 10 is row 1, column 2 in the snapshot's rows of 8 cells, the only cell whose bytes
    // change; the other texts are plain ASCII and read the same in both encodings.
    expected.cells[1 * 8 + 2] = "Осло";
    EXPECT_EQ(StateOf(recoded), expected);
}

TEST_F(LongWorkTest, ASaveOfATextLargerThanItsBufferWritesItWhole) {
    // Several megabytes: the text goes out in more than one buffer.
    constexpr int kRows = 160'000;
    StringGrid& table = grid->Table();
    table.SetColCount(3);
    // One row more than the data, for the titles in row 0.
    table.SetRowCount(kRows + 1);
    table.SetCell(0, 0, "Key");
    table.SetCell(1, 0, "Value");
    table.SetCell(2, 0, "Note");
    for (int r = 1; r <= kRows; ++r) {
        table.SetCell(0, r, "k" + std::to_string(r));
        table.SetCell(1, r, std::to_string(r * 7919LL));
        table.SetCell(2, r, "a note long enough to fill the line " + std::to_string(r));
    }
    const std::string expected = BuildTableText(table, {TextEncoding::Utf8, true});
    // Guards the premise of the test. A line takes about 65 bytes, so 160,000 of them give some 10
    // million, above the 8,388,608 asked for here.
    ASSERT_GT(expected.size(), std::size_t{8} << 20);
    const std::string path = files.filePath(QStringLiteral("large.txt")).toStdString();
    SaveInBackground(work, path, table, {TextEncoding::Utf8, true});
    const std::string written = test::ReadFile(path);
    EXPECT_EQ(written.size(), expected.size());
    // Compared as a plain condition, so a failure does not print megabytes of text.
    EXPECT_TRUE(written == expected);
}

// The window's Open, sort and Save, run through its long work: with the
// window shown for any work, each shows it once, saying what it does, and ends
// exactly as with the default threshold, where such small work shows nothing.
class WindowLongWork : public test::TableFileTest {
protected:
    // What a command left behind.
    struct Outcome {
        std::vector<std::string> cells;  // the grid, row by row
        int col, row, formWidth, formHeight;
        std::size_t sortItems;
        bool unsaved;
        std::string file;   // the table's file
        QStringList shown;  // the progress windows' texts, in order
        bool operator==(const Outcome&) const = default;
    };
    enum class Command { Open, Sort, Save };

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(test::TableFileTest::SetUp());
        // Each run closes its own main window; without this, closing the last one could make the
        // application quit while more runs are to come.
        QApplication::setQuitOnLastWindowClosed(false);
    }

    // Starts the window on a UTF-8 table remembered in the settings, runs
    // `command` with the progress window shown after `showAfter`, and tells
    // what came of it.
    Outcome RunOnFreshWindow(Command command, std::chrono::milliseconds showAfter) {
        const std::string other = files.filePath("other.txt").toStdString();
        test::WriteFile(other, "--Key (Value)--\r\nb (2)\r\na (1)\r\n");
        StartWith(
            "--Имя (Возраст, Город)--\r\nЯна (30, Осло)\r\nБорис (4, Рим)\r\nАня (25, Киев)\r\n");
        // A fatal assertion inside StartWith leaves only that function, so the failure is checked
        // here before `form` is used.
        if (HasFatalFailure()) {
            return {};
        }
        form->Work().SetShowAfter(showAfter);
        Outcome out{};
        {
            // Lives only in this block, so it records the windows of the command itself and not of
            // the start or of the clean-up.
            OnShow shows([&](ProgressWindow* window) { out.shown << window->Text()->text(); });
            switch (command) {
                case Command::Open: {
                    // Must be set up before the trigger and stay alive through it, as the file
                    // dialog opens and is answered inside that call.
                    auto answer = test::AnswerFileDialog(other);
                    form->N8->trigger();
                    break;
                }
                case Command::Sort:
                    // By the city: Киев, Осло, Рим.
                    form->SortItems.at(2)->trigger();
                    break;
                case Command::Save:
                    // Turns Борис's 4 into 41, so that the save has a change to write.
                    form->StringGrid1->Table().SetCell(1, 2, "41");
                    form->N12->trigger();
                    break;
            }
        }
        const StringGrid& cellsShown = form->StringGrid1->Table();
        for (int r = 0; r < cellsShown.RowCount(); ++r) {
            for (int c = 0; c < cellsShown.ColCount(); ++c) {
                out.cells.emplace_back(cellsShown.Cell(c, r));
            }
        }
        out.col = cellsShown.Col();
        out.row = cellsShown.Row();
        out.formWidth = form->OuterWidth();
        out.formHeight = form->OuterHeight();
        out.sortItems = form->SortItems.size();
        out.unsaved = form->Document().HasUnsavedChanges();
        // Open leaves the window on the other file; the sort and the save stay with the table it
        // started on.
        out.file = test::ReadFile(command == Command::Open ? other : table);
        // Comes last, because `cellsShown` refers into the form. Destroying the window here lets
        // the next run start from a new one.
        form.reset();
        return out;
    }
};

TEST_F(WindowLongWork, OpenSortAndSaveShowTheWindowAndEndAsWithoutIt) {
    const struct Case {
        const char* what;
        Command command;
        const char* text;
    } cases[] = {
        {"Open", Command::Open, "Загрузка таблицы…"},
        {"sort", Command::Sort, "Сортировка…"},
        {"Save", Command::Save, "Сохранение…"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome unseen = RunOnFreshWindow(c.command, LongWork::kDefaultShowAfter);
        EXPECT_TRUE(unseen.shown.isEmpty()) << "small work shows nothing";
        Outcome seen = RunOnFreshWindow(c.command, 0ms);
        EXPECT_EQ(seen.shown, QStringList{QString::fromUtf8(c.text)});
        // The texts are meant to differ between the two runs, so they are emptied before the rest
        // is compared.
        seen.shown.clear();
        EXPECT_EQ(seen, unseen);
    }
}

TEST_F(WindowLongWork, EachCommandDoesItsWork) {
    const Outcome opened = RunOnFreshWindow(Command::Open, 0ms);
    EXPECT_EQ(opened.cells, (std::vector<std::string>{"Key", "Value", "b", "2", "a", "1"}));
    // One sort item for each column of the opened table, down from the three columns of the table
    // before it.
    EXPECT_EQ(opened.sortItems, 2u);
    EXPECT_FALSE(opened.unsaved);

    const Outcome sorted = RunOnFreshWindow(Command::Sort, 0ms);
    // The cells lie row by row with three columns, so indexes 3, 6 and 9 are the names in rows 1
    // to 3, here in the order of their cities Киев, Осло, Рим.
    EXPECT_EQ(sorted.cells[3], "Аня");
    EXPECT_EQ(sorted.cells[6], "Яна");
    EXPECT_EQ(sorted.cells[9], "Борис");
    EXPECT_TRUE(sorted.unsaved) << "the rows moved";

    // Written back in the encoding it was read in.
    const Outcome saved = RunOnFreshWindow(Command::Save, 0ms);
    EXPECT_EQ(
        saved.file,
        "--Имя (Возраст, Город)--\r\nЯна (30, Осло)\r\nБорис (41, Рим)\r\nАня (25, Киев)\r\n");
    EXPECT_FALSE(saved.unsaved);
}

}  // namespace
