/*
 * Writes small tables through WriteTableFile into a scratch folder and checks the result on disk:
 * content, permission bits, links and the names left in the folder. Each test gets its own fixture
 * and with it its own TempDir. Refusals are expected as a TableFileError that carries a message
 * and a system error number, with the folder unchanged.
 */
#include "table/format/TableFileWriter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "FileReference.h"
#include "ScratchFiles.h"
#include "TableReference.h"
#include "table/format/TableFormat.h"

namespace fs = std::filesystem;
using tablitsa::TableFileError;
using tablitsa::WriteTableFile;
using tablitsa::test::NamesIn;
using tablitsa::test::ReadFile;
using tablitsa::test::TempDir;
using tablitsa::test::WriteFile;
using Names = std::vector<std::string>;

namespace {

class TableFileWriter : public ::testing::Test {
protected:
    TempDir scratch;
    // Declared after scratch because members are initialised in order and this one reads its path.
    const fs::path dir = scratch.Path();
};

TEST_F(TableFileWriter, ReplacesTheContentAndKeepsThePermissionBits) {
    const fs::path file = dir / "t.txt";
    // Longer than the new text, so bytes left over from the old file would show.
    WriteFile(file, "old content that is longer than the new one\r\n");
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    const tablitsa::FileIdentity identity = WriteTableFile(file, "--K (A)--\r\nk (a)\r\n");
    EXPECT_EQ(ReadFile(file), "--K (A)--\r\nk (a)\r\n");
    struct stat st;
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(identity, tablitsa::IdentityOf(st));
    EXPECT_EQ(NamesIn(dir), Names{"t.txt"});
}

TEST_F(TableFileWriter, ANewFileTakesTheUmask) {
    // A new file gets 0666 less the mask: 0666 with the bits of 027 cleared is 0640. The mask
    // belongs to the whole process, hence the prompt restore.
    const mode_t old = ::umask(027);
    WriteTableFile(dir / "new.db", "x\r\n");
    ::umask(old);
    struct stat st;
    ASSERT_EQ(::stat((dir / "new.db").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(ReadFile(dir / "new.db"), "x\r\n");
}

TEST_F(TableFileWriter, ASymbolicLinkStaysAndItsFileIsReplaced) {
    fs::create_directory(dir / "real");
    WriteFile(dir / "real" / "t.txt", "old\r\n");
    // The link's target is relative and is resolved from the link's own folder, dir.
    fs::create_symlink("real/t.txt", dir / "link.txt");
    WriteTableFile(dir / "link.txt", "new\r\n");
    EXPECT_TRUE(fs::is_symlink(dir / "link.txt"));
    EXPECT_EQ(ReadFile(dir / "real" / "t.txt"), "new\r\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "real"), {}), 1);
}

TEST_F(TableFileWriter, RefusalsNameTheFileAndLeaveNothingBehind) {
    fs::create_directory(dir / "folder");
    struct Case {
        fs::path target;
        const char* reason;
        // An error of 0 marks a refusal with no failed system call behind it, as for /dev/null,
        // which is merely no regular file.
        int error;
    } cases[] = {
        {dir / "folder", "Is a directory", EISDIR},
        {dir / "missing" / "t.txt", "No such file or directory", ENOENT},
        {"/dev/null", "не обычный файл", 0},
        {"", "\"\"", ENOENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        try {
            WriteTableFile(c.target, "x\r\n");
            ADD_FAILURE() << c.target << " was written";
        } catch (const TableFileError& e) {
            const std::string message = e.what();
            // An empty path is found in any message, so for that case the reason asks for the pair
            // of quotes.
            EXPECT_NE(message.find(c.target.string()), std::string::npos) << message;
            EXPECT_NE(message.find(c.reason), std::string::npos) << message;
            // The number travels apart, for the window to word; the message
            // itself is the program's own Russian.
            EXPECT_EQ(e.ErrorNumber(), c.error) << message;
            if (c.error != 0) {
                EXPECT_EQ(e.Message().find(std::strerror(c.error)), std::string::npos) << message;
            }
        }
    }
    EXPECT_EQ(NamesIn(dir), Names{"folder"});
}

}  // namespace
