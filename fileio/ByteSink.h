#pragma once

#include <functional>
#include <string_view>

namespace tablitsa {

// Where a file's content goes while it is written, piece by piece, so that no
// writer needs the whole content in memory at once.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    // Appends `bytes`. Throws SystemError when they cannot be written, or when
    // they would go past the size the writer was promised.
    virtual void Write(std::string_view bytes) = 0;
};

// Gives a file's content to a sink, exactly as many bytes as its writer was
// told, in pieces of any size. May throw; the writer then fails as a whole.
using ContentProducer = std::function<void(ByteSink&)>;

}  // namespace tablitsa
