#pragma once

// Timing helpers of the benchmarks that drive the window.

#include <QApplication>

#include <algorithm>
#include <chrono>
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

}  // namespace tablitsa::bench
