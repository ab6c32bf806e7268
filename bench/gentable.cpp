// Writes the benchmark table: tablitsa-gentable [--utf8] OUT [ROWS] [SEED] [TSV]
// OUT gets the table in the program's own format, Windows-1251, or UTF-8 with
// --utf8; TSV, when given, the same table as tab-separated values in
// Windows-1251. Written a few MB at a time.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "BenchArguments.h"
#include "TableGen.h"

namespace {

// Turns a row count and a seed into one or two files. main hands the same pair to each WriteFile
// call, so both files are made from the same input, and it starts the second only after the first
// has been closed without error. WriteFile opens the file, lets GenerateText push the text into it
// piece by piece, and returns false after printing the reason, which main turns into exit code 1.
bool WriteFile(const char* path, std::uint32_t rows, unsigned long long seed,
               tablitsa::bench::TextKind kind) {
    std::FILE* out = std::fopen(path, "wb");
    if (out == nullptr) {
        std::perror(path);
        return false;
    }
    bool written = true;
    tablitsa::bench::GenerateText(rows, seed, kind, [&](const std::string& part) {
        // After one short write `written` stays false and && skips fwrite for the pieces that
        // still come.
        written = written && std::fwrite(part.data(), 1, part.size(), out) == part.size();
    });
    // fclose runs first so that the file is closed even after a failed write; it also flushes
    // buffered bytes, so a full disk may show only here.
    if (std::fclose(out) != 0 || !written) {
        std::perror(path);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int exitCode = 0;
    const std::optional<tablitsa::bench::Arguments> arguments = tablitsa::bench::ReadArguments(
        argc, argv,
        {.usage = "usage: tablitsa-gentable [--utf8] OUT [ROWS] [SEED] [TSV]\n"
                  "Writes a table of ROWS data rows (1000000) made from SEED to OUT, in\n"
                  "Windows-1251 or with --utf8 in UTF-8, and the same table as tab-separated\n"
                  "values in Windows-1251 to TSV when given.",
         .options = {{"--utf8", false}},
         .minOperands = 1,
         .maxOperands = 4},
        &exitCode);
    if (!arguments) {
        return exitCode;
    }
    const std::vector<std::string>& operands = arguments->operands;
    const auto tableKind = arguments->Has("--utf8") ? tablitsa::bench::TextKind::kUtf8Table
                                                    : tablitsa::bench::TextKind::kTable;
    const auto rows = static_cast<std::uint32_t>(
        operands.size() > 1 ? std::strtoul(operands[1].c_str(), nullptr, 10) : 1'000'000UL);
    const unsigned long long seed =
        operands.size() > 2 ? std::strtoull(operands[2].c_str(), nullptr, 10) : 20261216ULL;
    if (!WriteFile(operands[0].c_str(), rows, seed, tableKind)) {
        return 1;
    }
    // Operands go by position: a TSV path needs ROWS and SEED before it, as in `out.txt 500 7
    // out.tsv`.
    if (operands.size() > 3 &&
        !WriteFile(operands[3].c_str(), rows, seed, tablitsa::bench::TextKind::kTsv)) {
        return 1;
    }
    return 0;
}
