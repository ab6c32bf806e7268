#include "SafeSaveQuestions.h"

#include <QByteArray>
#include <QFile>

#include "QuestionBox.h"

namespace tablitsa {

namespace {

QString Shown(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

}  // namespace

bool AskToCreateLinkTarget(QWidget* parent, const QString& path, const QString& target) {
    QuestionBox box(parent, QMessageBox::Warning,
                    QStringLiteral("\"%1\" — символическая ссылка на файл \"%2\", которого нет. "
                                   "Создать этот файл?")
                        .arg(path, target));
    QPushButton* create = box.AddButton(QStringLiteral("Создать"), QMessageBox::AcceptRole);
    QPushButton* cancel = box.AddButton(QStringLiteral("Отмена"), QMessageBox::RejectRole);
    return box.Ask(cancel, cancel) == create;
}

std::optional<SaveOptions> AgreeToSave(QWidget* parent, const std::string& path) {
    const SavePreview preview = PreviewSave(path);
    SaveOptions options;
    if (preview.missingLinkTarget) {
        if (!AskToCreateLinkTarget(parent, Shown(path), Shown(*preview.missingLinkTarget))) {
            return std::nullopt;
        }
        options.createLinkTarget = preview.missingLinkTarget;
    }
    return options;
}

}  // namespace tablitsa
