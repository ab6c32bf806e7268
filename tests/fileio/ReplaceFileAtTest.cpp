/*
 * Checks that writing a file through an open folder descriptor either replaces the named entry as
 * a whole or leaves the folder as it was. The fixture opens a scratch folder; the tests pass its
 * descriptor with a bare entry name, then look at the result by path. Content comes either as one
 * string or as a promised size with a producer that writes into a sink. Where the folder's names
 * are listed afterwards, a temporary file left behind would show as an extra name.
 */
#include "fileio/ReplaceFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "FileReference.h"
#include "ScratchFiles.h"
#include "fileio/FileDescriptor.h"
#include "fileio/FileSink.h"
#include "fileio/SystemError.h"

namespace tablitsa {
namespace {

namespace fs = std::filesystem;
using test::NamesIn;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

class ReplaceFileAtTest : public ::testing::Test {
protected:
    void SetUp() override {
        // O_DIRECTORY makes the open fail for anything but a folder. A fatal failure in SetUp
        // keeps GoogleTest from running the test body, so no test goes on with an invalid
        // descriptor.
        folder = FileDescriptor(::open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        ASSERT_TRUE(folder.Valid());
    }

    TempDir dir;
    FileDescriptor folder;
};

TEST_F(ReplaceFileAtTest, ReplacesTheEntryWithTheGivenBitsAndGivesItsIdentity) {
    WriteFile(dir / "values", "old");
    const FileIdentity identity =
        ReplaceFileAt(folder.Get(), "values", "new content", 0640, (dir / "values").string());
    EXPECT_EQ(ReadFile(dir / "values"), "new content");
    struct stat st {};
    ASSERT_EQ(::stat((dir / "values").c_str(), &st), 0);
    // The mask drops the file type and keeps the permission bits. A umask of 077 would cut 0640
    // down to 0600 if the mode were left to the creating call alone.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(identity, IdentityOf(st));
    EXPECT_EQ(NamesIn(dir.Path()), std::vector<std::string>{"values"});
}

// The settings store walks its folders without following links; the last name
// must not be followed either.
TEST_F(ReplaceFileAtTest, ALinkUnderTheNameIsReplacedNotFollowed) {
    WriteFile(dir / "elsewhere", "not to be touched");
    fs::create_symlink("elsewhere", dir / "values");
    ReplaceFileAt(folder.Get(), "values", "new", 0600, "values");
    // ReadFile would give "new" through a followed link as well, so the entry's own type and the
    // target's content are checked too.
    EXPECT_FALSE(fs::is_symlink(dir / "values"));
    EXPECT_EQ(ReadFile(dir / "values"), "new");
    EXPECT_EQ(ReadFile(dir / "elsewhere"), "not to be touched");
}

TEST_F(ReplaceFileAtTest, StreamsPiecesLargerAndSmallerThanItsBuffer) {
    // Three and a half buffers, in pieces of two sizes that never line up with it.
    const std::size_t size = FileSink::kBufferBytes * 7 / 2;
    std::string expected;
    expected.reserve(size);
    for (std::size_t i = 0; expected.size() < size; ++i) {
        expected += static_cast<char>('a' + i % 26);
    }
    ReplaceFileAt(folder.Get(), "big", size,
                  [&](ByteSink& sink) {
                      // Each call starts again from the whole text, and `expected` outlives the
                      // call, so the views handed to the sink stay valid.
                      std::string_view rest = expected;
                      for (std::size_t i = 0; !rest.empty(); ++i) {
                          // Even rounds offer 1000 bytes, odd ones seven more than a buffer. The
                          // minimum cuts the last piece to what is left, so the total is exactly
                          // the promised size.
                          const std::size_t piece =
                              std::min(rest.size(),
                                       i % 2 == 0 ? std::size_t{1000} : FileSink::kBufferBytes + 7);
                          sink.Write(rest.substr(0, piece));
                          rest.remove_prefix(piece);
                      }
                  },
                  {0644, std::nullopt, "big", std::nullopt});
    // A plain comparison keeps a failure from printing both long texts.
    EXPECT_TRUE(ReadFile(dir / "big") == expected);
}

// A producer that breaks its promise, or fails, leaves the old file and no
// temporary file.
TEST_F(ReplaceFileAtTest, AFailedProducerLeavesTheOldFile) {
    struct Case {
        const char* what;
        // The promise each producer breaks: "short" gives 5 of 10 bytes, "too long" gives 8 for 3,
        // and "abcd" fits into 6 until "efg" makes it 7. The last producer throws after 1 of 3.
        std::uint64_t size;
        ContentProducer produce;
    } cases[] = {
        {"fewer bytes than promised", 10, [](ByteSink& sink) { sink.Write("short"); }},
        {"more bytes than promised", 3, [](ByteSink& sink) { sink.Write("too long"); }},
        {"more bytes in a later piece", 6,
         [](ByteSink& sink) {
             sink.Write("abcd");
             sink.Write("efg");
         }},
        {"a producer that throws", 3,
         [](ByteSink& sink) {
             sink.Write("a");
             throw std::runtime_error("the producer failed");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one folder, so the old content is put back before each.
        WriteFile(dir / "values", "old");
        EXPECT_ANY_THROW(ReplaceFileAt(folder.Get(), "values", c.size, c.produce,
                                       {0644, std::nullopt, "v", std::nullopt}));
        EXPECT_EQ(ReadFile(dir / "values"), "old");
        EXPECT_EQ(NamesIn(dir.Path()), std::vector<std::string>{"values"});
    }
}

TEST_F(ReplaceFileAtTest, ErrorsNameTheShownPathAndCarryTheErrorNumber) {
    fs::create_directory(dir / "gone");
    // The descriptor stays open after the folder is removed, but nothing can be created in a
    // removed folder: the system answers ENOENT.
    const FileDescriptor gone(::open((dir / "gone").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    fs::remove(dir / "gone");
    struct Case {
        const char* what;
        int folderFd;
        std::string name;
        int error;
    } cases[] = {
        {"a name with a slash", folder.Get(), "a/b", EINVAL},
        {"an empty name", folder.Get(), "", EINVAL},
        {"a folder removed after it was opened", gone.Get(), "values", ENOENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            ReplaceFileAt(c.folderFd, c.name, "x", 0644, "/shown/path");
            ADD_FAILURE() << "written";
        } catch (const SystemError& e) {
            // The shown path matches neither the folder nor the entry name, so it can only have
            // come from the last argument.
            EXPECT_NE(e.Message().find("\"/shown/path\""), std::string::npos) << e.Message();
            EXPECT_EQ(e.ErrorNumber(), c.error) << e.what();
        }
    }
}

}  // namespace
}  // namespace tablitsa
