// Faults as the window meets them: the error box says what went wrong, the
// table on screen and the files on disk stay as they were, and the next
// command that can succeed does.

#include <QAction>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>

#include "FaultSupport.h"
#include "FormFixture.h"
#include "TableFileFixture.h"
#include "TableReference.h"
#include "TableTexts.h"
#include "UiTestSupport.h"
#include "settings/Registry.h"
#include "table/format/TableFormat.h"
#include "table/store/StringGrid.h"
#include "ui/grid/GridView.h"
#include "ui/window/Unit1.h"
#include "ui/work/CommandBoundary.h"

namespace tablitsa::faults {
namespace {

namespace test = tablitsa::test;

using tablitsa::test::ShowForm;

// Answers what the commands ask while it lives: a file dialog with `answer`
// (or cancels it), a question about replacing a file with Yes, and an error
// box with OK after noting its caption and text. Two handlers, because a
// handler waiting in a nested dialog answers nothing meanwhile.
class ModalScript {
public:
    std::optional<std::string> answer;
    std::function<void()> afterFileChosen;
    int fileDialogs = 0;
    QStringList errorTexts;
    QStringList errorTitles;

private:
    void AnswerFileDialog(QFileDialog* dialog) {
        ++fileDialogs;
        if (!answer) {
            dialog->reject();
            return;
        }
        test::TypeFileName(dialog, QString::fromStdString(*answer));
        QMetaObject::invokeMethod(dialog, "accept");
        if (dialog->result() == QDialog::Accepted && afterFileChosen) {
            afterFileChosen();
        }
    }
    void AnswerBox(QMessageBox* box) {
        if (box->icon() == QMessageBox::Critical) {
            errorTitles << box->windowTitle();
            errorTexts << box->text();
            box->button(QMessageBox::Ok)->click();
        } else if (QAbstractButton* yes = box->button(QMessageBox::Yes)) {
            yes->click();
        } else {
            box->reject();
        }
    }

    std::unique_ptr<test::ModalHandler> files_ = test::ModalHandler::EveryTime(
        [this](QWidget* modal) { AnswerFileDialog(static_cast<QFileDialog*>(modal)); },
        test::IsFileDialog);
    std::unique_ptr<test::ModalHandler> boxes_ = test::ModalHandler::EveryTime(
        [this](QWidget* modal) { AnswerBox(static_cast<QMessageBox*>(modal)); },
        test::IsMessageBox);
};

using test::MakeTable;

// The columns of the tables the tests open and save.
constexpr int kColumns = 8;

class WindowFaults : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(hive.isValid());
        test::PrepareHive(HivePath());
    }
    void TearDown() override { form.reset(); }

    fs::path HivePath() const { return hive.path().toStdString(); }
    fs::path Software() const { return HivePath() / "HKEY_LOCAL_MACHINE" / "SOFTWARE"; }
    fs::path ValuesFile() const { return Software() / "Mervex" / "values.reg"; }

    void MakeForm() { ShowForm(form, HivePath()); }
    StringGrid& Table() { return form->StringGrid1->Table(); }

    std::string Stored(const char* name) const {
        Registry settings(HivePath());
        if (!settings.OpenKey("SOFTWARE\\Mervex", false)) {
            return "<no key>";
        }
        return name[0] == 'B' ? settings.ReadString(name)
                              : std::to_string(settings.ReadInteger(name));
    }

    // What a command left on screen.
    struct Shown {
        int cols, rows, width, height;
        std::string cell;
        std::size_t sortItems;
        bool operator==(const Shown&) const = default;
    };
    Shown Screen() {
        return {Table().ColCount(),
                Table().RowCount(),
                form->OuterWidth(),
                form->OuterHeight(),
                std::string(Table().Cell(0, 1)),
                form->SortItems.size()};
    }

    QTemporaryDir hive;
    TempDir files;
    std::unique_ptr<TForm1> form;
};

// Open of a file that is no table: the box names the file and says why, the
// table shown before stays, and so do the path and the settings. Save then
// writes the table shown to its own file, never to the other one.
TEST_F(WindowFaults, OpenOfSomethingThatIsNoTable) {
    const std::string good = files / "good.txt";
    WriteFile(good, MakeTable(kColumns, 3));
    const std::string fifo = files / "fifo.txt";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const std::string nul = files / "nul.txt";
    WriteFile(nul, std::string(64 * 1024, '\0'));
    std::mt19937 random(7);
    std::string high(64 * 1024, '\0');
    for (char& c : high) {
        c = static_cast<char>(0x80 + random() % 0x80);
    }
    const std::string highFile = files / "high.txt";
    WriteFile(highFile, high);
    const std::string gone = files / "gone.txt";

    struct Case {
        const char* what;
        std::string path;
        std::string reason;
        std::function<void()> afterChosen;
    } cases[] = {
        {"a FIFO", fifo, "это канал, а не обычный файл", {}},
        {"/dev/zero", "/dev/zero", "это устройство, а не обычный файл", {}},
        {"only NUL bytes", nul, "пуст", {}},
        {"bytes 0x80-0xFF only", highFile, "первая строка", {}},
        {"deleted between the dialog and the read", gone, ": Файл или каталог не существует",
         [gone] { fs::remove(gone); }},
    };
    MakeForm();
    {
        ModalScript script;
        script.answer = good;
        form->N8->trigger();
        ASSERT_TRUE(script.errorTexts.isEmpty()) << script.errorTexts.join("\n").toStdString();
    }
    const Shown before = Screen();
    ASSERT_EQ(before.cell, "k1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(gone, MakeTable(kColumns, 1));
        ModalScript script;
        script.answer = c.path;
        script.afterFileChosen = c.afterChosen;
        form->N8->trigger();
        EXPECT_EQ(script.fileDialogs, 1);
        EXPECT_EQ(script.errorTexts.size(), 1);
        EXPECT_EQ(script.errorTitles.value(0), QStringLiteral("Таблица"));
        const std::string text = script.errorTexts.value(0).toStdString();
        EXPECT_NE(text.find(c.path), std::string::npos) << text;
        EXPECT_NE(text.find(c.reason), std::string::npos) << text;
        EXPECT_EQ(Screen(), before);
        EXPECT_EQ(form->TablePath, good);
        EXPECT_EQ(Stored("BaseFilePath"), good);
    }
    const std::string highBytes = ReadFile(highFile);
    ModalScript script;  // cancels a dialog
    form->N12->trigger();
    EXPECT_EQ(script.fileDialogs, 0) << "the grid's own file";
    EXPECT_EQ(ReadFile(highFile), highBytes);
    EXPECT_EQ(ReadFile(good), MakeTable(kColumns, 3));
}

// Open records the chosen file in three settings writes once it has loaded
// it. When one fails, the grid holds the new table, and Save writes it only
// to the file it came from: without asking when the settings name that file,
// after asking for a name when the first write failed.
TEST_F(WindowFaults, SaveAfterAnOpenWhoseSettingsWriteFailed) {
    const std::string first = files / "first.txt", second = files / "second.txt";
    struct Case {
        const char* what;
        std::function<void()> breakSettings;
        std::function<void()> restore;
        const char* named;        // the value the box names
        std::string storedAfter;  // BaseFilePath after the Open
        bool saveAsks;
    } cases[] = {
        {"BaseFilePath not written",
         [this] {
             const fs::path lock = Software() / "Mervex" / "values.lock";
             fs::remove(lock);
             fs::create_directory(lock);  // no writer can take the lock
         },
         [] {}, "«BaseFilePath»", first, true},
        {"BaseFilePath written, countColumns not",
         [&] {
             // Without countColumns in the file, its write makes the file
             // grow past the size that BaseFilePath's write leaves it at.
             WriteFile(ValuesFile(),
                       "\"BaseFilePath\"=\"" + first + "\"\n\"countRows\"=dword:0000000a\n");
             const fs::path scratch = files / "scratch-hive";
             const fs::path key = scratch / "HKEY_LOCAL_MACHINE" / "SOFTWARE" / "Mervex";
             fs::create_directories(key);
             fs::copy_file(ValuesFile(), key / "values.reg");
             {
                 Registry settings(scratch);
                 ASSERT_TRUE(settings.OpenKey("SOFTWARE\\Mervex", false));
                 settings.WriteString("BaseFilePath", second);
             }
             struct rlimit limit {};
             ::getrlimit(RLIMIT_FSIZE, &limit);
             limit.rlim_cur = fs::file_size(key / "values.reg");
             ::signal(SIGXFSZ, SIG_IGN);
             ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
         },
         [] {
             struct rlimit limit {};
             ::getrlimit(RLIMIT_FSIZE, &limit);
             limit.rlim_cur = limit.rlim_max;
             ::setrlimit(RLIMIT_FSIZE, &limit);
             ::signal(SIGXFSZ, SIG_DFL);
         },
         "«countColumns»", second, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        form.reset();
        fs::remove_all(Software() / "Mervex");
        fs::remove_all(files / "scratch-hive");
        WriteFile(first, MakeTable(kColumns, 2));
        WriteFile(second, MakeTable(kColumns, 4));
        ASSERT_NO_FATAL_FAILURE(test::StartWithRememberedTable(form, HivePath(), first));
        ASSERT_EQ(Table().Cell(0, 2), "k2");
        c.breakSettings();
        {
            ModalScript script;
            script.answer = second;
            form->N8->trigger();
            c.restore();
            EXPECT_EQ(script.errorTexts.size(), 1);
            EXPECT_TRUE(script.errorTexts.value(0).contains(QString::fromUtf8(c.named)))
                << script.errorTexts.value(0).toStdString();
        }
        EXPECT_EQ(Table().RowCount(), 5) << "the second table is loaded";
        EXPECT_EQ(Stored("BaseFilePath"), c.storedAfter);

        Table().SetCell(1, 1, "edited");
        ModalScript script;  // cancels a dialog
        form->N12->trigger();
        EXPECT_TRUE(script.errorTexts.isEmpty()) << script.errorTexts.join("\n").toStdString();
        EXPECT_EQ(script.fileDialogs, c.saveAsks ? 1 : 0);
        EXPECT_EQ(ReadFile(first), MakeTable(kColumns, 2))
            << "never the second table over the first file";
        EXPECT_EQ(ReadFile(second).find("edited") != std::string::npos, !c.saveAsks)
            << ReadFile(second);
    }
}

// Save as past a file-size limit: this process's own, with SIGXFSZ ignored
// so the short write is an error rather than the end of the program.
TEST_F(WindowFaults, SaveAsThatRunsOutOfRoom) {
    const std::string big = files / "big.txt";
    WriteFile(big, MakeTable(kColumns, 4000));
    fs::create_directory(files / "out");
    const fs::path target = files / "out" / "t.txt";
    const std::string old = MakeTable(kColumns, 2);
    WriteFile(target, old);
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    const ino_t inode = st.st_ino;

    MakeForm();
    form->TablePath = big;
    RunCommand(form.get(), [&] { form->LoadTable(); });
    ASSERT_EQ(Table().RowCount(), 4001);
    const std::string expected = JoinTableLines(BuildTableLines(Table()));
    ASSERT_GT(expected.size(), 64u * 1024);

    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    {
        ModalScript script;
        script.answer = target.string();
        form->N4->trigger();
        ::setrlimit(RLIMIT_FSIZE, &saved);
        ASSERT_EQ(script.errorTexts.size(), 1);
        const std::string text = script.errorTexts[0].toStdString();
        EXPECT_NE(text.find(target.string()), std::string::npos) << text;
        EXPECT_NE(text.find(": Файл слишком велик"), std::string::npos) << text;
    }
    ::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(ReadFile(target), old);
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_ino, inode);
    EXPECT_EQ(Entries(files / "out"), std::vector<std::string>{"t.txt"});

    ModalScript script;
    script.answer = target.string();
    form->N4->trigger();
    EXPECT_TRUE(script.errorTexts.isEmpty()) << script.errorTexts.join("\n").toStdString();
    EXPECT_EQ(ReadFile(target), expected);
    EXPECT_EQ(Entries(files / "out"), std::vector<std::string>{"t.txt"});
}

// A values file that is cut short, binary or holds a value of the wrong
// type: the start shows the box naming the value, the window opens with its
// empty grid, and the next Open writes a store that reads cleanly again.
TEST_F(WindowFaults, StartWithADamagedValuesFile) {
    const std::string table = files / "t.txt";
    WriteFile(table, MakeTable(kColumns, 2));
    std::mt19937 random(11);
    std::string binary(4096, '\0');
    for (char& c : binary) {
        c = static_cast<char>(random());
    }
    struct Case {
        const char* what;
        std::string values;
        std::string named;
    } cases[] = {
        {"cut short", "\"BaseFilePath\"=\"" + table + "\"\n\"countRows\"=dword:0000",
         "«BaseFilePath»"},
        {"binary", binary, "«BaseFilePath»"},
        {"countRows of the wrong type",
         "\"BaseFilePath\"=\"" + table +
             "\"\n\"countRows\"=\"10\"\n\"countColumns\"=dword:00000008\n",
         "«countRows»"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        form.reset();
        fs::remove_all(Software() / "Mervex");
        fs::create_directories(Software() / "Mervex");
        WriteFile(ValuesFile(), c.values);
        {
            ModalScript script;
            MakeForm();
            EXPECT_EQ(script.errorTexts.size(), 1);
            const std::string text = script.errorTexts.value(0).toStdString();
            EXPECT_NE(text.find(c.named), std::string::npos) << text;
        }
        EXPECT_EQ(Table().ColCount(), 5) << "the form's empty grid";
        EXPECT_TRUE(form->SortItems.empty());

        ModalScript script;
        script.answer = table;
        form->N8->trigger();
        EXPECT_TRUE(script.errorTexts.isEmpty()) << script.errorTexts.join("\n").toStdString();
        EXPECT_EQ(Table().Cell(0, 2), "k2");
        EXPECT_EQ(Stored("BaseFilePath"), table);
        EXPECT_EQ(Stored("countRows"), std::to_string(form->countRows));
        EXPECT_EQ(Stored("countColumns"), std::to_string(form->countColumns));
    }
}

// The hive is deleted while the program runs: Save asks for a file as on a
// machine without settings, Open loads the table and reports that it cannot
// record the file, and once the hive is back Open records it again.
TEST_F(WindowFaults, HiveDeletedWhileRunning) {
    const std::string first = files / "first.txt", second = files / "second.txt";
    WriteFile(first, MakeTable(kColumns, 2));
    WriteFile(second, MakeTable(kColumns, 4));
    ASSERT_NO_FATAL_FAILURE(test::StartWithRememberedTable(form, HivePath(), first));
    ASSERT_EQ(Table().RowCount(), 3);

    fs::remove_all(HivePath() / "HKEY_LOCAL_MACHINE");
    {
        ModalScript script;  // cancels the dialog
        form->N12->trigger();
        EXPECT_EQ(script.fileDialogs, 1) << "Save asks for a file";
        EXPECT_TRUE(script.errorTexts.isEmpty()) << script.errorTexts.join("\n").toStdString();
        EXPECT_EQ(ReadFile(first), MakeTable(kColumns, 2));
    }
    {
        ModalScript script;
        script.answer = second;
        form->N8->trigger();
        ASSERT_EQ(script.errorTexts.size(), 1);
        EXPECT_TRUE(script.errorTexts[0].contains(QStringLiteral("«BaseFilePath»")))
            << script.errorTexts[0].toStdString();
        EXPECT_EQ(Table().RowCount(), 5) << "recorded after the load";
        EXPECT_EQ(form->TablePath, second);
        EXPECT_FALSE(fs::exists(HivePath() / "HKEY_LOCAL_MACHINE")) << "nothing makes the hive";
    }

    fs::create_directories(Software());
    ModalScript script;
    script.answer = second;
    form->N8->trigger();
    EXPECT_TRUE(script.errorTexts.isEmpty()) << script.errorTexts.join("\n").toStdString();
    EXPECT_EQ(Table().RowCount(), 5);
    EXPECT_EQ(Stored("BaseFilePath"), second);
    EXPECT_EQ(Stored("countRows"), "10");
    EXPECT_EQ(Stored("countColumns"), "8");
}

}  // namespace
}  // namespace tablitsa::faults
