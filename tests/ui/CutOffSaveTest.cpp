// The questions about a save that was cut off, asked before a load and before
// a save, and the question before a save creates the file a link names.

#include <fcntl.h>
#include <unistd.h>

#include <QFileInfo>
#include <QMessageBox>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "BackupCopy.h"
#include "Crc32c.h"
#include "FileDescriptor.h"
#include "TableDocument.h"
#include "TableFileFixture.h"

using namespace tablitsa;
using tablitsa::test::ReadFile;
using tablitsa::test::WriteFile;

namespace {

namespace fs = std::filesystem;

const std::string kOld = "--Name (City)--\r\nAnn (Oslo)\r\n";
const std::string kDamaged = "--Name (City)--\r\nEve (Kyiv)\r\n";

using CutOffSaveQuestions = test::TableFileTest;

// Answers the next warning as `answer` says, noting it and, at that moment,
// the time the table file was last written.
std::unique_ptr<test::ModalHandler> AnswerWarning(test::BoxAnswer answer,
                                                  test::SeenMessageBox& seen,
                                                  const std::string& file, QString* when) {
    return std::make_unique<test::ModalHandler>(
        [answer, &seen, file, when](QWidget* modal) {
            auto* box = static_cast<QMessageBox*>(modal);
            test::RecordBox(box, seen);
            *when = QFileInfo(QString::fromStdString(file))
                        .lastModified()
                        .toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
            test::Give(answer, box);
        },
        5000, test::IsBoxWithIcon(QMessageBox::Warning));
}

// A load that finds the copy of a cut-off save beside a damaged file asks,
// before it reads, whether to put the former content back: Return does and
// loads that; Escape loads the file as it is and keeps the copy.
TEST_F(CutOffSaveQuestions, ALoadOffersTheFormerContentOfADamagedFile) {
    for (const bool restore : {true, false}) {
        SCOPED_TRACE(restore ? "Return" : "Escape");
        const std::string copy = files.filePath(".table.txt.tablitsa-backup").toStdString();
        WriteFile(copy, kOld);
        test::SeenMessageBox seen;
        QString when;
        auto question = AnswerWarning(test::PressKey(restore ? Qt::Key_Return : Qt::Key_Escape),
                                      seen, table, &when);
        StartWith(kDamaged);

        ASSERT_TRUE(seen.seen);
        EXPECT_EQ(seen.title, QStringLiteral("Таблица"));
        EXPECT_EQ(seen.text,
                  QStringLiteral("Сохранение файла \"%1\" было прервано %2, и файл "
                                 "повреждён. Вернуть его прежнее содержимое из копии "
                                 "\"%3\"?")
                      .arg(QString::fromStdString(table), when, QString::fromStdString(copy)));
        EXPECT_EQ(seen.buttons, QStringList({"Вернуть", "Оставить как есть"}));
        EXPECT_EQ(seen.defaultButton, QStringLiteral("Вернуть"));
        EXPECT_EQ(seen.escapeButton, QStringLiteral("Оставить как есть"));
        EXPECT_EQ(ReadFile(table), restore ? kOld : kDamaged);
        EXPECT_EQ(fs::exists(copy), !restore);
        EXPECT_EQ(Table().Cell(0, 1), restore ? "Ann" : "Eve") << "the grid shows the file";
        fs::remove(copy);
    }
}

// A file that holds the whole text the cut-off save recorded needs nothing
// back: the copy goes without a question.
TEST_F(CutOffSaveQuestions, AWholeFileLoadsWithoutAQuestionAndTheCopyGoes) {
    WriteFile(table, kOld);
    {
        const FileDescriptor fd(::open(table.c_str(), O_RDONLY | O_CLOEXEC));
        char buffer[64];
        BackupCopy copy =
            BackupCopy::Make(*BackupPlace::Beside(table), fd.Get(), kOld.size(), buffer, table);
        Crc32c check;
        check.Update(kDamaged);
        ASSERT_EQ(copy.Record(kDamaged.size(), check.Value()), 0);
    }
    test::SeenMessageBox seen;
    auto box = test::ModalHandler::EveryTime(
        [&seen](QWidget* modal) {
            test::RecordBox(static_cast<QMessageBox*>(modal), seen);
            static_cast<QMessageBox*>(modal)->reject();
        },
        test::IsMessageBox);
    StartWith(kDamaged);
    EXPECT_FALSE(seen.seen) << seen.text.toStdString();
    EXPECT_EQ(test::NamesIn(files.path().toStdString()), std::vector<std::string>{"table.txt"});
    EXPECT_EQ(Table().Cell(0, 1), "Eve");
}

// A save that finds such a copy asks before it writes and removes it:
// «Записать» does both, by rename and in place; Escape does neither.
TEST_F(CutOffSaveQuestions, ASaveOverALeftCopyAsksFirst) {
    const std::string ours = "--Name (City)--\r\nAnn (Nice)\r\n";
    for (const bool hardLinked : {false, true}) {
        for (const bool write : {true, false}) {
            SCOPED_TRACE(std::string(hardLinked ? "in place" : "by rename") +
                         (write ? ", Записать" : ", Escape"));
            StartWith(kOld);
            const std::string copy = files.filePath(".table.txt.tablitsa-backup").toStdString();
            const std::string link = files.filePath("other-name.txt").toStdString();
            fs::remove(link);
            if (hardLinked) {
                fs::create_hard_link(table, link);
            }
            WriteFile(copy, "the former content\r\n");
            Table().SetCell(1, 1, "Nice");

            test::SeenMessageBox seen;
            auto question = test::AnswerBox(QMessageBox::Warning,
                                            write ? test::ClickButton(QStringLiteral("Записать"))
                                                  : test::PressKey(Qt::Key_Escape),
                                            seen);
            form->N12->trigger();

            ASSERT_TRUE(seen.seen);
            EXPECT_EQ(seen.text,
                      QStringLiteral("Записать таблицу в файл \"%1\" и удалить копию "
                                     "его прежнего содержимого \"%2\"?")
                          .arg(QString::fromStdString(table), QString::fromStdString(copy)));
            EXPECT_EQ(seen.buttons, QStringList({"Записать", "Отмена"}));
            EXPECT_EQ(seen.escapeButton, QStringLiteral("Отмена"));
            EXPECT_EQ(ReadFile(table), write ? ours : kOld);
            EXPECT_EQ(fs::exists(copy), !write);
            EXPECT_EQ(form->Document().HasUnsavedChanges(), !write);
            fs::remove(copy);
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
