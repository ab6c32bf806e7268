/*
 * Checks the Russian wording of system errors at three levels: the bare reason for a number, a
 * message joined with its reason, and the box shown when a command run by RunCommand throws. One
 * table of numbers and texts is walked twice, before and after Qt's translator is installed, so a
 * wording that leaned on the translator would differ between the passes.
 */
#include "ui/base/SystemErrorText.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QRegularExpression>
#include <QTranslator>
#include <QWidget>

#include <gtest/gtest.h>

#include <cerrno>
#include <new>

#include "UiTestSupport.h"
#include "fileio/SystemError.h"
#include "ui/work/CommandBoundary.h"

using namespace tablitsa;

namespace {

struct Wording {
    int number;
    const char* text;
};

// The reasons the issue names and the ones the program can meet beside them.
const Wording kWordings[] = {
    {ENOENT, "Файл или каталог не существует"},
    {EACCES, "Доступ запрещён"},
    {ENOSPC, "Нет свободного места на устройстве"},
    {EMFILE, "Слишком много открытых файлов"},
    {EROFS, "Файловая система доступна только для чтения"},
    {EISDIR, "Это каталог"},
    {ENOTDIR, "Часть пути не является каталогом"},
    {EFBIG, "Файл слишком велик"},
    {ENAMETOOLONG, "Слишком длинное имя файла"},
    {ELOOP, "Слишком много уровней символьных ссылок"},
    {EMLINK, "Слишком много ссылок на файл"},
    {EDQUOT, "Превышена дисковая квота"},
    {EIO, "Ошибка ввода-вывода"},
    {EEXIST, "Файл уже существует"},
    {ENXIO, "Нет такого устройства или адреса"},
    {ETXTBSY, "Файл занят: это выполняемая программа"},
    {EBUSY, "Устройство или ресурс заняты"},
    {ENFILE, "Слишком много открытых файлов в системе"},
    {ENOMEM, "Недостаточно памяти"},
    {EPERM, "Операция не позволена"},
    {kFolderOfAnotherUser, "Папка принадлежит другому пользователю"},
    {9999, "Системная ошибка с кодом 9999"},
};

// Qt's translations, installed for the life of the object, as the program
// installs them at start.
class QtRussian {
public:
    QtRussian() {
        loaded_ = translator_.load(QStringLiteral("qtbase_ru"),
                                   QLibraryInfo::path(QLibraryInfo::TranslationsPath));
        if (loaded_) {
            QCoreApplication::installTranslator(&translator_);
        }
    }
    // Needs no check of loaded_: removing a translator that was never installed does nothing. The
    // removal keeps Qt's texts out of the tests that run later in the same process.
    ~QtRussian() { QCoreApplication::removeTranslator(&translator_); }
    bool Loaded() const { return loaded_; }

private:
    QTranslator translator_;
    bool loaded_ = false;
};

void ExpectWordings() {
    for (const Wording& w : kWordings) {
        SCOPED_TRACE(w.number);
        // toStdString() gives UTF-8, and with a std::string on one side the contents are compared,
        // not the pointers.
        EXPECT_EQ(SystemReasonText(w.number).toStdString(), w.text);
    }
}

}  // namespace

// The same Russian wording whether or not Qt's own translations are there to
// give theirs.
TEST(SystemReasonText, RussianForEveryNumberWithAndWithoutQtTranslations) {
    {
        SCOPED_TRACE("without Qt's translations");
        ExpectWordings();
    }
    // Must come after the first pass, since the constructor installs the translator at once.
    QtRussian qt;
    if (!qt.Loaded()) {
        // Leaves the test here; the pass without translations has already run and its failures
        // still count.
        GTEST_SKIP() << "qtbase_ru is not installed";
    }
    SCOPED_TRACE("with Qt's translations");
    ExpectWordings();
    // Shows the translator is really in force: qt_error_string looks its text up through it, so
    // the two agree only when Qt's text is the Russian one too.
    EXPECT_EQ(SystemReasonText(EACCES), qt_error_string(EACCES)) << "Qt's own text";
}

// No number the system defines comes out in English.
TEST(SystemReasonText, NoLatinLettersForAnyNumber) {
    const QRegularExpression latin(QStringLiteral("[A-Za-z]"));
    EXPECT_TRUE(SystemReasonText(0).isEmpty());
    // The range takes in numbers that stand for no error, such as 41 and 58 on Linux; these too
    // must give some text without Latin letters.
    for (int number = 1; number < 140; ++number) {
        SCOPED_TRACE(number);
        const QString text = SystemReasonText(number);
        EXPECT_FALSE(text.isEmpty());
        EXPECT_FALSE(text.contains(latin)) << text.toStdString();
    }
}

TEST(SystemErrorText, MessageThenReason) {
    EXPECT_EQ(SystemErrorText(SystemError("Не удалось открыть файл \"a.txt\"", ENOENT)),
              QStringLiteral("Не удалось открыть файл \"a.txt\": Файл или каталог не существует"));
    // Without a number the message stands alone, with no colon after it.
    EXPECT_EQ(SystemErrorText(SystemError("Файл \"a.txt\" пуст")),
              QStringLiteral("Файл \"a.txt\" пуст"));
}

// The error box words the system's reason; running out of memory is worded
// the same way.
TEST(SystemErrorText, TheErrorBoxShowsTheRussianReason) {
    QWidget window;
    window.show();
    struct Case {
        const char* what;
        std::function<void()> fail;
        QString text;
    } cases[] = {
        {"a system error", [] { throw SystemError("Не удалось сохранить файл \"b.txt\"", EROFS); },
         QStringLiteral("Не удалось сохранить файл \"b.txt\": Файловая система доступна только "
                        "для чтения")},
        {"out of memory", [] { throw std::bad_alloc(); }, QStringLiteral("Недостаточно памяти")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared before the handler, which keeps a reference to it, and new for each case so
        // that no text is left from the last one.
        test::SeenMessageBox seen;
        // Armed before RunCommand, which blocks while the box is open: the handler's timer fires
        // in the box's own event loop, records it and clicks OK.
        test::ModalHandler handler(test::RecordAndOk(seen));
        RunCommand(&window, c.fail);
        // Tells a box that never came from one with the wrong text.
        EXPECT_TRUE(handler.Seen());
        EXPECT_EQ(seen.text, c.text);
        EXPECT_EQ(seen.title, QStringLiteral("Таблица"));
    }
}
