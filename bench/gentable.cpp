// Writes the benchmark table: tablitsa-gentable [--utf8] OUT [ROWS] [SEED] [TSV]
// OUT gets the table in the program's own format, Windows-1251, or UTF-8 with
// --utf8; TSV, when given, the same table as tab-separated values in
// Windows-1251. Written a few MB at a time.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "TableGen.h"

namespace {

bool WriteFile(const char* path, std::uint32_t rows, unsigned long long seed,
               tablitsa::bench::TextKind kind) {
    std::FILE* out = std::fopen(path, "wb");
    if (out == nullptr) {
        std::perror(path);
        return false;
    }
    bool written = true;
    tablitsa::bench::GenerateText(rows, seed, kind, [&](const std::string& part) {
        written = written && std::fwrite(part.data(), 1, part.size(), out) == part.size();
    });
    if (std::fclose(out) != 0 || !written) {
        std::perror(path);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    auto tableKind = tablitsa::bench::TextKind::kTable;
    if (argc > 1 && std::strcmp(argv[1], "--utf8") == 0) {
        tableKind = tablitsa::bench::TextKind::kUtf8Table;
        --argc;
        ++argv;
    }
    if (argc < 2 || argc > 5) {
        std::fprintf(stderr, "usage: tablitsa-gentable [--utf8] OUT [ROWS] [SEED] [TSV]\n");
        return 2;
    }
    const auto rows =
        static_cast<std::uint32_t>(argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 1'000'000UL);
    const unsigned long long seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 20261216ULL;
    if (!WriteFile(argv[1], rows, seed, tableKind)) {
        return 1;
    }
    if (argc > 4 && !WriteFile(argv[4], rows, seed, tablitsa::bench::TextKind::kTsv)) {
        return 1;
    }
    return 0;
}
