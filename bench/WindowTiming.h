#pragma once

// Helpers of the benchmarks that drive the window: timing, and a folder of
// their own.

#include <QApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace tablitsa::bench {

using Clock = std::chrono::steady_clock;

inline double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

inline double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Lets the window finish what a step posted (layout, then paint).
inline void Settle() {
    QApplication::processEvents();
    QApplication::processEvents();
}

// A temporary folder for the settings hive, the tables and the recovery
// journals (XDG_STATE_HOME points into it), so that a run never touches the
// machine's or the user's.
class WindowScratch {
public:
    WindowScratch() {
        if (folder_.isValid()) {
            setenv("XDG_STATE_HOME",
                   folder_.filePath(QStringLiteral("state")).toLocal8Bit().constData(), 1);
        }
    }
    bool Valid() const { return folder_.isValid(); }
    // The path of `name` in the folder.
    std::string Path(const char* name) const {
        return folder_.filePath(QString::fromUtf8(name)).toStdString();
    }

private:
    QTemporaryDir folder_;
};

}  // namespace tablitsa::bench
