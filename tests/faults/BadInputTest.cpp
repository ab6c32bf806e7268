// Table files nobody should hand the program, through the core of a load: the
// file read and checked (ReadTableFile), then put into a cell store. Each runs
// in a child with an address-space limit, so a reader that holds more than a
// small multiple of the file fails instead of taking the machine's memory,
// and with a hang guard.

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <string>

#include "FaultSupport.h"
#include "TableReference.h"
#include "table/format/TableFormat.h"
#include "table/format/TableLoad.h"
#include "table/format/TableReader.h"
#include "table/store/StringGrid.h"

namespace tablitsa::faults {
namespace {

constexpr std::size_t kMiB = 1024 * 1024;

// The message of the TableFileError that reading `path` raises, or nothing.
std::optional<std::string> ReadError(const std::string& path) {
    try {
        ReadTableFile(path);
    } catch (const TableFileError& e) {
        return std::string(e.what());
    }
    return std::nullopt;
}

bool Mentions(const std::optional<std::string>& message, const std::string& part) {
    return message && message->find(part) != std::string::npos;
}

// Anything that is not a regular file is refused before a byte is read: a
// device may never end and a FIFO may never answer. The children may map no
// more than 64 MiB beyond what they hold, so reading /dev/zero or a FIFO fed
// without end would fail the test rather than fill the machine's memory.
TEST(BadInput, NotARegularFileIsRefusedBeforeAnyRead) {
    TempDir dir;
    const std::string fifo = dir / "fifo.txt";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const std::string fed = dir / "fed.txt";
    ASSERT_EQ(::mkfifo(fed.c_str(), 0644), 0);
    const std::string socketPath = dir / "socket.txt";
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    // A writer that feeds its FIFO for as long as anyone reads.
    std::fflush(nullptr);
    const pid_t feeder = ::fork();
    ASSERT_GE(feeder, 0);
    if (feeder == 0) {
        const int fd = ::open(fed.c_str(), O_RDWR);
        const std::string chunk(64 * 1024, 'x');
        while (fd >= 0 && ::write(fd, chunk.data(), chunk.size()) > 0) {
        }
        ::_exit(0);
    }

    struct Case {
        const char* what;
        std::string path;
        std::string reason;
    } cases[] = {
        {"a folder", dir.Path().string(), std::strerror(EISDIR)},
        {"a FIFO without a writer", fifo, "это канал, а не обычный файл"},
        {"a FIFO fed without end", fed, "это канал, а не обычный файл"},
        {"/dev/zero", "/dev/zero", "это устройство, а не обычный файл"},
        {"/dev/null", "/dev/null", "это устройство, а не обычный файл"},
        {"a socket", socketPath, std::strerror(ENXIO)},
    };
    for (const Case& c : cases) {
        ChildOptions limits;
        limits.extraAddressSpace = 64 * kMiB;
        RunInChild(c.what, limits, [&](ChildChecks& check) {
            const auto error = ReadError(c.path);
            CHILD_EXPECT(check, Mentions(error, "\"" + c.path + "\""));
            CHILD_EXPECT(check, Mentions(error, c.reason));
            if (error) {
                std::fprintf(stderr, "%s: %s\n", c.what, error->c_str());
            }
        });
    }
    ::kill(feeder, SIGKILL);
    ::waitpid(feeder, nullptr, 0);
    ::close(sock);
}

struct ContentCase {
    const char* what;
    std::function<std::string()> make;
    // Allowed address space beyond the child's own, as a multiple of the
    // file's size, plus a fixed 64 MiB.
    std::size_t timesTheFile;
    std::function<void(ChildChecks&, const std::optional<std::string>& error,
                       const std::optional<TableFile>& table, const StringGrid& grid)>
        expect;
};

std::string Repeat(const std::string& piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) {
        out += piece;
    }
    return out;
}

std::string HighBytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> high(0x80, 0xFF);
    std::string out(size, '\0');
    for (char& c : out) {
        c = static_cast<char>(high(random));
    }
    return out;
}

// Files that are awkward but readable load as the line format says, or are
// refused with a message, within a bounded multiple of their size.
TEST(BadInput, AwkwardFilesLoadOrAreRefusedInBoundedMemory) {
    const std::string highNames = HighBytes(6, 1), highValue = HighBytes(40, 2);
    const ContentCase cases[] = {
        {"only NUL bytes", [] { return std::string(4 * kMiB, '\0'); }, 4,
         [](ChildChecks& check, auto& error, auto&, auto&) {
             CHILD_EXPECT(check, error && error->find("пуст") != std::string::npos);
         }},
        {"one data line of 100 MB",
         [] { return "--K (A)--\r\nk (" + std::string(100 * kMiB, 'v') + ")\r\n"; }, 8,
         [](ChildChecks& check, auto& error, auto&, const StringGrid& grid) {
             CHILD_EXPECT(check, !error);
             CHILD_EXPECT(check, grid.ColCount() == 2 && grid.RowCount() == 2);
             CHILD_EXPECT(check, grid.Cell(0, 1) == "k");
             CHILD_EXPECT(check, grid.Cell(1, 1) == std::string(100 * kMiB, 'v'));
         }},
        {"one title line of 100 MB", [] { return "--K (" + std::string(100 * kMiB, 'n') + ")--"; },
         8,
         [](ChildChecks& check, auto& error, auto&, const StringGrid& grid) {
             CHILD_EXPECT(check, !error);
             CHILD_EXPECT(check, grid.ColCount() == 2);
             CHILD_EXPECT(check, grid.Cell(1, 0).size() == 100 * kMiB);
         }},
        // Every name a cell of the title row: written cell by cell, each
        // write re-encoded the whole row and the load never finished.
        {"a title of three million names", [] { return "--K (" + Repeat("a, ", 3000000) + ")--"; },
         32,
         [](ChildChecks& check, auto& error, auto&, const StringGrid& grid) {
             CHILD_EXPECT(check, !error);
             CHILD_EXPECT(check, grid.ColCount() == 3000002);
             CHILD_EXPECT(check, grid.Cell(2999999, 0) == "a" && grid.Cell(3000001, 0) == " ");
         }},
        {"a data line of three million values",
         [] { return "--K (A)--\r\nk (" + Repeat("a, ", 3000000) + ")"; }, 32,
         [](ChildChecks& check, auto& error, auto&, const StringGrid& grid) {
             CHILD_EXPECT(check, !error);
             CHILD_EXPECT(check, grid.ColCount() == 2 && grid.RowCount() == 2);
             // "k", three million "a", and the empty value after the last space
             CHILD_EXPECT(check, grid.Cell(3000000, 1) == "a" && grid.Cell(3000001, 1) == "");
         }},
        {"5,000,000 empty lines", [] { return "--K (A)--\n" + std::string(5000000, '\n'); }, 24,
         [](ChildChecks& check, auto& error, auto&, const StringGrid& grid) {
             CHILD_EXPECT(check, !error);
             CHILD_EXPECT(check, grid.RowCount() == 5000001);
             CHILD_EXPECT(check, grid.Cell(0, 5000000) == "" && grid.Cell(0, 0) == "K");
         }},
        {"5,000,000 empty CR LF lines", [] { return "--K (A)--\r\n" + Repeat("\r\n", 5000000); },
         24,
         [](ChildChecks& check, auto& error, auto&, const StringGrid& grid) {
             CHILD_EXPECT(check, !error);
             CHILD_EXPECT(check, grid.RowCount() == 5000001);
         }},
        {"bytes 0x80-0xFF only", [] { return HighBytes(4 * kMiB, 3); }, 8,
         [](ChildChecks& check, auto& error, auto& table, auto&) {
             // One line that is no title line: the load ends without a word.
             CHILD_EXPECT(check, !error && !table);
         }},
        {"a table of bytes 0x80-0xFF",
         [&] {
             return "--" + highNames + " (" + highNames + ", " + highNames + ")--\r\n" + highValue +
                    " (" + highValue + ", " + highValue + ")\r\n";
         },
         8,
         [&](ChildChecks& check, auto& error, auto&, const StringGrid& grid) {
             CHILD_EXPECT(check, !error);
             CHILD_EXPECT(check, grid.ColCount() == 3 && grid.RowCount() == 2);
             for (int c = 0; c < 3; ++c) {
                 CHILD_EXPECT(check, grid.Cell(c, 0) == highNames);
                 CHILD_EXPECT(check, grid.Cell(c, 1) == highValue);
             }
         }},
        {"every byte value at random",
         [] {
             std::mt19937 random(4);
             std::string out(4 * kMiB, '\0');
             for (char& c : out) {
                 c = static_cast<char>(random() % 255 + 1);  // a NUL would end the text
             }
             return "--K (A)--\r\n" + out;
         },
         24,
         [](ChildChecks& check, auto& error, auto& table, const StringGrid& grid) {
             CHILD_EXPECT(check, !error && table);
             CHILD_EXPECT(check, grid.ColCount() == 2 && grid.RowCount() > 2);
         }},
    };
    TempDir dir;
    const std::string path = dir / "t.txt";
    for (const ContentCase& c : cases) {
        const std::string bytes = c.make();
        WriteFile(path, bytes);
        ChildOptions limits;
        limits.extraAddressSpace = c.timesTheFile * bytes.size() + 64 * kMiB;
        RunInChild(c.what, limits, [&](ChildChecks& check) {
            std::optional<std::string> error;
            std::optional<TableFile> table;
            StringGrid grid;
            try {
                table = ReadTableFile(path);
            } catch (const TableFileError& e) {
                error = e.what();
                CHILD_EXPECT(check, error->find("\"" + path + "\"") != std::string::npos);
            }
            if (table) {
                PutTableIntoGrid(*table, grid);
            }
            c.expect(check, error, table, grid);
        });
    }
}

// The file the dialog returned is gone, or may no longer be read, by the time
// the load reads it: an error that names the file and gives the reason.
TEST(BadInput, FileDeletedOrMadeUnreadableBeforeTheRead) {
    TempDir dir;
    const std::string gone = dir / "gone.txt";
    WriteFile(gone, "--K (A)--\r\nk (a)\r\n");
    ASSERT_TRUE(ReadTableFile(gone).has_value());
    fs::remove(gone);
    const auto error = ReadError(gone);
    EXPECT_TRUE(Mentions(error, "\"" + gone + "\"")) << error.value_or("no error");
    EXPECT_TRUE(Mentions(error, std::strerror(ENOENT))) << error.value_or("no error");

    if (!CanTestAnotherUser()) {
        GTEST_SKIP() << "giving up rights for the unreadable case needs root";
    }
    const std::string locked = dir / "locked.txt";
    const std::string readable = dir / "readable.txt";
    WriteFile(locked, "--K (A)--\r\nk (a)\r\n");
    WriteFile(readable, "--K (A)--\r\nk (a)\r\n");
    ASSERT_EQ(::chmod(locked.c_str(), 0644), 0);
    ASSERT_EQ(::chmod(readable.c_str(), 0644), 0);
    ChildOptions nobody;
    nobody.asUser = kNobody;
    RunInChild("before", nobody, [&](ChildChecks& check) {
        CHILD_EXPECT(check, ReadTableFile(locked).has_value());  // the child can read it
    });
    ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
    RunInChild("made unreadable", nobody, [&](ChildChecks& check) {
        const auto message = ReadError(locked);
        CHILD_EXPECT(check, Mentions(message, "\"" + locked + "\""));
        CHILD_EXPECT(check, Mentions(message, std::strerror(EACCES)));
        CHILD_EXPECT(check, ReadTableFile(readable).has_value());
    });
}

// A line longer than a row can hold is refused once the read passes the
// limit, never read whole: with the limit lowered to 8 MiB, a line of 256 MiB
// is refused in a child that may map 96 MiB beyond what it holds, whether the
// line outgrows small pieces or a piece larger than the limit.
TEST(BadInput, ALineTooLongIsRefusedBeforeItIsAllRead) {
    TempDir dir;
    const std::string path = dir / "t.txt";
    WriteFile(path, "--K (A)--\r\nk (1)\r\nk (" + std::string(256 * kMiB, 'v') + ")\r\n");
    for (const std::size_t pieceBytes : {std::size_t{64 * 1024}, LoadOptions::kDefaultPieceBytes}) {
        ChildOptions limits;
        limits.extraAddressSpace = 96 * kMiB;
        RunInChild("pieces of " + std::to_string(pieceBytes), limits, [&](ChildChecks& check) {
            StringGrid grid;
            LoadOptions options;
            options.pieceBytes = pieceBytes;
            options.maxLineBytes = 8 * kMiB;
            std::optional<std::string> error;
            try {
                (void)LoadTableFile(path, grid, options);
            } catch (const TableFileError& e) {
                error = e.what();
            }
            CHILD_EXPECT(check, Mentions(error, "Строка 3 файла \"" + path + "\" слишком длинная"));
            if (error) {
                std::fprintf(stderr, "%s\n", error->c_str());
            }
        });
    }
}

// A load that runs out of memory while it builds the table says which file
// it was loading.
TEST(BadInput, ALoadOutOfMemoryNamesTheFile) {
#if defined(TABLITSA_UNDER_ASAN)
    GTEST_SKIP() << "AddressSanitizer takes no address-space limit";
#endif
    TempDir dir;
    const std::string path = dir / "t.txt";
    WriteFile(path, "--K (A)--\r\n" + Repeat("k (v)\r\n", 5000000));
    ChildOptions limits;
    limits.extraAddressSpace = 16 * kMiB;
    RunInChild("a table larger than the memory left", limits, [&](ChildChecks& check) {
        StringGrid grid;
        LoadOptions options;
        options.pieceBytes = 64 * 1024;
        std::optional<std::string> error;
        try {
            (void)LoadTableFile(path, grid, options);
        } catch (const TableFileError& e) {
            error = e.what();
        }
        CHILD_EXPECT(check, Mentions(error, "\"" + path + "\""));
        CHILD_EXPECT(check, Mentions(error, std::strerror(ENOMEM)));
        if (error) {
            std::fprintf(stderr, "%s\n", error->c_str());
        }
    });
}

}  // namespace
}  // namespace tablitsa::faults
