#include "mervsym.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Two buffers per thread, so that a result passed back in as the next text
// is read from one while the other is written.
struct Buffer {
    char* data = nullptr;
    std::size_t capacity = 0;

    bool Holds(const char* p) const {
        const auto at = reinterpret_cast<std::uintptr_t>(p);
        const auto begin = reinterpret_cast<std::uintptr_t>(data);
        return data != nullptr && at >= begin && at - begin < capacity;
    }
    bool Reserve(std::size_t size) {
        if (size <= capacity) {
            return true;
        }
        std::size_t grown = capacity < 64 ? 64 : capacity;
        while (grown < size) {
            grown *= 2;
        }
        // The old content is not needed: no realloc, so nothing is copied.
        char* fresh = static_cast<char*>(std::malloc(grown));
        if (fresh == nullptr) {
            return false;
        }
        std::free(data);
        data = fresh;
        capacity = grown;
        return true;
    }
};

struct Buffers {
    Buffer slot[2];
    int last = 1;
    ~Buffers() {
        std::free(slot[0].data);
        std::free(slot[1].data);
    }
};

thread_local Buffers tls;

}  // namespace

extern "C" const char* delSymbols(const char* text, const char* symbol) {
    Buffers& b = tls;
    int target = 1 - b.last;
    if (text != nullptr && b.slot[target].Holds(text)) {
        target = b.last;
    }
    Buffer& out = b.slot[target];
    const std::size_t len = text == nullptr ? 0 : std::strlen(text);
    if (!out.Reserve(len + 1)) {
        return nullptr;
    }
    b.last = target;
    const char sym = symbol == nullptr ? '\0' : symbol[0];
    if (sym == '\0') {
        if (len != 0) {
            std::memcpy(out.data, text, len);
        }
        out.data[len] = '\0';
        return out.data;
    }
    const char* from = text;
    const char* const end = text + len;
    char* to = out.data;
    while (from < end) {
        const void* hit = std::memchr(from, sym, static_cast<std::size_t>(end - from));
        if (hit == nullptr) {
            std::memcpy(to, from, static_cast<std::size_t>(end - from));
            to += end - from;
            break;
        }
        const char* stop = static_cast<const char*>(hit);
        std::memcpy(to, from, static_cast<std::size_t>(stop - from));
        to += stop - from;
        from = stop + 1;
    }
    *to = '\0';
    return out.data;
}

extern "C" int32_t countSymbols(const char* text, const char* symbol) {
    if (text == nullptr || symbol == nullptr || symbol[0] == '\0') {
        return 0;
    }
    const char sym = symbol[0];
    const char* p = text;
    const char* const end = text + std::strlen(text);
    int32_t count = 0;
    while (p < end) {
        const void* hit = std::memchr(p, sym, static_cast<std::size_t>(end - p));
        if (hit == nullptr) {
            break;
        }
        if (count == INT32_MAX) {
            break;
        }
        ++count;
        p = static_cast<const char*>(hit) + 1;
    }
    return count;
}
