#include "storage/parquet_footer.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

[[noreturn]] void damaged() {
    throw std::runtime_error("The metadata of the file is damaged.");
}

/// The types of the compact encoding.
enum Type : uint8_t {
    kStop = 0,
    kTrue = 1,
    kFalse = 2,
    kByte = 3,
    kInt16 = 4,
    kInt32 = 5,
    kInt64 = 6,
    kDouble = 7,
    kBinary = 8,
    kList = 9,
    kSet = 10,
    kMap = 11,
    kStruct = 12,
    kUuid = 13,
};

constexpr int16_t kSchemaField = 2;      ///< Of the file's metadata: the list of schema elements.
constexpr int16_t kChildCountField = 5;  ///< Of a schema element.

/// Reads the compact encoding. Every value takes at least one byte, so a count that the bytes left
/// cannot hold is damage, and the work is bounded by the length of the text.
class CompactReader {
public:
    explicit CompactReader(std::string_view bytes) : rest_(bytes) {}

    uint8_t byte() {
        if (rest_.empty()) damaged();
        const auto value = static_cast<uint8_t>(rest_.front());
        rest_.remove_prefix(1);
        return value;
    }

    uint64_t varint() {
        uint64_t value = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            const uint8_t next = byte();
            value |= static_cast<uint64_t>(next & 0x7f) << shift;
            if ((next & 0x80) == 0) return value;
        }
        damaged();
    }

    int64_t zigzag() {
        const uint64_t value = varint();
        return static_cast<int64_t>(value >> 1) ^ -static_cast<int64_t>(value & 1);
    }

    /// The type of the next field of a struct, and its id; `kStop` at the struct's end.
    std::pair<uint8_t, int64_t> field(int64_t& lastId) {
        const uint8_t header = byte();
        const auto type = static_cast<uint8_t>(header & 0x0f);
        if (type == kStop) return {type, 0};
        lastId = (header >> 4) != 0 ? lastId + (header >> 4) : zigzag();
        return {type, lastId};
    }

    /// The type of a list's elements, and their count.
    std::pair<uint8_t, uint64_t> list() {
        const uint8_t header = byte();
        uint64_t count = header >> 4;
        if (count == 15) count = varint();
        return {static_cast<uint8_t>(header & 0x0f), counted(count)};
    }

    /// Passes over one value of `type`, whatever it holds, from an explicit stack.
    void skip(uint8_t type) {
        struct Pending {
            uint8_t kind;
            uint8_t keyType = kStop;
            uint8_t valueType = kStop;
            uint64_t left = 0;  ///< Elements, or keys and values, still to come.
            int64_t lastId = 0;
        };
        std::vector<Pending> pending;
        const auto begin = [&](uint8_t kind) {
            switch (kind) {
                case kTrue:
                case kFalse: return;
                case kByte: return pass(1);
                case kInt16:
                case kInt32:
                case kInt64: varint(); return;
                case kDouble: return pass(8);
                case kBinary: return pass(varint());
                case kUuid: return pass(16);
                case kList:
                case kSet: {
                    const auto [element, count] = list();
                    pending.push_back({kList, element, kStop, count});
                    return;
                }
                case kMap: {
                    const uint64_t count = counted(varint());
                    const uint8_t types = count > 0 ? byte() : 0;
                    pending.push_back(
                        {kMap, static_cast<uint8_t>(types >> 4), static_cast<uint8_t>(types & 0x0f), count * 2});
                    return;
                }
                case kStruct: pending.push_back({kStruct}); return;
                default: damaged();
            }
        };

        begin(type);
        while (!pending.empty()) {
            Pending& top = pending.back();
            if (top.kind == kStruct) {
                const uint8_t next = field(top.lastId).first;
                if (next == kStop) {
                    pending.pop_back();
                } else {
                    begin(next);
                }
                continue;
            }
            if (top.left == 0) {
                pending.pop_back();
                continue;
            }
            --top.left;
            // A map's keys come at odd counts left, its values at even ones.
            const uint8_t next = top.kind == kList || top.left % 2 == 1 ? top.keyType : top.valueType;
            // Inside a container a boolean takes a byte of its own.
            if (next == kTrue || next == kFalse) {
                pass(1);
            } else {
                begin(next);
            }
        }
    }

private:
    void pass(uint64_t count) { rest_.remove_prefix(counted(count)); }

    uint64_t counted(uint64_t count) const {
        if (count > rest_.size()) damaged();
        return count;
    }

    std::string_view rest_;
};

/// The number of children of the element that comes next.
int64_t childCountOf(CompactReader& reader) {
    int64_t lastId = 0;
    int64_t children = 0;
    while (true) {
        const auto [type, id] = reader.field(lastId);
        if (type == kStop) return children;
        if (id == kChildCountField && type == kInt32) {
            children = reader.zigzag();
        } else {
            reader.skip(type);
        }
    }
}

}  // namespace

size_t schemaDepthOf(std::string_view metadata) {
    CompactReader reader(metadata);
    int64_t lastId = 0;
    // A field given twice counts as its last value, for the readers as here.
    std::optional<size_t> depth;
    while (true) {
        const auto [type, id] = reader.field(lastId);
        if (type == kStop) break;
        if (id != kSchemaField || type != kList) {
            reader.skip(type);
            continue;
        }
        const auto [elementType, count] = reader.list();
        if (elementType != kStruct) damaged();

        // The elements come in pre-order; each group is followed by its children.
        std::vector<int64_t> childrenLeft;
        size_t deepest = 0;
        for (uint64_t element = 0; element < count; ++element) {
            deepest = std::max(deepest, childrenLeft.size());
            if (!childrenLeft.empty()) --childrenLeft.back();
            if (const int64_t children = childCountOf(reader); children > 0) childrenLeft.push_back(children);
            while (!childrenLeft.empty() && childrenLeft.back() == 0) childrenLeft.pop_back();
        }
        depth = deepest;
    }
    if (!depth) damaged();
    return *depth;
}
