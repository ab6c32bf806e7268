#include "ui/work/LongWork.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "ui/work/CommandBoundary.h"

namespace tablitsa {

namespace {

// Work that ends within this wait is waited for without running the event
// loop: too short for anyone to notice, and the view never sees a half-way
// state for a moment.
constexpr std::chrono::milliseconds kQuietWait{50};
// How often the shown window reads the progress.
constexpr std::chrono::milliseconds kRefreshEvery{50};

// What the worker hands back to the waiting thread.
struct WorkerEnd {
    std::mutex mutex;
    std::condition_variable signal;
    bool finished = false;
    std::exception_ptr error;

    bool Finished() {
        std::lock_guard lock(mutex);
        return finished;
    }
};

// Keeps the user's input from the owner window while work runs: keys, clicks,
// the wheel, menus and shortcuts are dropped, the rest (painting, a close
// request) goes on. A modal window would do the first, but the window system's
// close request for a window a modal one blocks is dropped too.
class InputHold : public QObject {
public:
    explicit InputHold(QWidget* owner) : owner_(owner) { qApp->installEventFilter(this); }
    ~InputHold() override { qApp->removeEventFilter(this); }
    InputHold(const InputHold&) = delete;
    InputHold& operator=(const InputHold&) = delete;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (owner_ == nullptr || !watched->isWidgetType() ||
            static_cast<QWidget*>(watched)->window() != owner_) {
            return false;
        }
        switch (event->type()) {
            case QEvent::ShortcutOverride:
                // Claimed here, the shortcut does not run; the key is then
                // dropped as a key press.
                event->accept();
                return true;
            case QEvent::KeyPress:
            case QEvent::KeyRelease:
            case QEvent::Shortcut:
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
            case QEvent::Wheel:
            case QEvent::ContextMenu:
            case QEvent::TouchBegin:
            case QEvent::TouchUpdate:
            case QEvent::TouchEnd:
            case QEvent::DragEnter:
            case QEvent::DragMove:
            case QEvent::Drop:
                return true;
            default:
                return false;
        }
    }

private:
    QPointer<QWidget> owner_;
};

}  // namespace

QString JobText(Job job) {
    switch (job) {
        case Job::Load:
            return QStringLiteral("Загрузка таблицы…");
        case Job::Sort:
            return QStringLiteral("Сортировка…");
        case Job::Save:
            return QStringLiteral("Сохранение…");
        case Job::Replay:
            return QStringLiteral("Восстановление изменений…");
        case Job::Journal:
            return QStringLiteral("Запись журнала восстановления…");
        case Job::Find:
            return QStringLiteral("Поиск…");
        case Job::Replace:
            return QStringLiteral("Замена…");
        case Job::Copy:
            return QStringLiteral("Копирование…");
        case Job::Cells:
            return QStringLiteral("Запись ячеек…");
        case Job::Rows:
            return QStringLiteral("Изменение строк…");
        case Job::Columns:
            return QStringLiteral("Изменение столбцов…");
    }
    return {};
}

bool JobCancellable(Job job) {
    return job == Job::Load || job == Job::Find || job == Job::Replace || job == Job::Copy ||
           job == Job::Cells || job == Job::Rows || job == Job::Columns;
}

bool JobDropsResultOnCancel(Job job) {
    return job == Job::Load || job == Job::Copy || job == Job::Find || job == Job::Replace;
}

QString WaitText() {
    return QStringLiteral("Файл занят другим окном или программой: ожидание…");
}

ProgressWindow::ProgressWindow(QWidget* parent, Job job, Progress& progress)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      progress_(progress),
      job_(job) {
    setWindowTitle(QApplication::applicationDisplayName());
    if (parent != nullptr) {
        setFont(parent->font());  // a window of its own does not inherit it
    }
    setFixedWidth(kWidth);

    auto* layout = new QVBoxLayout(this);
    text_ = new QLabel(JobText(job), this);
    text_->setWordWrap(true);
    layout->addWidget(text_);
    bar_ = new QProgressBar(this);
    bar_->setTextVisible(false);
    layout->addWidget(bar_);
    if (JobCancellable(job)) {
        AddCancelButton();
    }
    Refresh();
}

void ProgressWindow::AddCancelButton() {
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    cancel_ = new QPushButton(QStringLiteral("Отмена"), this);
    cancel_->setAutoDefault(false);
    connect(cancel_, &QPushButton::clicked, this, &ProgressWindow::Cancel);
    buttons->addWidget(cancel_);
    static_cast<QVBoxLayout*>(layout())->addLayout(buttons);
}

void ProgressWindow::ShowWaiting(bool waiting) {
    if (waiting == waitShown_) {
        return;
    }
    waitShown_ = waiting;
    text_->setText(waiting ? WaitText() : JobText(job_));
    if (JobCancellable(job_)) {
        return;
    }
    // Work that may not stop may stop while it has done nothing yet.
    if (waiting && cancel_ == nullptr) {
        AddCancelButton();
    }
    if (cancel_ != nullptr) {
        cancel_->setVisible(waiting);
    }
}

void ProgressWindow::Refresh() {
    ShowWaiting(progress_.Waiting());
    const std::uint64_t total = progress_.Total();
    if (total == 0) {
        bar_->setRange(0, 0);  // how much is left is not known yet
        return;
    }
    const std::uint64_t done = std::min(progress_.Done(), total);
    bar_->setRange(0, kBarSteps);
    bar_->setValue(
        static_cast<int>(static_cast<double>(done) / static_cast<double>(total) * kBarSteps));
}

void ProgressWindow::Cancel() {
    if (JobCancellable(job_)) {
        progress_.RequestCancel();
        progress_.CancelWait();
    } else if (!progress_.CancelWait()) {
        return;  // past its wait, the work goes on to its end
    }
    if (cancel_ != nullptr) {
        cancel_->setEnabled(false);
    }
}

void ProgressWindow::reject() {
    // The window goes when the work ends, never before.
    Cancel();
}

void ProgressWindow::closeEvent(QCloseEvent* event) {
    Cancel();
    event->ignore();
}

LongWork::LongWork(QWidget* owner) : owner_(owner) {}

void LongWork::Run(Job job, const std::function<void(Progress&)>& work) {
    if (running_) {
        throw std::logic_error("Долгая работа уже идёт");
    }
    running_ = true;
    const auto notRunning = qScopeGuard([this] { running_ = false; });
    const auto start = std::chrono::steady_clock::now();

    const InputHold hold(owner_);
    Progress progress;
    WorkerEnd end;
    QEventLoop loop;
    std::thread worker([&] {
        try {
            if (workerStart_) {
                workerStart_();
            }
            work(progress);
        } catch (...) {
            end.error = std::current_exception();
        }
        {
            std::lock_guard lock(end.mutex);
            end.finished = true;
        }
        end.signal.notify_all();
        // By name: no object of ours is made on this thread and freed on the
        // other, where only Qt's own locks would order the two.
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });
    // Whatever happens here, the worker must be gone before what it uses.
    const auto joined = qScopeGuard([&] {
        if (worker.joinable()) {
            progress.RequestCancel();
            worker.join();
        }
    });

    {
        std::unique_lock lock(end.mutex);
        end.signal.wait_for(lock, std::min(showAfter_, kQuietWait), [&] { return end.finished; });
    }
    const auto sinceStart = std::chrono::steady_clock::now() - start;
    if (!end.Finished() && sinceStart < showAfter_) {
        // Painting goes on; keys and clicks wait for the work to end.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(showAfter_ - sinceStart);
        QTimer::singleShot(left, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    // With no delay the window shows for any work, however short.
    if (showAfter_ <= std::chrono::milliseconds::zero() || !end.Finished()) {
        ProgressWindow window(owner_, job, progress);
        QTimer refresh;
        QObject::connect(&refresh, &QTimer::timeout, &window, &ProgressWindow::Refresh);
        refresh.start(kRefreshEvery);
        window.show();
        while (!end.Finished()) {
            loop.exec();
        }
        refresh.stop();
        window.Refresh();
        window.hide();
    }
    worker.join();

    if ((JobDropsResultOnCancel(job) && progress.CancelRequested()) || progress.WaitCancelled()) {
        throw SilentAbort();
    }
    if (end.error) {
        std::rethrow_exception(end.error);
    }
}

}  // namespace tablitsa
