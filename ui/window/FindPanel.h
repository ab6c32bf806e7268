#pragma once

#include <QWidget>

#include <optional>
#include <string>

#include "document/CellSearch.h"

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tablitsa {

class WindowFrame;

// The find panel: a strip below the grid with «Найти:», «Учитывать регистр»,
// «Далее» and «Назад», and for replacing a second strip with «Заменить на:»,
// «Заменить» and «Заменить все». Like the add-column panel it keeps to the
// window's bottom edge, and the window grows by its height while it is shown.
// It is drawn for the design width and clipped in a narrower window.
//
// Keys, from anywhere in the window: Ctrl+F shows the find strip alone,
// Ctrl+H both; F3 and Shift+F3 go to the next and the previous match (showing
// the panel first); Return in a field goes to the next one. Escape, which the
// window handles for all its panels, closes it (Close) and gives the focus
// back to the grid.
class FindPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDesignWidth = 379;
    static constexpr int kFindStrip = 60;
    static constexpr int kReplaceStrip = 30;

    enum class Mode { Hidden, Find, Replace };

    // A child of `form`, hidden, its keys added to the form's.
    explicit FindPanel(WindowFrame& form);

    Mode Shown() const { return mode_; }
    // The height the panel adds to the window now.
    int StripHeight() const;

    // The commands; each runs as a window command.
    void ShowFind();
    void ShowReplace();
    void Close();
    void FindNext();
    void FindPrevious();
    // Replaces the matches of the current match's cell, then goes to the next.
    void ReplaceOne();
    // Replaces every match as one change, computed as long work.
    void ReplaceEvery();

    QLineEdit* FindField() const { return findField_; }
    QCheckBox* MatchCase() const { return matchCase_; }
    QLineEdit* ReplaceField() const { return replaceField_; }
    QLabel* Status() const { return status_; }
    QPushButton* NextButton() const { return next_; }
    QPushButton* PreviousButton() const { return previous_; }
    QPushButton* ReplaceButton() const { return replace_; }
    QPushButton* ReplaceAllButton() const { return replaceAll_; }

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
    void AddKeys();
    // Makes the panel show `mode`, growing or shrinking the window by the
    // strips that come or go.
    void SetMode(Mode mode);
    // At the bottom edge of the window as it really is.
    void Place();
    void Run(void (FindPanel::*command)());
    void Find(SearchDirection direction);
    // The needle in the table's encoding as a matcher; nullopt when the
    // field is empty or the encoding cannot carry it.
    std::optional<TextMatcher> Matcher() const;
    // The matcher of the find field's text, with the cell editor closed first;
    // nothing (the focus in an empty field, or `noMatcherStatus` shown) when
    // there is no text to look for.
    std::optional<TextMatcher> StartSearch(const QString& noMatcherStatus);
    // Where a search starts: the last match while the current cell is still
    // the one it made current, else the current cell.
    CellPlace SearchFrom() const;
    void GoTo(CellPlace place);
    // The replacement text in the table's encoding; throws with a message
    // when the encoding cannot carry it.
    std::string Replacement() const;
    void SetStatus(const QString& text);

    WindowFrame& form_;
    Mode mode_ = Mode::Hidden;
    QLineEdit* findField_ = nullptr;
    QCheckBox* matchCase_ = nullptr;
    QPushButton* next_ = nullptr;
    QPushButton* previous_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* replaceLabel_ = nullptr;
    QLineEdit* replaceField_ = nullptr;
    QPushButton* replace_ = nullptr;
    QPushButton* replaceAll_ = nullptr;

    struct LastMatch {
        CellPlace match;    // may be a title cell
        CellPlace current;  // the current cell it left
    };
    std::optional<LastMatch> last_;
};

}  // namespace tablitsa
