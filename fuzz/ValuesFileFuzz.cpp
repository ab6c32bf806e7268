// Any bytes as a key's values file. In memory: what the parser keeps is
// written back in a form that parses cleanly to the same values, and every
// value's own line reads back as that value. Through the settings store, on a
// hive of its own: the three values the program reads give the value or a
// SettingsError, nothing else, and a write afterwards leaves a clean file that
// keeps every other value.

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "settings/Registry.h"
#include "settings/ValuesFile.h"

namespace {

namespace fs = std::filesystem;
using tablitsa::RegValue;
using tablitsa::SettingsError;
using tablitsa::ValuesText;

constexpr const char* kKey = "SOFTWARE\\Mervex";

// A hive in memory where there is a tmpfs: the store flushes every write.
const fs::path& Hive() {
    static const fs::path hive = [] {
        const fs::path base = fs::is_directory("/dev/shm") ? "/dev/shm" : fs::temp_directory_path();
        std::string pattern = (base / "tablitsa-fuzz-hive-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        fs::create_directories(fs::path(pattern) / "HKEY_LOCAL_MACHINE" / "SOFTWARE" / "Mervex");
        static const std::string removeAtExit = pattern;
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(removeAtExit, ignored);
        });
        return fs::path(pattern);
    }();
    return hive;
}

void Store(const fs::path& file, std::string_view bytes) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    FUZZ_REQUIRE(fd >= 0);
    FUZZ_REQUIRE(::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

template <typename Read>
auto Attempt(Read read) -> std::optional<decltype(read())> {
    try {
        return read();
    } catch (const SettingsError&) {
        return std::nullopt;
    }
}

void CheckInMemory(const ValuesText& text) {
    const ValuesText again = tablitsa::ParseValues(tablitsa::FormatValues(text));
    FUZZ_REQUIRE(again.firstDamagedLine == 0);
    FUZZ_REQUIRE(again.lines.size() == text.lines.size());
    for (std::size_t i = 0; i < text.lines.size(); ++i) {
        FUZZ_REQUIRE(again.lines[i].value == text.lines[i].value);
        if (text.lines[i].value) {
            const ValuesText one =
                tablitsa::ParseValues(tablitsa::FormatValueLine(*text.lines[i].value));
            FUZZ_REQUIRE(one.firstDamagedLine == 0 && one.lines.size() == 1);
            FUZZ_REQUIRE(one.lines[0].value == text.lines[i].value);
        }
    }
}

// What the store must give for the file's values.
std::optional<std::string> ExpectedString(const ValuesText& text, std::string_view name) {
    const RegValue* v = text.Find(name);
    if (v == nullptr || v->data.empty()) {
        return std::string();
    }
    if (v->type != tablitsa::kRegSz && v->type != tablitsa::kRegExpandSz) {
        return std::nullopt;
    }
    return v->data.substr(0, v->data.find('\0'));
}

std::optional<std::int32_t> ExpectedInteger(const ValuesText& text, std::string_view name) {
    const RegValue* v = text.Find(name);
    if (v == nullptr || v->type != tablitsa::kRegDword || v->data.size() != 4) {
        return std::nullopt;
    }
    std::uint32_t n = 0;
    for (int i = 3; i >= 0; --i) {
        n = (n << 8) | static_cast<unsigned char>(v->data[static_cast<std::size_t>(i)]);
    }
    return static_cast<std::int32_t>(n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const ValuesText text = tablitsa::ParseValues(bytes);
    CheckInMemory(text);

    const fs::path values = Hive() / "HKEY_LOCAL_MACHINE" / "SOFTWARE" / "Mervex" / "values.reg";
    Store(values, bytes);
    tablitsa::Registry store(Hive());
    FUZZ_REQUIRE(store.OpenKey(kKey, false));
    const auto path = Attempt([&] { return store.ReadString("BaseFilePath"); });
    const auto rows = Attempt([&] { return store.ReadInteger("countRows"); });
    const auto cols = Attempt([&] { return store.ReadInteger("countColumns"); });
    if (text.firstDamagedLine != 0) {
        FUZZ_REQUIRE(!path && !rows && !cols);
    } else {
        FUZZ_REQUIRE(path == ExpectedString(text, "BaseFilePath"));
        FUZZ_REQUIRE(rows == ExpectedInteger(text, "countRows"));
        FUZZ_REQUIRE(cols == ExpectedInteger(text, "countColumns"));
    }

    // A write keeps what it does not change and leaves a file that reads.
    store.WriteInteger("countRows", 7);
    FUZZ_REQUIRE(store.ReadInteger("countRows") == 7);
    FUZZ_REQUIRE(Attempt([&] { return store.ReadString("BaseFilePath"); }) ==
                 ExpectedString(text, "BaseFilePath"));
    FUZZ_REQUIRE(Attempt([&] { return store.ReadInteger("countColumns"); }) ==
                 ExpectedInteger(text, "countColumns"));
    return 0;
}
