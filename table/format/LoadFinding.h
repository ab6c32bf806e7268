#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tablitsa {

class TitleNames;

// Why a line of a table file would not be written back as the file holds it.
// Bits: one line may have several.
enum LineLoss : unsigned {
    kNoLoss = 0,
    // A value past the last column: kept hidden, never written.
    kHiddenValues = 1u << 0,
    // A space inside a value: the load splits it in two.
    kSplitAtSpace = 1u << 1,
    // A comma without a space after it: the two values around it join.
    kJoinedValues = 1u << 2,
    // A line of odd length loses its last character, and it is not ")".
    kOddLengthDrop = 1u << 3,
    // The key is empty: the values move one column left.
    kEmptyKey = 1u << 4,
    // Any other difference (a title's name cut at a hyphen, text after ")").
    kOtherChange = 1u << 5,
};

// A line the save would write otherwise.
struct FoundLine {
    std::uint64_t number = 0;  // in the file, from 1 (the title line is 1)
    std::string inFile;        // trimmed, as the file holds it
    std::string written;       // as a save right after the load writes it
    unsigned losses = kNoLoss;
    bool operator==(const FoundLine&) const = default;
};

// What a load found that the table will not keep: the lines that a save right
// after it would not write back as the file holds them, and the bytes from
// the first NUL on, which the load does not read.
class LoadFinding {
public:
    static constexpr std::size_t kLinesKept = 5;

    bool Empty() const { return differing_ == 0 && bytesAfterNul_ == 0; }
    std::uint64_t DifferingLines() const { return differing_; }
    // The first kLinesKept of them, in file order.
    const std::vector<FoundLine>& FirstLines() const { return first_; }
    // The NUL and every byte after it; 0 when the file holds no NUL.
    std::uint64_t BytesAfterNul() const { return bytesAfterNul_; }

    // Checks line `number` of the file against what the save writes for it.
    void CheckTitleLine(std::uint64_t number, std::string_view line,
                        std::span<const std::string> names);
    void CheckTitleLine(std::uint64_t number, std::string_view line, const TitleNames& names);
    void CheckDataLine(std::uint64_t number, std::string_view line,
                       std::span<const std::string_view> values, std::size_t columns);
    void SetBytesAfterNul(std::uint64_t bytes) { bytesAfterNul_ = bytes; }
    // Adds what another part of the same file found.
    void Merge(const LoadFinding& other);
    bool operator==(const LoadFinding&) const = default;

private:
    template <class Names>
    void CheckTitle(std::uint64_t number, std::string_view line, const Names& names);
    void Add(std::uint64_t number, std::string_view line, std::string written, unsigned losses);

    std::uint64_t differing_ = 0;
    std::vector<FoundLine> first_;
    std::uint64_t bytesAfterNul_ = 0;
};

// The data line a save writes for a row of `columns` cells whose values are
// `values` (missing ones empty, those past the columns left out).
std::string WrittenDataLine(std::span<const std::string_view> values, std::size_t columns);

// kNoLoss when the save writes the trimmed data line `line` back unchanged,
// or with only the values it lacks added at its end; else why not. `values`
// are the line's values as the load parses them.
unsigned DataLineLoss(std::string_view line, std::span<const std::string_view> values,
                      std::size_t columns);

}  // namespace tablitsa
