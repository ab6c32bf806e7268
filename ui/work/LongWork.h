#pragma once

#include <QDialog>

#include <chrono>
#include <functional>
#include <utility>

#include "table/store/Progress.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace tablitsa {

// The kinds of long work, each with its own text. A load, a search, the
// finding of replacements, a copy and the commands that write cells or insert
// and delete rows or columns may be cancelled, and any work while it waits
// for its file (Progress::BeginWait).
enum class Job { Load, Sort, Save, Replay, Journal, Find, Replace, Copy, Cells, Rows, Columns };
QString JobText(Job job);
bool JobCancellable(Job job);
// Whether a cancel ends the work's result whatever the work did (a load, a
// search, a copy: nothing made is kept), rather than only when the work
// stopped for it (a change to the table, which is either made whole or left
// undone).
bool JobDropsResultOnCancel(Job job);
// What the window says while the work waits for its file.
QString WaitText();

// The small window shown while long work runs: what is happening, a bar
// that follows the work's progress and, for work that may stop early or
// while the work waits for its file, a cancel button. Closing it or pressing
// Esc counts as the cancel button where there is one and does nothing
// otherwise.
class ProgressWindow : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 320;
    // The bar's range: fine enough to move at every thousandth of the work.
    static constexpr int kBarSteps = 1000;

    // `progress` must outlive the window.
    ProgressWindow(QWidget* parent, Job job, Progress& progress);

    QLabel* Text() const { return text_; }
    QProgressBar* Bar() const { return bar_; }
    // Null for work that cannot be cancelled and has not waited for its file;
    // hidden once such work goes on.
    QPushButton* CancelButton() const { return cancel_; }

    // Shows the progress as it is now.
    void Refresh();

public slots:
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void Cancel();
    void AddCancelButton();
    // Says whether the work waits for its file, and offers the cancel then.
    void ShowWaiting(bool waiting);

    Progress& progress_;
    Job job_;
    bool waitShown_ = false;
    QLabel* text_;
    QProgressBar* bar_;
    QPushButton* cancel_ = nullptr;
};

// Runs one piece of work on a worker thread while the UI thread waits for it
// with its event loop alive: painting and the window system go on, user input
// does not. Work that takes longer than the threshold gets a ProgressWindow.
// The owner window takes no input until the work ends; a request to close it
// reaches it as ever.
// Whatever the work touches must be kept from the UI thread meanwhile.
class LongWork {
public:
    static constexpr std::chrono::milliseconds kDefaultShowAfter{500};

    // `owner` is the window the progress window belongs to.
    explicit LongWork(QWidget* owner);

    std::chrono::milliseconds ShowAfter() const { return showAfter_; }
    // How long work runs before the window shows. At 0 it shows for any work,
    // however short (tests use that).
    void SetShowAfter(std::chrono::milliseconds delay) { showAfter_ = delay; }

    // Runs `work` on a worker thread and returns once it has ended. The work
    // reports its progress, and checks for a cancel, through the Progress it
    // is given. Throws what the work threw, on this thread. For the jobs
    // JobDropsResultOnCancel names, throws SilentAbort when the user
    // cancelled, whether or not the work had finished by then: the caller
    // then keeps nothing of what the work made; so too for any job when the
    // user cancelled its wait for its file. Throws
    // std::logic_error when called while another run waits.
    void Run(Job job, const std::function<void(Progress&)>& work);

    // For tests: runs on the worker before each piece of work, so that a test
    // can hold the work until the UI thread has done something meanwhile.
    void SetWorkerStartForTests(std::function<void()> hook) { workerStart_ = std::move(hook); }

private:
    QWidget* owner_;
    std::chrono::milliseconds showAfter_ = kDefaultShowAfter;
    bool running_ = false;
    std::function<void()> workerStart_;
};

}  // namespace tablitsa
