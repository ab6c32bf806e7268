#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "UiTestSupport.h"
#include "ui/grid/GridView.h"
#include "ui/window/Unit1.h"

namespace tablitsa::test {

// Makes the main window on the settings hive `hive`, shows it and waits until
// it is active.
inline void ShowForm(std::unique_ptr<TForm1>& form, const std::filesystem::path& hive) {
    form = std::make_unique<TForm1>(hive);
    form->show();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
}

// A shown, active main window, made anew for every test.
class FormTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(hive.isValid());
        ShowForm(form, hive.path().toStdString());
    }
    void TearDown() override { form.reset(); }

    StringGrid& Table() { return form->StringGrid1->Table(); }

    QTemporaryDir hive;  // the settings; never the machine's own
    std::unique_ptr<TForm1> form;
};

}  // namespace tablitsa::test
