#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "table/format/EncodingDetect.h"

namespace tablitsa {

class Progress;
class StringGrid;

// A text to look for in cells of one encoding. Without matchCase, the upper
// and lower case of a Latin or Cyrillic letter are the same letter: «Ё»
// matches «ё» but not «е». The letters so folded are A-Z, in UTF-8 also the
// Latin-1 letters À to Þ, and the Cyrillic letters Windows-1251 holds (А-Я,
// Ё, Ђ, Ѓ, Є, Ѕ, І, Ї, Ј, Љ, Њ, Ћ, Ќ, Ў, Џ, Ґ; in UTF-8 also Ѐ and Ѝ). A
// letter folds to one of the same number of bytes, so a match is as long as
// the needle.
class TextMatcher {
public:
    static constexpr std::size_t npos = std::string_view::npos;

    TextMatcher(std::string_view needle, TextEncoding encoding, bool matchCase);

    bool Empty() const { return needle_.empty(); }
    // Bytes of every match.
    std::size_t Length() const { return needle_.size(); }
    // Where the first match in `text` at or after `from` begins; npos when
    // there is none. An empty needle matches nowhere.
    std::size_t Find(std::string_view text, std::size_t from = 0) const;
    bool In(std::string_view text) const { return Find(text) != npos; }
    // `text` with each match, from the left and none overlapping, replaced
    // by `with`, into `out`; gives how many matches it replaced (none: `out`
    // is left as it was).
    std::size_t Replace(std::string_view text, std::string_view with, std::string& out) const;

private:
    // Whether the needle matches `text` at `at` (enough bytes left).
    bool MatchesAt(const unsigned char* text, std::size_t at) const;

    TextEncoding encoding_;
    bool matchCase_;
    std::string needle_;  // folded unless matchCase_
    // The needle's byte looked for first, and the text bytes that can stand
    // at its place in a match (the same byte twice when there is one).
    std::size_t pivot_ = 0;
    std::array<unsigned char, 2> pivotBytes_{};
};

// A cell by its column and row.
struct CellPlace {
    int col = 0;
    int row = 0;
    bool operator==(const CellPlace&) const = default;
};

enum class SearchDirection { Next, Previous };

// The cells a search looks at are the cells in view, title row included, in
// reading order: row by row, each from the left. A title cell of one space
// (an empty name) counts as empty.

// The next (or previous) cell after (before) `from` whose text holds a match,
// wrapping at the end (start) of the table, `from` itself looked at last;
// nullopt when no cell holds one. `progress`, when given, gets the rows
// looked at and may cancel the search (WorkCancelled).
std::optional<CellPlace> FindCell(const StringGrid& grid, const TextMatcher& matcher,
                                  CellPlace from, SearchDirection direction,
                                  Progress* progress = nullptr);

// Calls `found` with each cell that holds a match, in reading order, its text
// valid during the call only. `progress` as for FindCell.
void ForEachMatchingCell(const StringGrid& grid, const TextMatcher& matcher,
                         const std::function<void(CellPlace, std::string_view)>& found,
                         Progress* progress = nullptr);

// The text a cell is searched as: a title cell of one space counts as empty.
std::string_view SearchedText(std::string_view text, int row);

}  // namespace tablitsa
