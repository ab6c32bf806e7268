#include "TableJournal.h"

#include <array>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "RowSort.h"
#include "StringGrid.h"

namespace tablitsa {

namespace {

constexpr std::string_view kMagic = "tablitsa journal 1\n";
constexpr std::size_t kFrameBytes = 8;  // payload length, CRC-32

enum Kind : std::uint8_t {
    kBase = 1,
    kCellEdit = 2,
    kAddRow = 3,
    kAddColumn = 4,
    kSort = 5,
    kUndo = 6,
    kRedo = 7,
};

constexpr std::array<std::uint32_t, 256> MakeCrcTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k) {
            c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
        table[i] = c;
    }
    return table;
}
constexpr std::array<std::uint32_t, 256> kCrcTable = MakeCrcTable();

std::uint32_t Crc32(std::string_view bytes) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (const char ch : bytes) {
        c = kCrcTable[(c ^ static_cast<unsigned char>(ch)) & 0xFF] ^ (c >> 8);
    }
    return c ^ 0xFFFFFFFFu;
}

template <typename T>
void Put(std::string& out, T value) {
    using U = std::make_unsigned_t<T>;
    auto u = static_cast<U>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        out.push_back(static_cast<char>(u & 0xFF));
        u = static_cast<U>(u >> 8);
    }
}

template <typename T>
T Get(std::string_view bytes, std::size_t at) {
    using U = std::make_unsigned_t<T>;
    U u = 0;
    for (std::size_t i = sizeof(T); i > 0; --i) {
        u = static_cast<U>((u << 8) | static_cast<unsigned char>(bytes[at + i - 1]));
    }
    return static_cast<T>(u);
}

// A record: the payload framed by its length and checksum.
std::string Framed(const std::string& payload) {
    std::string out;
    out.reserve(kFrameBytes + payload.size());
    Put(out, static_cast<std::uint32_t>(payload.size()));
    Put(out, Crc32(payload));
    out += payload;
    return out;
}

std::string WithIndex(Kind kind, int index) {
    std::string payload(1, static_cast<char>(kind));
    Put(payload, static_cast<std::uint32_t>(index));
    return payload;
}

// The whole record's payload at `at`, and where the next one starts; nothing
// when the record is cut off or damaged.
std::optional<std::string_view> PayloadAt(std::string_view bytes, std::size_t& at) {
    if (bytes.size() - at < kFrameBytes) {
        return std::nullopt;
    }
    const auto length = Get<std::uint32_t>(bytes, at);
    const auto crc = Get<std::uint32_t>(bytes, at + 4);
    if (length == 0 || bytes.size() - at - kFrameBytes < length) {
        return std::nullopt;
    }
    const std::string_view payload = bytes.substr(at + kFrameBytes, length);
    if (Crc32(payload) != crc) {
        return std::nullopt;
    }
    at += kFrameBytes + length;
    return payload;
}

bool ValidIndex(std::uint32_t value) {
    return value <= static_cast<std::uint32_t>(std::numeric_limits<int>::max());
}

// Hands one change to `target`, or gives false when the payload is none.
bool Apply(std::string_view payload, JournalReplayTarget* target) {
    const auto kind = static_cast<std::uint8_t>(payload[0]);
    switch (kind) {
        case kCellEdit: {
            if (payload.size() < 9) {
                return false;
            }
            const auto col = Get<std::uint32_t>(payload, 1);
            const auto row = Get<std::uint32_t>(payload, 5);
            if (!ValidIndex(col) || !ValidIndex(row)) {
                return false;
            }
            if (target != nullptr) {
                target->SetCell(static_cast<int>(col), static_cast<int>(row), payload.substr(9));
            }
            return true;
        }
        case kAddRow:
        case kUndo:
        case kRedo:
            if (payload.size() != 1) {
                return false;
            }
            if (target != nullptr) {
                kind == kAddRow ? target->AddRow()
                : kind == kUndo ? target->Undo()
                                : target->Redo();
            }
            return true;
        case kAddColumn:
            if (target != nullptr) {
                target->AddColumn(payload.substr(1));
            }
            return true;
        case kSort: {
            if (payload.size() != 5 || !ValidIndex(Get<std::uint32_t>(payload, 1))) {
                return false;
            }
            if (target != nullptr) {
                target->SortByColumn(static_cast<int>(Get<std::uint32_t>(payload, 1)));
            }
            return true;
        }
        default:
            return false;
    }
}

std::size_t Walk(std::string_view bytes, std::size_t at, JournalReplayTarget* target) {
    std::size_t count = 0;
    while (const std::optional<std::string_view> payload = PayloadAt(bytes, at)) {
        if (!Apply(*payload, target)) {
            break;
        }
        ++count;
    }
    return count;
}

constexpr std::size_t kBaseFixed = 2 + 4 * 8;  // kind, has-path, identity

}  // namespace

namespace journal {

std::string Header(const JournalBase& base) {
    std::string payload(1, static_cast<char>(kBase));
    payload.push_back(base.path ? 1 : 0);
    Put(payload, base.identity.device);
    Put(payload, base.identity.inode);
    Put(payload, base.identity.size);
    Put(payload, base.identity.modifiedNs);
    if (base.path) {
        payload += *base.path;
    }
    return std::string(kMagic) + Framed(payload);
}

std::string CellEdit(int col, int row, std::string_view text) {
    std::string payload = WithIndex(kCellEdit, col);
    Put(payload, static_cast<std::uint32_t>(row));
    payload += text;
    return Framed(payload);
}

std::string AddRow() {
    return Framed(std::string(1, static_cast<char>(kAddRow)));
}

std::string AddColumn(std::string_view name) {
    std::string payload(1, static_cast<char>(kAddColumn));
    payload += name;
    return Framed(payload);
}

std::string Sort(int col) {
    return Framed(WithIndex(kSort, col));
}

std::string Undo() {
    return Framed(std::string(1, static_cast<char>(kUndo)));
}

std::string Redo() {
    return Framed(std::string(1, static_cast<char>(kRedo)));
}

}  // namespace journal

JournalReader::JournalReader(std::string_view bytes) : bytes_(bytes) {
    if (bytes.substr(0, kMagic.size()) != kMagic) {
        return;
    }
    std::size_t at = kMagic.size();
    const std::optional<std::string_view> payload = PayloadAt(bytes, at);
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
    base_ = std::move(base);
    changesStart_ = at;
}

std::size_t JournalReader::Replay(JournalReplayTarget& target) const {
    return base_ ? Walk(bytes_, changesStart_, &target) : 0;
}

std::size_t JournalReader::Changes() const {
    return base_ ? Walk(bytes_, changesStart_, nullptr) : 0;
}

void GridJournalTarget::SetCell(int col, int row, std::string_view text) {
    grid_.SetCell(col, row, text);
}

void GridJournalTarget::AddRow() {
    grid_.SetRowCount(grid_.RowCount() + 1);
}

void GridJournalTarget::AddColumn(std::string_view name) {
    grid_.SetColCount(grid_.ColCount() + 1);
    grid_.SetCell(grid_.ColCount() - 1, 0, name.empty() ? std::string_view(" ") : name);
}

void GridJournalTarget::SortByColumn(int col) {
    SortRowsByColumn(grid_, col);
}

void GridJournalTarget::Undo() {
    throw std::logic_error("a plain grid keeps no history to undo");
}

void GridJournalTarget::Redo() {
    throw std::logic_error("a plain grid keeps no history to redo");
}

}  // namespace tablitsa
