#pragma once

#include <algorithm>
#include <limits>

namespace tablitsa {

// A pixel amount computed as the commands state it, kept inside 32 bits.
inline int Pixels(long long amount) {
    return static_cast<int>(std::clamp<long long>(amount, std::numeric_limits<int>::min(),
                                                  std::numeric_limits<int>::max()));
}

}  // namespace tablitsa
