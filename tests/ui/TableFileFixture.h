#pragma once

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "FormFixture.h"
#include "Registry.h"
#include "ScratchFiles.h"

namespace tablitsa::test {

// A window started as a run that remembers the table file `table` does: it
// loads the file at once. The file and the settings live in temporary
// folders of their own.
class TableFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(hive.isValid() && files.isValid());
        std::filesystem::create_directories(std::filesystem::path(hive.path().toStdString()) /
                                            "HKEY_LOCAL_MACHINE" / "SOFTWARE");
        table = files.filePath("table.txt").toStdString();
    }
    void TearDown() override { form.reset(); }

    // Writes `bytes` into the table file and starts the window on it.
    void StartWith(const std::string& bytes) {
        form.reset();
        WriteFile(table, bytes);
        Registry settings(hive.path().toStdString());
        ASSERT_TRUE(settings.OpenKey("SOFTWARE\\Mervex", true));
        settings.WriteString("BaseFilePath", table);
        settings.WriteInteger("countRows", 10);
        settings.WriteInteger("countColumns", 8);
        settings.CloseKey();
        ShowForm(form, hive.path().toStdString());
        ASSERT_TRUE(form->Document().IsFile(table)) << "the table loaded";
    }

    StringGrid& Table() { return form->StringGrid1->Table(); }
    GridModel& Model() { return form->StringGrid1->Model(); }
    QModelIndex ViewCell(int col, int row) { return Model().IndexOfCell(col, row); }

    QTemporaryDir hive;  // the settings; never the machine's own
    QTemporaryDir files;
    std::string table;
    std::unique_ptr<TForm1> form;
};

}  // namespace tablitsa::test
