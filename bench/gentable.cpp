// Writes the benchmark table: tablitsa-gentable OUT [ROWS] [SEED] [TSV]
// OUT gets the table in the program's own format; TSV, when given, the same
// table as tab-separated values.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "TableGen.h"

namespace {

bool WriteFile(const char* path, const std::string& text) {
    std::FILE* out = std::fopen(path, "wb");
    if (out == nullptr || std::fwrite(text.data(), 1, text.size(), out) != text.size() ||
        std::fclose(out) != 0) {
        std::perror(path);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 5) {
        std::fprintf(stderr, "usage: %s OUT [ROWS] [SEED] [TSV]\n", argv[0]);
        return 2;
    }
    const auto rows = static_cast<std::uint32_t>(argc > 2 ? std::strtoul(argv[2], nullptr, 10)
                                                          : 1'000'000UL);
    const unsigned long long seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 20261216ULL;
    if (!WriteFile(argv[1], tablitsa::bench::MakeTableFile(rows, seed))) {
        return 1;
    }
    if (argc > 4 && !WriteFile(argv[4], tablitsa::bench::MakeTsvFile(rows, seed))) {
        return 1;
    }
    return 0;
}
