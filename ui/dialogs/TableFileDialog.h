#pragma once

#include <QFileDialog>
#include <QString>

#include <optional>

namespace tablitsa {

// The open and save dialogs for table files. Each proposes the file it
// returned the previous time.
class TableFileDialog : public QFileDialog {
    Q_OBJECT
public:
    enum class Kind { Open, Save };

    TableFileDialog(QWidget* parent, Kind kind);

    // The full path of the chosen file, or nullopt when cancelled.
    std::optional<QString> Execute();

public slots:
    void accept() override;
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Keeps the whole dialog, its frame included, inside the available area
    // of the screen its parent is on, whatever the scale factor: its size
    // before it is shown, its place once it is.
    void FitAvailableArea();
    void MoveIntoAvailableArea();
    // Widens the detail view's columns to the widest name, size, type and
    // date they show, and the dialog to hold them all, as far as its room
    // goes.
    void WidenColumns();

    Kind kind_;
    QString lastFile_;
};

}  // namespace tablitsa
