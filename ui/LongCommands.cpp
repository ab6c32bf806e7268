#include "LongCommands.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "CommandBoundary.h"
#include "GridView.h"
#include "LongWork.h"
#include "RowSort.h"
#include "StringGrid.h"
#include "TableFileWriter.h"
#include "TableFormat.h"
#include "TableLoad.h"

namespace tablitsa {

namespace {

// The file's text goes to the writer in pieces of this size, each one a step
// of the bar.
constexpr std::size_t kSaveSlice = std::size_t{1} << 20;

// Gives `aside` what a load keeps of the table on view: the counts (a file of
// the title line alone keeps RowCount), the fixed column and the current cell.
void LayOutLike(const StringGrid& shown, StringGrid& aside) {
    aside.SetColCount(shown.ColCount());
    aside.SetRowCount(shown.RowCount());
    aside.SetFixedCols(shown.FixedCols());
    aside.SetCurrentCell(shown.Col(), shown.Row());
}

}  // namespace

int LoadTableInBackground(LongWork& work, const std::string& path, int colWidth, StringGrid& grid) {
    StringGrid aside;
    LayOutLike(grid, aside);
    bool rejected = false;
    int dataLines = 0;
    work.Run(Job::Load, [&](Progress& progress) {
        // Read the file, then fill the store: two steps.
        progress.SetTotal(2);
        const std::optional<TableFile> file = ReadTableFile(path);
        if (!file) {
            rejected = true;
            return;
        }
        progress.SetDone(1);
        progress.ThrowIfCancelled();
        PutTableIntoGrid(*file, aside);
        aside.SetDefaultColWidth(colWidth);
        dataLines = file->DataLineCount();
        progress.SetDone(2);
    });
    if (rejected) {
        throw SilentAbort();
    }
    grid.SwapContents(aside);
    return dataLines;
}

void SortInBackground(LongWork& work, GridView& view, int col) {
    StringGrid& grid = view.Table();
    // The store changes on the worker: the view must not read it meanwhile.
    GridModel::Detached detached(view.Model());
    work.Run(Job::Sort, [&](Progress& progress) {
        // Finding the order, then moving the rows: two steps.
        progress.SetTotal(2);
        const std::vector<RowMove> moves = PlanSortRowsByColumn(grid, col);
        progress.SetDone(1);
        grid.PermuteRowsInView(moves);
        progress.SetDone(2);
    });
}

FileIdentity SaveInBackground(LongWork& work, const std::string& path, const StringGrid& grid) {
    FileIdentity written;
    work.Run(Job::Save, [&](Progress& progress) {
        const std::string text = BuildTableText(grid);
        progress.SetTotal(text.size());
        written = SaveTableFile(path, text.size(), [&](ByteSink& sink) {
            for (std::size_t at = 0; at < text.size(); at += kSaveSlice) {
                const std::size_t size = std::min(kSaveSlice, text.size() - at);
                sink.Write(std::string_view(text).substr(at, size));
                progress.Advance(size);
            }
        });
    });
    return written;
}

}  // namespace tablitsa
