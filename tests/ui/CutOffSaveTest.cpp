// The questions about a save that was cut off, asked before a load and before
// a save, and the question before a save creates the file a link names.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QMessageBox>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "TableFileFixture.h"
#include "document/TableDocument.h"
#include "fileio/BackupCopy.h"
#include "fileio/FileDescriptor.h"
#include "fileio/UserFolders.h"

using namespace tablitsa;
using tablitsa::test::ReadFile;
using tablitsa::test::WriteFile;

namespace {

namespace fs = std::filesystem;

const std::string kOld = "--Name (City)--\r\nAnn (Oslo)\r\n";
const std::string kNew = "--Name (City)--\r\nEve (Kyiv)\r\n";
// The new text over the old one up to the new name: the save was cut off.
const std::string kTorn = "--Name (City)--\r\nEve (Oslo)\r\n";

class CutOffSaveQuestions : public test::TableFileTest {
protected:
    void TearDown() override {
        test::TableFileTest::TearDown();
        // Copies are named by inode, which a later test's file may reuse.
        std::error_code ec;
        fs::remove_all(Copies(), ec);
    }

    static fs::path Copies() { return UserFolderPath(UserFolder::kCopies); }
    static std::vector<std::string> CopiesLeft() {
        return fs::exists(Copies()) ? test::NamesIn(Copies()) : std::vector<std::string>{};
    }

    // The copy a save in place of the file `file` makes before it writes
    // `newText`, as a save killed right after it leaves it. Its path.
    static std::string LeaveCopy(const std::string& file, const std::string& newText) {
        const FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
        struct stat st {};
        EXPECT_EQ(::fstat(fd.Get(), &st), 0);
        TextChecker checker;
        checker.Write(newText);
        CopyRecord record;
        record.file = *KeyOf(fd.Get());
        record.path = file;
        record.savedNs = 1'700'000'000'000'000'000;
        record.oldLength = static_cast<std::uint64_t>(st.st_size);
        record.newText = checker.Checks();
        char buffer[4096];
        const BackupCopy copy =
            BackupCopy::Make(CopiesFolder::Open(file), fd.Get(), record, buffer, file, false);
        return copy.Path();
    }
};

QString Shown(const std::string& path) {
    return QString::fromStdString(path);
}

// What a load finds, by the copy's state and the key pressed: only a file
// torn by the save is put back by Return; a file changed since keeps its
// content on Return; a whole one loads without a question and the copy goes.
TEST_F(CutOffSaveQuestions, ALoadAsksOnlyAboutATornFileAndReturnNeverUndoesAFinishedSave) {
    const std::string changed = kNew + "Bob (Rome)\r\n";
    struct Case {
        const char* what;
        std::string fileAfter;
        Qt::Key key;
        bool asked, restored;
    } cases[] = {
        {"torn, Return", kTorn, Qt::Key_Return, true, true},
        {"torn, Escape", kTorn, Qt::Key_Escape, true, false},
        {"changed since, Return", changed, Qt::Key_Return, true, false},
        {"changed since, «Вернуть»", changed, Qt::Key_unknown, true, true},
        {"wholly new", kNew, Qt::Key_Return, false, false},
        {"wholly old", kOld, Qt::Key_Return, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        form.reset();
        WriteFile(table, kOld);
        const std::string copy = LeaveCopy(table, kNew);
        test::SeenMessageBox seen;
        auto question =
            test::AnswerBox(QMessageBox::Warning,
                            c.key == Qt::Key_unknown ? test::ClickButton(QStringLiteral("Вернуть"))
                                                     : test::PressKey(c.key),
                            seen);
        StartWith(c.fileAfter);

        ASSERT_EQ(seen.seen, c.asked) << seen.text.toStdString();
        if (c.asked) {
            const QString cutOff = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000)
                                       .toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
            if (c.fileAfter == kTorn) {
                EXPECT_EQ(seen.text,
                          QStringLiteral("Сохранение файла \"%1\" было прервано %2, и файл "
                                         "повреждён. Вернуть его прежнее содержимое из копии "
                                         "\"%3\"?")
                              .arg(Shown(table), cutOff, Shown(copy)));
                EXPECT_EQ(seen.defaultButton, QStringLiteral("Вернуть"));
            } else {
                // When the file last changed is told too.
                EXPECT_TRUE(seen.text.startsWith(
                    QStringLiteral("Сохранение файла \"%1\" было прервано %2, но файл с тех "
                                   "пор изменён (")
                        .arg(Shown(table), cutOff)))
                    << seen.text.toStdString();
                EXPECT_TRUE(seen.text.endsWith(
                    QStringLiteral("), возможно другой программой. Вернуть его содержимое до "
                                   "того сохранения из копии \"%1\"?")
                        .arg(Shown(copy))))
                    << seen.text.toStdString();
                EXPECT_EQ(seen.defaultButton, QStringLiteral("Оставить как есть"));
            }
            EXPECT_EQ(seen.buttons, QStringList({"Вернуть", "Оставить как есть"}));
            EXPECT_EQ(seen.escapeButton, QStringLiteral("Оставить как есть"));
        }
        EXPECT_EQ(ReadFile(table), c.restored ? kOld : c.fileAfter);
        EXPECT_EQ(Table().Cell(0, 1), c.restored            ? "Ann"
                                      : c.fileAfter == kOld ? "Ann"
                                                            : "Eve")
            << "the grid shows the file";
        EXPECT_EQ(CopiesLeft().size(), c.asked && !c.restored ? 1u : 0u);
        fs::remove_all(Copies());
    }
}

// A copy at the file's device and inode whose record is of another file (a
// reused inode) is never offered back: it is named once for deletion, and
// «Оставить», the default, keeps it where no load asks about it again.
TEST_F(CutOffSaveQuestions, AnotherFilesCopyIsNamedOnceForDeletion) {
    for (const bool remove : {false, true}) {
        SCOPED_TRACE(remove ? "Удалить" : "Return");
        form.reset();
        const std::string gone = files.filePath("gone.txt").toStdString();
        WriteFile(gone, kOld);
        const std::string copy = LeaveCopy(gone, kNew);
        WriteFile(table, kNew);
        struct stat st {};
        ASSERT_EQ(::stat(table.c_str(), &st), 0);
        const fs::path planted = Copies() / CopyName({st.st_dev, st.st_ino, {}});
        fs::rename(copy, planted);
        fs::remove(gone);

        test::SeenMessageBox seen;
        auto question = test::AnswerBox(
            QMessageBox::Warning,
            remove ? test::ClickButton(QStringLiteral("Удалить")) : test::PressKey(Qt::Key_Return),
            seen);
        StartWith(kNew);
        ASSERT_TRUE(seen.seen);
        EXPECT_TRUE(seen.text.startsWith(
            QStringLiteral("Копия \"%1\" сделана ").arg(Shown(planted.string()))))
            << seen.text.toStdString();
        EXPECT_TRUE(seen.text.contains(Shown(gone))) << seen.text.toStdString();
        EXPECT_EQ(seen.buttons, QStringList({"Оставить", "Удалить"}));
        EXPECT_EQ(seen.defaultButton, QStringLiteral("Оставить"));
        EXPECT_EQ(ReadFile(table), kNew);
        EXPECT_EQ(CopiesLeft().size(), remove ? 0u : 1u);

        test::SeenMessageBox again;
        auto none = test::AnswerBox(QMessageBox::Warning, test::PressKey(Qt::Key_Escape), again);
        StartWith(kNew);
        EXPECT_FALSE(again.seen) << "named once: " << again.text.toStdString();
        fs::remove_all(Copies());
    }
}

// Copies the previous release left beside the table are named once, with
// their times, never restored: «Удалить» removes them, «Оставить» (the
// default) keeps them and they are not named again.
TEST_F(CutOffSaveQuestions, ThePreviousReleasesCopiesBesideTheTableAreNamedOnce) {
    for (const bool remove : {false, true}) {
        SCOPED_TRACE(remove ? "Удалить" : "Return");
        form.reset();
        const std::string copy = files.filePath(".table.txt.tablitsa-backup").toStdString();
        WriteFile(copy, kOld);
        test::SeenMessageBox seen;
        auto question = test::AnswerBox(
            QMessageBox::Warning,
            remove ? test::ClickButton(QStringLiteral("Удалить")) : test::PressKey(Qt::Key_Return),
            seen);
        StartWith(kNew);
        ASSERT_TRUE(seen.seen);
        EXPECT_TRUE(seen.text.contains(QStringLiteral("\"%1\" — записан ").arg(Shown(copy))))
            << seen.text.toStdString();
        EXPECT_EQ(seen.defaultButton, QStringLiteral("Оставить"));
        EXPECT_EQ(ReadFile(table), kNew) << "never restored";
        EXPECT_EQ(fs::exists(copy), !remove);

        test::SeenMessageBox again;
        auto none = test::AnswerBox(QMessageBox::Warning, test::PressKey(Qt::Key_Escape), again);
        StartWith(kNew);
        EXPECT_FALSE(again.seen) << again.text.toStdString();
        fs::remove(copy);
        fs::remove_all(Copies());
    }
}

// A save that finds a copy a cut-off save of the file left asks before it
// writes and removes it: «Записать» does both, by rename and in place; Escape
// does neither.
TEST_F(CutOffSaveQuestions, ASaveOverALeftCopyAsksFirst) {
    const std::string ours = "--Name (City)--\r\nAnn (Nice)\r\n";
    for (const bool hardLinked : {false, true}) {
        for (const bool write : {true, false}) {
            SCOPED_TRACE(std::string(hardLinked ? "in place" : "by rename") +
                         (write ? ", Записать" : ", Escape"));
            StartWith(kOld);
            const std::string link = files.filePath("other-name.txt").toStdString();
            fs::remove(link);
            if (hardLinked) {
                fs::create_hard_link(table, link);
            }
            const std::string copy = LeaveCopy(table, kNew);
            Table().SetCell(1, 1, "Nice");

            test::SeenMessageBox seen;
            auto question = test::AnswerBox(QMessageBox::Warning,
                                            write ? test::ClickButton(QStringLiteral("Записать"))
                                                  : test::PressKey(Qt::Key_Escape),
                                            seen);
            form->N12->trigger();

            ASSERT_TRUE(seen.seen);
            EXPECT_EQ(seen.text, QStringLiteral("Записать таблицу в файл \"%1\" и удалить копию "
                                                "его прежнего содержимого \"%2\"?")
                                     .arg(Shown(table), Shown(copy)));
            EXPECT_EQ(seen.buttons, QStringList({"Записать", "Отмена"}));
            EXPECT_EQ(seen.escapeButton, QStringLiteral("Отмена"));
            EXPECT_EQ(ReadFile(table), write ? ours : kOld);
            EXPECT_EQ(fs::exists(copy), !write);
            EXPECT_EQ(form->Document().HasUnsavedChanges(), !write);
            form.reset();
            fs::remove_all(Copies());
        }
    }
}

// Save as to a link whose file does not exist asks before it creates that
// file, naming it.
TEST_F(CutOffSaveQuestions, SaveAsThroughALinkToNoFileAsksBeforeCreatingIt) {
    for (const bool create : {true, false}) {
        SCOPED_TRACE(create ? "Создать" : "Escape");
        StartWith(kOld);
        const fs::path folder = files.path().toStdString();
        fs::create_directories(folder / "sub");
        const fs::path link = folder / "link.txt", target = folder / "sub" / "made.txt";
        fs::remove(link);
        fs::remove(target);
        fs::create_symlink(target, link);

        test::SeenMessageBox seen;
        auto dialog = test::AnswerFileDialog(link.string());
        auto question = test::AnswerBox(
            QMessageBox::Warning,
            create ? test::ClickButton(QStringLiteral("Создать")) : test::PressKey(Qt::Key_Escape),
            seen);
        form->N4->trigger();

        ASSERT_TRUE(seen.seen);
        EXPECT_EQ(seen.text, QStringLiteral("\"%1\" — символическая ссылка на файл \"%2\", "
                                            "которого нет. Создать этот файл?")
                                 .arg(QString::fromStdString(link.string()),
                                      QString::fromStdString(target.string())));
        EXPECT_EQ(seen.buttons, QStringList({"Отмена", "Создать"}));
        EXPECT_EQ(seen.escapeButton, QStringLiteral("Отмена"));
        EXPECT_EQ(fs::exists(target), create);
        if (create) {
            EXPECT_EQ(ReadFile(target), kOld);
        }
        EXPECT_TRUE(fs::is_symlink(link));
    }
}

}  // namespace
