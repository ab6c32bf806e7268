#include "table/format/TableFormat.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <span>
#include <system_error>

#include "symbols/mervsym.h"
#include "table/format/LineValues.h"

namespace tablitsa {

namespace {

// A per-thread copy of the line being parsed, NUL-terminated for the library
// and reused, so a line costs no allocation beyond its values.
struct Scratch {
    std::string text;

    // A huge line's buffer is not kept for the lines after it.
    void Shrink() {
        constexpr std::size_t kKeep = 1 << 20;
        if (text.capacity() > kKeep) {
            std::string().swap(text);
        }
    }
};
thread_local Scratch scratch;

// Every space ends a value; what follows the last one is the last value.
void SplitAtSpaces(std::string_view text, std::vector<std::string_view>& values) {
    values.clear();
    std::size_t begin = 0;
    FindValueEnds<false>(
        text, [](std::size_t) {},
        [&](std::size_t end) {
            values.push_back(text.substr(begin, end - begin));
            begin = end + 1;
        });
    values.push_back(text.substr(begin));
}

}  // namespace

std::vector<std::string> TitleNames::Strings() const {
    std::vector<std::string> names;
    names.reserve(size());
    for (std::size_t i = 0; i < size(); ++i) {
        names.emplace_back((*this)[i]);
    }
    return names;
}

std::optional<TitleNames> ParseTitleNames(std::string_view line) {
    TitleNames title;
    // One copy of the line, NUL-terminated for the library; the result of its
    // last call is copied back over it, never longer than the line.
    title.text_.resize(line.size() + 1);
    char* const data = title.text_.data();
    if (!line.empty()) {
        std::memcpy(data, line.data(), line.size());
    }
    data[line.size()] = '\0';
    const std::string_view removed = RemoveSeparators(data);
    std::memcpy(data, removed.data(), removed.size() + 1);
    const std::string_view text(data, removed.size());
    // "--" and "---" pass: the two pairs may overlap.
    if (!text.starts_with("--") || !text.ends_with("--")) {
        return std::nullopt;
    }
    const std::int32_t spaces = countSymbols(data, " ");
    auto& cells = title.cells_;
    cells.reserve(static_cast<std::size_t>(spaces) + 1);
    const auto add = [&](std::size_t pos, std::size_t end) {
        cells.push_back(end == pos ? TitleNames::kEmptyNameCell : text.substr(pos, end - pos));
    };
    // The first name starts after the leading "--"; each space ends a name.
    std::size_t pos = 2;
    for (std::int32_t i = 0; i < spaces; ++i) {
        std::size_t space = text.find(' ', pos);
        if (space == std::string_view::npos) {
            space = text.size();
        }
        add(pos, space);
        pos = std::min(space + 1, text.size());
    }
    // The last name runs up to the first hyphen of what is left, which always
    // ends in "--". With no space at all this is the text between the leading
    // "--" and the next hyphen: "--Key--" gives "Key", "--", "---" and "----"
    // give an empty name.
    const std::size_t hyphen = text.find('-', pos);
    add(pos, hyphen == std::string_view::npos ? text.size() : hyphen);
    return title;
}

std::optional<std::vector<std::string>> ParseTitleLine(std::string_view line) {
    std::optional<TitleNames> names = ParseTitleNames(line);
    if (!names) {
        return std::nullopt;
    }
    return names->Strings();
}

void ParseDataLineViews(std::string_view line, std::vector<std::string_view>& values,
                        TextEncoding encoding) {
    std::string& text = scratch.text;
    text.assign(line);
    // A written line ends in ")": with an odd length that ")" gives way to a
    // space, which adds one empty value after the last.
    if (text.size() % 2 == 1) {
        text.resize(text.size() - LastCharacterSize(text, encoding));
        text += " )";
    }
    const std::string_view rest = RemoveSeparators(text.c_str());
    scratch.Shrink();
    SplitAtSpaces(rest, values);
}

std::vector<std::string> ParseDataLine(std::string_view line, TextEncoding encoding) {
    thread_local std::vector<std::string_view> views;
    ParseDataLineViews(line, views, encoding);
    std::vector<std::string> values(views.begin(), views.end());
    if (views.capacity() > 4096) {
        std::vector<std::string_view>().swap(views);
    }
    return values;
}

}  // namespace tablitsa
