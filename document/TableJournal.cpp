/*
 * Turns table changes into checksummed binary records and reads such records back as steps to
 * replay. Writing goes from a change to a payload (a kind byte, then little-endian numbers and raw
 * text) and through Framed; reading goes the other way, PayloadAt checking the frame and StepOf
 * the contents. The two sides agree on byte offsets only by convention, so a field moved in a
 * writer has to move in StepOf too. JournalReader reads the header in its constructor, and
 * ForEachStep then walks from the offset kept there up to the first record that does not read. A
 * snapshot spans several records but becomes one step, holding views into the journal's bytes that
 * FillFromSnapshot decodes.
 */
#include "document/TableJournal.h"

#include <charconv>
#include <limits>
#include <stdexcept>

#include "fileio/Crc32c.h"
#include "table/store/StringGrid.h"
#include "table/store/TakenCells.h"

namespace tablitsa {

namespace {

// The trailing space belongs to the prefix: the version's digits start right after it and run to
// the newline.
constexpr std::string_view kMagicStart = "tablitsa journal ";
constexpr std::size_t kFrameBytes = 8;  // payload length, checksum

// Record kinds. 1 to 7 are the first version's; a kind keeps its number
// where both versions have it.
enum Kind : std::uint8_t {
    // The number is stored as a payload's first byte, so changing one makes existing journals read
    // as something else.
    kBase = 1,
    kCellEdit = 2,
    kAddRow = 3,     // version 1
    kAddColumn = 4,  // version 1
    kSort = 5,
    kUndo = 6,  // version 1
    kRedo = 7,  // version 1
    kShape = 8,
    kRowOrder = 9,
    kSnapshotStart = 10,
    kSnapshotRows = 11,
    kSnapshotEnd = 12,
    kCells = 13,
    kLines = 14,
};

// What a lines record does, its byte after the kind.
enum LinesOp : std::uint8_t {
    kInsertRows = 1,
    kDeleteRows = 2,
    kInsertColumns = 3,
    kDeleteColumns = 4,
};

// A record has to be checked with the version it was framed with, which is why the reader parses
// the version line before it looks at a record.
std::uint32_t Checksum(int version, std::string_view payload) {
    if (version == 1) {
        return Crc32Ieee(payload);  // the first version's checksum
    }
    Crc32c crc;
    crc.Update(payload);
    return crc.Value();
}

std::string Magic(int version) {
    return std::string(kMagicStart) + std::to_string(version) + "\n";
}

// Appends the value's bytes, lowest first, whatever the machine's own order: a 32-bit 0x0102
// becomes 02 01 00 00. Working on the unsigned type makes the right shift bring in zero bits for
// negative values too.
template <typename T>
void Put(std::string& out, T value) {
    using U = std::make_unsigned_t<T>;
    auto u = static_cast<U>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        out.push_back(static_cast<char>(u & 0xFF));
        u = static_cast<U>(u >> 8);
    }
}

// The reverse of Put, building the value from its highest byte down. It checks no bounds: the
// caller must know that sizeof(T) bytes are there from `at`.
template <typename T>
T Get(std::string_view bytes, std::size_t at) {
    using U = std::make_unsigned_t<T>;
    U u = 0;
    for (std::size_t i = sizeof(T); i > 0; --i) {
        // Without the cast to unsigned char, a byte of 0x80 or more could be sign-extended and set
        // all the higher bits.
        u = static_cast<U>((u << 8) | static_cast<unsigned char>(bytes[at + i - 1]));
    }
    return static_cast<T>(u);
}

// A record: the payload framed by its length and checksum.
std::string Framed(int version, const std::string& payload) {
    // The length counts the payload alone, so a payload of one byte makes a record of nine.
    // Records follow each other with nothing between them, so a result can simply be appended to a
    // journal.
    std::string out;
    out.reserve(kFrameBytes + payload.size());
    Put(out, static_cast<std::uint32_t>(payload.size()));
    Put(out, Checksum(version, payload));
    out += payload;
    return out;
}

// Gives five bytes, so the next field a caller puts lands at offset 5, where StepOf looks for it.
// The index must not be negative: -1 would be written as 0xFFFFFFFF, which IndexAt refuses.
std::string WithIndex(Kind kind, int index) {
    std::string payload(1, static_cast<char>(kind));
    Put(payload, static_cast<std::uint32_t>(index));
    return payload;
}

// The kind is at 0, the has-path flag at 1 and the identity's four numbers at 2, 10, 18 and 26.
// The path comes last and needs no length, as it runs to the end of the payload.
std::string BasePayload(const JournalBase& base) {
    std::string payload(1, static_cast<char>(kBase));
    payload.push_back(base.path ? 1 : 0);
    Put(payload, base.identity.device);
    Put(payload, base.identity.inode);
    Put(payload, base.identity.size);
    Put(payload, base.identity.modifiedNs);
    if (base.path) {
        payload += *base.path;
    }
    return payload;
}

// Column at 1, row at 5, text from 9 to the payload's end. Both versions write this same payload;
// only the frame's checksum differs.
std::string CellEditPayload(int col, int row, std::string_view text) {
    std::string payload = WithIndex(kCellEdit, col);
    Put(payload, static_cast<std::uint32_t>(row));
    payload += text;
    return payload;
}

// The whole record's payload at `at`, and where the next one starts; nothing
// when the record is cut off or damaged.
std::optional<std::string_view> PayloadAt(int version, std::string_view bytes, std::size_t& at) {
    // `at` starts within the bytes and moves only over whole records, so the subtraction cannot
    // wrap. At the very end it gives 0, which is how a complete journal stops.
    if (bytes.size() - at < kFrameBytes) {
        return std::nullopt;
    }
    const auto length = Get<std::uint32_t>(bytes, at);
    const auto crc = Get<std::uint32_t>(bytes, at + 4);
    // An empty payload is refused because the callers read its first byte without checking.
    // Comparing what is left with the length, rather than adding the length to `at`, keeps a huge
    // length from overflowing.
    if (length == 0 || bytes.size() - at - kFrameBytes < length) {
        return std::nullopt;
    }
    const std::string_view payload = bytes.substr(at + kFrameBytes, length);
    if (Checksum(version, payload) != crc) {
        return std::nullopt;
    }
    // Only a good record moves `at`; after a failure it still points at the record that did not
    // read.
    at += kFrameBytes + length;
    return payload;
}

// An index read from a record: nothing unless it is one an int holds.
std::optional<int> IndexAt(std::string_view payload, std::size_t at) {
    // Too few bytes count as no value, so callers may ask for a field before they check the
    // payload's size.
    if (payload.size() < at + 4) {
        return std::nullopt;
    }
    const auto value = Get<std::uint32_t>(payload, at);
    if (value > static_cast<std::uint32_t>(std::numeric_limits<int>::max())) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

// One change of a record, or nothing when the payload is none.
std::optional<JournalStep> StepOf(int version, std::string_view payload) {
    // PayloadAt gives no empty payload, so the first byte is there.
    const auto kind = static_cast<std::uint8_t>(payload[0]);
    if (kind == kCellEdit) {
        const std::optional<int> col = IndexAt(payload, 1);
        const std::optional<int> row = IndexAt(payload, 5);
        if (!col || !row) {
            return std::nullopt;
        }
        // A row read at 5 proves there are at least 9 bytes, so the substr is in range; with
        // exactly 9 the text is empty.
        return TableCommand{EditCell{*col, *row, std::string(payload.substr(9))}};
    }
    if (kind == kSort) {
        const std::optional<int> col = IndexAt(payload, 1);
        if (!col || payload.size() != 5) {
            return std::nullopt;
        }
        return TableCommand{SortRows{*col}};
    }
    // Cell edits and sorts read alike in both versions. From here they part: version 1 ends in
    // this switch, so newer kinds are refused in it, and version 2 goes past it, so it gives no
    // UndoStep or RedoStep.
    if (version == 1) {
        switch (kind) {
            case kAddRow:
                return payload.size() == 1 ? std::optional<JournalStep>(TableCommand{AddRow{}})
                                           : std::nullopt;
            case kUndo:
                return payload.size() == 1 ? std::optional<JournalStep>(UndoStep{}) : std::nullopt;
            case kRedo:
                return payload.size() == 1 ? std::optional<JournalStep>(RedoStep{}) : std::nullopt;
            case kAddColumn:
                return TableCommand{AddColumn{std::string(payload.substr(1))}};
            default:
                return std::nullopt;
        }
    }
    if (kind == kShape) {
        const std::optional<int> cols = IndexAt(payload, 1);
        const std::optional<int> rows = IndexAt(payload, 5);
        if (!cols || !rows || payload.size() < 10) {
            return std::nullopt;
        }
        SetShape shape{*cols, *rows, std::nullopt, {}};
        // With the flag set, the title's column is at 10 and its text from 14, possibly empty.
        // With it clear, nothing may follow the flag.
        if (payload[9] != 0) {
            shape.titleCol = IndexAt(payload, 10);
            if (!shape.titleCol) {
                return std::nullopt;
            }
            shape.title = std::string(payload.substr(14));
        } else if (payload.size() != 10) {
            return std::nullopt;
        }
        return TableCommand{std::move(shape)};
    }
    if (kind == kCells) {
        const std::optional<int> cols = IndexAt(payload, 1);
        const std::optional<int> rows = IndexAt(payload, 5);
        if (!cols || !rows) {
            return std::nullopt;
        }
        SetCells cells{{}, *cols, *rows, true};
        // Each cell is 12 bytes of column, row and text length, then the text. A first cell
        // holding "ab" takes 14 bytes, so the next one starts at 23.
        for (std::size_t at = 9; at < payload.size();) {
            const std::optional<int> col = IndexAt(payload, at);
            const std::optional<int> row = IndexAt(payload, at + 4);
            // The size check also covers the length field, which Get reads unchecked just below.
            if (!col || !row || payload.size() - at < 12) {
                return std::nullopt;
            }
            const auto length = Get<std::uint32_t>(payload, at + 8);
            at += 12;
            if (payload.size() - at < length) {
                return std::nullopt;
            }
            cells.cells.push_back(CellText{*col, *row, std::string(payload.substr(at, length))});
            at += length;
        }
        return TableCommand{std::move(cells)};
    }
    if (kind == kLines) {
        // The operation takes byte 1, so the numbers start at 2 here and not at 1 as in the other
        // kinds.
        const std::optional<int> first = IndexAt(payload, 2);
        const std::optional<int> count = IndexAt(payload, 6);
        if (payload.size() < 10 || !first || !count) {
            return std::nullopt;
        }
        const auto op = static_cast<std::uint8_t>(payload[1]);
        if (op == kDeleteRows || op == kDeleteColumns) {
            if (payload.size() != 10) {
                return std::nullopt;
            }
            return op == kDeleteRows ? TableCommand{DeleteRows{*first, *count}}
                                     : TableCommand{DeleteColumns{*first, *count}};
        }
        if (op != kInsertRows && op != kInsertColumns) {
            return std::nullopt;
        }
        std::vector<std::string> taken;
        // Views into the payload, gathered for one row at a time and handed to AppendRow while the
        // payload is still there.
        std::vector<std::string_view> cells;
        for (std::size_t at = 10; at < payload.size();) {
            const std::optional<int> row = IndexAt(payload, at);
            const std::optional<int> width = IndexAt(payload, at + 4);
            if (!row || !width) {
                return std::nullopt;
            }
            at += 8;
            cells.clear();
            // The width is not compared with the payload beforehand, but each cell needs at least
            // its 4 length bytes, so too large a width fails at the first cell that is missing.
            for (int c = 0; c < *width; ++c) {
                if (payload.size() - at < 4) {
                    return std::nullopt;
                }
                const auto length = Get<std::uint32_t>(payload, at);
                at += 4;
                if (payload.size() - at < length) {
                    return std::nullopt;
                }
                cells.push_back(payload.substr(at, length));
                at += length;
            }
            taken_cells::AppendRow(taken, *row, cells);
        }
        return op == kInsertRows ? TableCommand{InsertRows{*first, *count, std::move(taken)}}
                                 : TableCommand{InsertColumns{*first, *count, std::move(taken)}};
    }
    if (kind == kRowOrder) {
        const std::optional<int> colEnd = IndexAt(payload, 1);
        const std::optional<int> firstRow = IndexAt(payload, 5);
        // A firstRow that was read proves at least 9 bytes, so the subtraction cannot wrap; what
        // remains must be whole 4-byte entries.
        if (!colEnd || !firstRow || (payload.size() - 9) % 4 != 0) {
            return std::nullopt;
        }
        RowOrderChange order;
        order.colEnd = *colEnd;
        order.firstRow = *firstRow;
        const std::size_t count = (payload.size() - 9) / 4;
        order.from.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            order.from[i] = Get<std::uint32_t>(payload, 9 + 4 * i);
            // Sources count from firstRow, not from the top of the table: with 3 rows only 0, 1
            // and 2 are valid.
            if (order.from[i] >= count) {
                return std::nullopt;
            }
        }
        return TableCommand{ReorderRows{std::move(order)}};
    }
    return std::nullopt;
}

// 34 bytes, which is also the offset where the path begins.
constexpr std::size_t kBaseFixed = 2 + 4 * 8;  // kind, has-path, identity

}  // namespace

namespace journal {

std::string Header(const JournalBase& base) {
    return Magic(kVersion) + Framed(kVersion, BasePayload(base));
}

// Picks the before or after side by `direction`, so a replay needs no history to follow an undo.
// For a cell changed from "a" to "b", Forward writes an edit to "b" and Backward an edit to "a".
std::string Effect(const TableChange& change, Direction direction) {
    const bool forward = direction == Direction::Forward;
    if (const auto* edit = std::get_if<CellEditChange>(&change.what)) {
        return Framed(kVersion,
                      CellEditPayload(edit->col, edit->row, forward ? edit->after : edit->before));
    }
    if (const auto* counts = std::get_if<CountChange>(&change.what)) {
        std::string payload = WithIndex(kShape, forward ? counts->colsAfter : counts->colsBefore);
        Put(payload, static_cast<std::uint32_t>(forward ? counts->rowsAfter : counts->rowsBefore));
        // The flag is written either way, so that a title that is empty can be told from no title
        // at all.
        payload.push_back(counts->wroteTitle ? 1 : 0);
        if (counts->wroteTitle) {
            Put(payload, static_cast<std::uint32_t>(counts->titleCol));
            payload += forward ? counts->titleAfter : counts->titleBefore;
        }
        return Framed(kVersion, payload);
    }
    if (const auto* cells = std::get_if<CellsChange>(&change.what)) {
        std::string payload = WithIndex(kCells, forward ? cells->colsAfter : cells->colsBefore);
        Put(payload, static_cast<std::uint32_t>(forward ? cells->rowsAfter : cells->rowsBefore));
        for (const CellText& cell : forward ? cells->after : cells->before) {
            Put(payload, static_cast<std::uint32_t>(cell.col));
            Put(payload, static_cast<std::uint32_t>(cell.row));
            Put(payload, static_cast<std::uint32_t>(cell.text.size()));
            payload += cell.text;
        }
        return Framed(kVersion, payload);
    }
    if (const auto* lines = std::get_if<LinesChange>(&change.what)) {
        // Taken back, an insertion is a deletion and a deletion puts back
        // what it took.
        const bool inserts = lines->Inserts() == forward;
        std::string payload(1, static_cast<char>(kLines));
        // The direction swaps inserting and deleting, but rows stay rows and columns stay columns.
        payload.push_back(static_cast<char>(lines->Rows()
                                                ? (inserts ? kInsertRows : kDeleteRows)
                                                : (inserts ? kInsertColumns : kDeleteColumns)));
        Put(payload, static_cast<std::uint32_t>(lines->first));
        Put(payload, static_cast<std::uint32_t>(lines->count));
        // Only an insertion carries cells. A deletion's payload ends after the count, at exactly
        // the 10 bytes StepOf demands.
        if (inserts) {
            taken_cells::ForEachRow(lines->taken,
                                    [&](int row, std::span<const std::string_view> cells) {
                                        Put(payload, static_cast<std::uint32_t>(row));
                                        Put(payload, static_cast<std::uint32_t>(cells.size()));
                                        for (const std::string_view text : cells) {
                                            Put(payload, static_cast<std::uint32_t>(text.size()));
                                            payload += text;
                                        }
                                    });
        }
        return Framed(kVersion, payload);
    }
    // The other four alternatives have returned by now. One added to TableChange without a branch
    // above would make this get throw std::bad_variant_access.
    const auto& order = std::get<RowOrderChange>(change.what);
    // Backward cannot use this shortcut, since sorting again does not bring back the earlier
    // order; it writes the order out, as does a change with sortCol -1.
    if (forward && order.sortCol >= 0) {
        // A sort made again from the table it was made from gives the same
        // order: the column is all the record needs.
        return Framed(kVersion, WithIndex(kSort, order.sortCol));
    }
    std::string payload = WithIndex(kRowOrder, order.colEnd);
    Put(payload, static_cast<std::uint32_t>(order.firstRow));
    const std::size_t count = order.from.size();
    std::vector<std::uint32_t> from(order.from);
    if (!forward) {
        // Taken back, row from[i] gets the cells of row i again.
        for (std::size_t i = 0; i < count; ++i) {
            // Reads the change's own list and writes the copy, so no entry is overwritten before
            // it is used. For {2, 0, 1} the inverse is {1, 2, 0}: row 2 gets back what row 0 had
            // taken from it.
            from[order.from[i]] = static_cast<std::uint32_t>(i);
        }
    }
    payload.reserve(payload.size() + 4 * count);
    for (const std::uint32_t f : from) {
        Put(payload, f);
    }
    return Framed(kVersion, payload);
}

// Writes a start record with the counts, then row records of about chunkBytes, then an end record.
// Each stored row goes out as its number, its width and its cells, each text after its length.
std::string Snapshot(const StringGrid& table, std::size_t chunkBytes) {
    std::string out = Framed(kVersion, [&] {
        std::string payload = WithIndex(kSnapshotStart, table.ColCount());
        Put(payload, static_cast<std::uint32_t>(table.RowCount()));
        return payload;
    }());
    std::string chunk(1, static_cast<char>(kSnapshotRows));
    // The stored extent is walked, not RowCount and ColCount, so that cells outside the visible
    // counts are kept as well.
    const std::int64_t rowEnd = table.StoredRowEnd();
    for (std::int64_t row = 0; row < rowEnd; ++row) {
        const int r = static_cast<int>(row);
        const std::int64_t width = table.StoredColEnd(r);
        // Rows without stored cells are left out; the row count in the start record still accounts
        // for them.
        if (width == 0) {
            continue;
        }
        Put(chunk, static_cast<std::uint32_t>(r));
        Put(chunk, static_cast<std::uint32_t>(width));
        for (std::int64_t c = 0; c < width; ++c) {
            const std::string_view text = table.Cell(static_cast<int>(c), r);
            Put(chunk, static_cast<std::uint32_t>(text.size()));
            chunk += text;
        }
        // Tested only after a whole row, so a row is not split between records, and a record can
        // exceed chunkBytes by part of its last row.
        if (chunk.size() >= chunkBytes) {
            out += Framed(kVersion, chunk);
            // Keeps the kind byte, ready for the next record.
            chunk.resize(1);
        }
    }
    if (chunk.size() > 1) {
        out += Framed(kVersion, chunk);
    }
    // The reader hands over a snapshot only once it meets this record, so a journal cut before it
    // loses the snapshot whole.
    out += Framed(kVersion, std::string(1, static_cast<char>(kSnapshotEnd)));
    return out;
}

namespace v1 {

// The base's payload is the same as in the current version; the version line and the checksum are
// what differ.
std::string Header(const JournalBase& base) {
    return Magic(1) + Framed(1, BasePayload(base));
}

std::string CellEdit(int col, int row, std::string_view text) {
    return Framed(1, CellEditPayload(col, row, text));
}

std::string AddRow() {
    return Framed(1, std::string(1, static_cast<char>(kAddRow)));
}

std::string AddColumn(std::string_view name) {
    std::string payload(1, static_cast<char>(kAddColumn));
    payload += name;
    return Framed(1, payload);
}

std::string Sort(int col) {
    return Framed(1, WithIndex(kSort, col));
}

std::string Undo() {
    return Framed(1, std::string(1, static_cast<char>(kUndo)));
}

std::string Redo() {
    return Framed(1, std::string(1, static_cast<char>(kRedo)));
}

}  // namespace v1

}  // namespace journal

void FillFromSnapshot(const TableSnapshot& snapshot, StringGrid& table) {
    // Throws, so the code after each check may rely on it. Rows read before the bad one have
    // already been written to `table` by then.
    const auto bad = [] { throw std::invalid_argument("a journal's table record does not read"); };
    std::vector<std::string_view> cells;
    for (const std::string_view part : snapshot.parts) {
        // Skips the kind byte, which ForEachStep has already checked.
        std::size_t at = 1;
        while (at < part.size()) {
            const std::optional<int> row = IndexAt(part, at);
            const std::optional<int> width = IndexAt(part, at + 4);
            if (!row || !width) {
                bad();
            }
            at += 8;
            cells.clear();
            for (int c = 0; c < *width; ++c) {
                if (part.size() - at < 4) {
                    bad();
                }
                const auto length = Get<std::uint32_t>(part, at);
                at += 4;
                if (part.size() - at < length) {
                    bad();
                }
                cells.push_back(part.substr(at, length));
                at += length;
            }
            table.SetRowCells(*row, cells);
        }
    }
    // The counts come from the start record and cannot be worked out from the rows: empty rows
    // were left out, and stored cells may lie beyond the counts.
    table.SetColCount(snapshot.cols);
    table.SetRowCount(snapshot.rows);
}

// Each early return leaves base_ empty, which Base shows to callers and which makes ForEachStep
// give no steps.
JournalReader::JournalReader(std::string_view bytes) : bytes_(bytes) {
    if (!bytes.starts_with(kMagicStart)) {
        return;
    }
    const std::size_t line = bytes.find('\n');
    if (line == std::string_view::npos) {
        return;
    }
    const std::string_view number = bytes.substr(kMagicStart.size(), line - kMagicStart.size());
    int version = 0;
    const auto [end, error] =
        std::from_chars(number.data(), number.data() + number.size(), version);
    // from_chars stops at the first character that is not a digit, so "2x" would pass as 2 without
    // the test on `end`. Zero is refused because version_ uses it for bytes that have no journal
    // line.
    if (error != std::errc() || end != number.data() + number.size() || version <= 0) {
        return;
    }
    // Set before the test for known versions, so that UnknownVersion can tell a journal of another
    // version from bytes that are no journal.
    version_ = version;
    if (version != 1 && version != journal::kVersion) {
        return;
    }
    std::size_t at = line + 1;
    const std::optional<std::string_view> payload = PayloadAt(version, bytes, at);
    // The flag is compared as unsigned because a signed char of 0x80 or more would be negative and
    // slip under the limit of 1.
    if (!payload || payload->size() < kBaseFixed || (*payload)[0] != kBase ||
        static_cast<unsigned char>((*payload)[1]) > 1) {
        return;
    }
    JournalBase base;
    base.identity.device = Get<std::uint64_t>(*payload, 2);
    base.identity.inode = Get<std::uint64_t>(*payload, 10);
    base.identity.size = Get<std::uint64_t>(*payload, 18);
    base.identity.modifiedNs = Get<std::int64_t>(*payload, 26);
    if ((*payload)[1] == 1) {
        base.path = std::string(payload->substr(kBaseFixed));
    } else if (payload->size() != kBaseFixed) {
        return;
    }
    // Stored only after every check on the header has passed. PayloadAt has moved `at` past the
    // base record, so it now marks the first change.
    base_ = std::move(base);
    changesStart_ = at;
}

// Starts from the first change at each call and keeps no state in the reader, so it can be run
// again with the same result.
std::size_t JournalReader::ForEachStep(const std::function<void(JournalStep&&)>& step) const {
    if (!base_) {
        return 0;
    }
    std::size_t count = 0;
    std::size_t at = changesStart_;
    while (const std::optional<std::string_view> payload = PayloadAt(version_, bytes_, at)) {
        const auto kind = static_cast<std::uint8_t>((*payload)[0]);
        if (version_ != 1 && kind == kSnapshotStart) {
            const std::optional<int> cols = IndexAt(*payload, 1);
            const std::optional<int> rows = IndexAt(*payload, 5);
            if (!cols || !rows || payload->size() != 9) {
                break;
            }
            TableSnapshot snapshot{*cols, *rows, {}};
            bool ended = false;
            // Shares `at` with the outer loop, so the row records are used up here. A record of
            // another kind, or one that does not read, leaves `ended` false, and the parts
            // gathered so far are dropped.
            while (const std::optional<std::string_view> part = PayloadAt(version_, bytes_, at)) {
                const auto partKind = static_cast<std::uint8_t>((*part)[0]);
                if (partKind == kSnapshotEnd && part->size() == 1) {
                    ended = true;
                    break;
                }
                if (partKind != kSnapshotRows) {
                    break;
                }
                snapshot.parts.push_back(*part);
            }
            if (!ended) {
                break;
            }
            // The rows inside the parts have not been decoded yet, so a snapshot counts as a step
            // even if FillFromSnapshot later throws on it.
            step(std::move(snapshot));
            ++count;
            continue;
        }
        // A record whose checksum fits but whose contents do not read ends the journal like a
        // damaged one. Later steps were made on the table this one led to, so skipping it would
        // replay them on a different table.
        std::optional<JournalStep> next = StepOf(version_, *payload);
        if (!next) {
            break;
        }
        step(std::move(*next));
        ++count;
    }
    return count;
}

std::size_t JournalReader::Changes() const {
    // Decodes the whole journal at each call and throws the steps away, so the cost grows with the
    // journal's length.
    return ForEachStep([](JournalStep&&) {});
}

}  // namespace tablitsa
