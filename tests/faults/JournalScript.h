#pragma once

// The edits, undos and saves the journal kill test makes in a window and
// replays on a plain grid: step i of the script depends on i alone.

#include <string>

namespace tablitsa::faults {

constexpr const char* kScriptTable =
    "--Name (Age, City)--\r\nBob (25, Rome)\r\nAnn (30, Oslo)\r\nCy (41, Kyiv)\r\n";
constexpr int kScriptColumns = 3;  // of the table above, before any is added
constexpr int kScriptRows = 4;

constexpr int kLastRow = -1;

struct ScriptStep {
    enum class Kind { Cell, AddRow, AddColumn, Sort, Save, Undo, Redo } kind = Kind::Cell;
    int col = 0;
    int row = 0;       // kLastRow: the table's last row at the time
    std::string text;  // the cell's text or the column's name, ASCII
};

inline ScriptStep StepOf(int i) {
    ScriptStep step;
    if (i % 13 == 5) {
        step.kind = ScriptStep::Kind::AddRow;
    } else if (i % 13 == 6) {
        // The added row gets its key at once: a saved row with values but no
        // key would load shifted, and the save would stop to ask.
        step.row = kLastRow;
        step.text = "k" + std::to_string(i);
    } else if (i % 37 == 36) {
        step.kind = ScriptStep::Kind::Save;
    } else if (i > 0 && (i % 37 == 0 || i % 37 == 1)) {
        // Ctrl+Z twice right after a save: back past it.
        step.kind = ScriptStep::Kind::Undo;
    } else if (i > 0 && i % 37 == 2) {
        step.kind = ScriptStep::Kind::Redo;
    } else if (i % 41 == 20) {
        step.kind = ScriptStep::Kind::AddColumn;
        step.text = "C" + std::to_string(i);
    } else if (i % 7 == 3) {
        step.kind = ScriptStep::Kind::Sort;
        step.col = (i / 7) % kScriptColumns;
    } else {
        step.col = (i * 5) % kScriptColumns;
        step.row = 1 + (i * 3) % (kScriptRows - 1);
        step.text = std::to_string((i * 7919) % 1000) + "v" + std::to_string(i);
    }
    return step;
}

inline int RowOf(const ScriptStep& step, int rowCount) {
    return step.row == kLastRow ? rowCount - 1 : step.row;
}

}  // namespace tablitsa::faults
