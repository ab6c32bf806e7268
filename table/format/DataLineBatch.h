#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "table/format/EncodingDetect.h"

namespace tablitsa {

// Parses data lines many at a time, each to exactly the values
// ParseDataLineViews gives it: the lines of a batch are joined, so the
// library removes their separators in one call per separator, not three
// calls a line. One object per thread; reuse it, its buffers are kept.
class DataLineBatch {
public:
    // Parses lines from the front of `lines`, at least one when there are
    // any, as many as fit a few kilobytes; returns how many. A line
    // holding a line feed or a NUL is parsed alone, in a batch of one. The
    // values stay valid until this thread's next parse or call of the
    // library.
    std::size_t Parse(std::span<const std::string_view> lines, TextEncoding encoding);

    // The values of line i (below the count Parse returned) of the last
    // batch. Always at least one.
    std::span<const std::string_view> Values(std::size_t i) const {
        const std::size_t begin = i == 0 ? 0 : ends_[i - 1];
        return std::span<const std::string_view>(values_).subspan(begin, ends_[i] - begin);
    }

private:
    std::string joined_;  // the batch's lines, each after its odd-length step, LF between
    std::vector<std::string_view> values_;  // every line's, one after another
    std::vector<std::size_t> ends_;         // line i's values end before values_[ends_[i]]
};

}  // namespace tablitsa
