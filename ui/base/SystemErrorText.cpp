/*
 * Turns error numbers into Russian text for messages. A fixed table pairs each known number with a
 * wording and, for a few, with Qt's English source text, which tells whether Qt has a translation
 * loaded. SystemErrorText appends the reason found there to the error's own message.
 */
#include "ui/base/SystemErrorText.h"

#include <QtGlobal>

#include <cerrno>

#include "fileio/SystemError.h"

namespace tablitsa {

namespace {

// One row of the wording table. A null `qtSource` means Qt is not asked for that number and
// `russian` is used directly.
struct Reason {
    int number;
    const char* russian;
    // Qt's own untranslated text for the number, when its translations hold
    // one; qt_error_string gives it back unchanged when none is loaded.
    const char* qtSource = nullptr;
};

// The numbers that opening, reading, writing and replacing a file or a
// settings key can meet.
constexpr Reason kReasons[] = {
    {ENOENT, "Файл или каталог не существует", "No such file or directory"},
    {EACCES, "Доступ запрещён", "Permission denied"},
    {ENOSPC, "Нет свободного места на устройстве", "No space left on device"},
    {EMFILE, "Слишком много открытых файлов", "Too many open files"},
    {EPERM, "Операция не позволена"},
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
    {ENODEV, "Нет такого устройства"},
    {ETXTBSY, "Файл занят: это выполняемая программа"},
    {EBUSY, "Устройство или ресурс заняты"},
    {ENFILE, "Слишком много открытых файлов в системе"},
    {ENOMEM, "Недостаточно памяти"},
    {EAGAIN, "Ресурс временно недоступен"},
    {EINTR, "Операция прервана"},
    {EINVAL, "Недопустимый аргумент"},
    {EBADF, "Неверный дескриптор файла"},
    {EXDEV, "Файлы на разных файловых системах"},
    {ENOTEMPTY, "Каталог не пуст"},
    {EOVERFLOW, "Значение слишком велико для этого типа данных"},
    {ESPIPE, "Недопустимое перемещение по файлу"},
    {EPIPE, "Канал закрыт другой стороной"},
    {ENOLCK, "Нет свободных блокировок"},
    {EDEADLK, "Обнаружена взаимная блокировка"},
    {EOPNOTSUPP, "Операция не поддерживается"},
    {ENOSYS, "Функция не реализована"},
    {ESTALE, "Файл на сетевом диске больше недоступен"},
    {ETIMEDOUT, "Время ожидания истекло"},
    {ENOMEDIUM, "Носитель не найден"},
    {EUCLEAN, "Файловая система повреждена и требует проверки"},
    // The program's own number, for a folder of its own that is not the user's.
    {kFolderOfAnotherUser, "Папка принадлежит другому пользователю"},
};

}  // namespace

// Searches the table from the top, so the first row with the number decides. A number without a
// row, say 9999, gives «Системная ошибка с кодом 9999».
QString SystemReasonText(int errorNumber) {
    if (errorNumber == 0) {
        return {};
    }
    for (const Reason& reason : kReasons) {
        if (reason.number != errorNumber) {
            continue;
        }
        if (reason.qtSource != nullptr) {
            const QString qt = qt_error_string(errorNumber);
            // Text equal to the source means no translation was applied. For EACCES, "Permission
            // denied" coming back unchanged leads to «Доступ запрещён» from the table, while a
            // differing text is returned as Qt gave it.
            if (qt != QLatin1String(reason.qtSource)) {
                return qt;
            }
        }
        return QString::fromUtf8(reason.russian);
    }
    return QStringLiteral("Системная ошибка с кодом %1").arg(errorNumber);
}

// The message is read as UTF-8, as fromStdString does. The number is tested before the colon is
// added, because 0 has an empty reason and would leave the message ending in ": ".
QString SystemErrorText(const SystemError& error) {
    QString text = QString::fromStdString(error.Message());
    if (error.ErrorNumber() != 0) {
        text += QStringLiteral(": ") + SystemReasonText(error.ErrorNumber());
    }
    return text;
}

}  // namespace tablitsa
