#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

#include "GridView.h"
#include "UiTestSupport.h"
#include "Unit1.h"

namespace tablitsa::test {

// A shown, active main window, made anew for every test.
class FormTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(hive.isValid());
        // Each test starts as a fresh run of the program.
        TablePath.clear();
        ColumnWidth = countRows = countColumns = 0;
        VertScrollRoomPending = HorzScrollRoomPending = false;
        form = std::make_unique<TForm1>(hive.path().toStdString());
        form->show();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }
    void TearDown() override { form.reset(); }

    StringGrid& Table() { return form->StringGrid1->Table(); }

    QTemporaryDir hive;  // the settings; never the machine's own
    std::unique_ptr<TForm1> form;
};

}  // namespace tablitsa::test
