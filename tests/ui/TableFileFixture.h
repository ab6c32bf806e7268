#pragma once

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "FormFixture.h"
#include "ScratchFiles.h"
#include "SettingsHive.h"

namespace tablitsa::test {

// Starts the window on `hive` as the run after one that opened `table` does:
// it loads the file at once.
inline void StartWithRememberedTable(std::unique_ptr<TForm1>& form,
                                     const std::filesystem::path& hive, const std::string& table,
                                     int rows = kRememberedRows, int columns = kRememberedColumns) {
    ASSERT_NO_FATAL_FAILURE(RememberTable(hive, table, rows, columns));
    ShowForm(form, hive);
}

// A window on a settings hive of its own, which the test may have remember a
// table; the table files live in a temporary folder of their own.
class WindowHiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(hive.isValid() && files.isValid());
        PrepareHive(HivePath());
    }
    void TearDown() override { form.reset(); }

    std::filesystem::path HivePath() const { return hive.path().toStdString(); }
    // Starts the window as a run with no table remembered, or with the
    // settings the test wrote.
    void MakeForm() { ShowForm(form, HivePath()); }
    void StartWithRememberedTable(const std::string& table, int rows = kRememberedRows,
                                  int columns = kRememberedColumns) {
        test::StartWithRememberedTable(form, HivePath(), table, rows, columns);
    }

    StringGrid& Table() { return form->StringGrid1->Table(); }

    QTemporaryDir hive;  // the settings; never the machine's own
    QTemporaryDir files;
    std::unique_ptr<TForm1> form;
};

// The window started on the table file `table`, which it loads at once.
class TableFileTest : public WindowHiveTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(WindowHiveTest::SetUp());
        table = files.filePath("table.txt").toStdString();
    }

    // Writes `bytes` into the table file and starts the window on it.
    void StartWith(const std::string& bytes) {
        form.reset();
        WriteFile(table, bytes);
        ASSERT_NO_FATAL_FAILURE(StartWithRememberedTable(table));
        ASSERT_TRUE(form->Document().IsFile(table)) << "the table loaded";
    }

    GridModel& Model() { return form->StringGrid1->Model(); }
    QModelIndex ViewCell(int col, int row) { return Model().IndexOfCell(col, row); }

    std::string table;
};

}  // namespace tablitsa::test
