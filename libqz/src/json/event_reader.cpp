#include "json/event_reader.h"

#include <functional>
#include <limits>
#include <unordered_map>
#include <utility>

#include "json/document.h"
#include "json/member_index.h"

namespace QZ::Json {
namespace {

constexpr uint32_t kNoIndex = std::numeric_limits<uint32_t>::max();
constexpr rapidjson::SizeType kNotMember = std::numeric_limits<rapidjson::SizeType>::max();

/// An object or array that is open.
struct Frame {
    bool isFull() const { return count >= cap; }

    uint64_t cap = std::numeric_limits<uint64_t>::max();
    uint64_t count = 0;
    Value* container = nullptr;   ///< Its place in the target; null when it is not being built.
    uint32_t members = kNoIndex;  ///< Which index finds the members of the container, an object.
    /// The container's place in the object of the frame below, if it is a member of one being built.
    rapidjson::SizeType place = kNotMember;
    bool opensTarget = false;
    bool isSkipped = false;  ///< Nothing inside it is built, whatever the handler asks.
};

/// Receives the parser's events, consults the handler and builds the targets that it asks for.
class TargetBuilder {
public:
    using Size = rapidjson::SizeType;

    TargetBuilder(ICSJsonReaderEventHandler& handler, std::function<uint64_t()> bytesConsumed)
        : handler_(handler), bytesConsumed_(std::move(bytesConsumed)) {}

    bool Null() { return addScalar(nullptr); }
    bool Bool(bool value) { return addScalar(value); }
    bool Int64(int64_t value) { return addScalar(value); }
    bool Uint64(uint64_t value) { return addScalar(value); }
    bool Double(double value) { return addScalar(value); }
    bool String(const char* text, Size length, bool) { return addScalar(std::string_view(text, length)); }

    bool StartObject() { return start(rapidjson::kObjectType, &ICSJsonReaderEventHandler::startObject); }
    bool StartArray() { return start(rapidjson::kArrayType, &ICSJsonReaderEventHandler::startArray); }
    bool EndObject(Size) { return end(&ICSJsonReaderEventHandler::endObject); }
    bool EndArray(Size) { return end(&ICSJsonReaderEventHandler::endArray); }

    bool Key(const char* text, Size length, bool) {
        Frame& frame = frames_.back();
        key_.assign(text, length);
        if (frame.container) ++frame.count;

        bool isTarget = false;
        if (!goOn(handler_.handleKey(key_, &isTarget))) return false;
        if (isTarget && !target_ && !frame.isSkipped) {
            frame.container = &openTarget(frame).SetObject();
            frame.members = kNoIndex;
            frame.place = kNotMember;
        }
        return true;
    }

    bool wasStopped() const { return wasStopped_; }

    void handOverPartialTarget() {
        bool deleteValue = true;
        handler_.handleStoppedValue(target_.get(), bytesConsumed_(), &deleteValue);
        closeTarget(deleteValue);
    }

private:
    template <class Scalar>
    bool addScalar(Scalar scalar) {
        if (frames_.empty()) return false;
        Frame& frame = frames_.back();
        if (frame.container && !frame.isFull()) addTo(frame, makeValue(scalar, pool()));
        key_.clear();
        return true;
    }

    template <class Event>
    bool start(rapidjson::Type type, Event event) {
        Frame frame;
        bool isTarget = false;
        if (!goOn((handler_.*event)(key_, &frame.cap, &isTarget))) return false;

        frame.isSkipped = !frames_.empty() && frames_.back().isSkipped;
        if (!frame.isSkipped && (isTarget || target_)) build(frame, type);
        frames_.push_back(frame);
        key_.clear();
        return true;
    }

    template <class Event>
    bool end(Event event) {
        const bool closesTarget = frames_.back().opensTarget;
        frames_.pop_back();

        bool deleteValue = true;
        const bool answer = (handler_.*event)(closesTarget ? target_.get() : nullptr, bytesConsumed_(), &deleteValue);
        if (closesTarget) closeTarget(deleteValue);
        return goOn(answer);
    }

    /// Gives a container that is about to open its place in the target, or marks it as skipped.
    void build(Frame& frame, rapidjson::Type type) {
        if (!frames_.empty()) {
            frame.isSkipped = frames_.back().isFull();
            if (frame.isSkipped) return;
            ++frames_.back().count;
        }
        if (target_) {
            // A repeated name leads to the earlier member, which may be of another type.
            Frame& parent = frames_.back();
            Value& place = addTo(parent, Value(type));
            frame.isSkipped = place.GetType() != type;
            if (frame.isSkipped) return;
            frame.container = &place;
            // An object that a later one of its name merges into has kept its index for that one.
            if (type == rapidjson::kObjectType && parent.container->IsObject()) {
                frame.place = added_;
                if (parent.members != kNoIndex) {
                    const auto kept = memberIndexes_.find(keyOf(parent.members, added_));
                    if (kept != memberIndexes_.end()) frame.members = kept->second;
                }
            }
        } else {
            Value& root = openTarget(frame);
            frame.container = key_.empty() ? &(root = Value(type)) : &appendMember(root, key_, Value(type), pool());
        }
    }

    /// Of a repeated name, the first member stays. For an object, `added_` tells the member's place.
    /// `frame` is the top one.
    Value& addTo(Frame& frame, Value value) {
        Value& container = *frame.container;
        if (container.IsArray()) return appendElement(container, std::move(value), pool());
        // Most objects stay small, and are scanned without an index of their own.
        const bool isScanned = frame.members == kNoIndex && container.MemberCount() < MemberIndex::kLargestScanned;
        MemberIndex& members = isScanned ? unindexed_ : indexes_[indexOf(frames_.size() - 1)];
        const size_t hash = MemberIndex::hashOf(key_);
        if (const auto earlier = members.placeOf(container, key_, hash)) {
            added_ = *earlier;
            return container.MemberBegin()[*earlier].value;
        }
        added_ = container.MemberCount();
        Value& added = appendMember(container, key_, std::move(value), pool());
        members.addLast(container, hash);
        return added;
    }

    /// The index of the object of frame `level`, made when first needed. It is kept under the
    /// owner's index, which is made for that if need be, and the object's place in the owner.
    uint32_t indexOf(size_t level) {
        Frame& frame = frames_[level];
        if (frame.members != kNoIndex) return frame.members;
        const auto made = static_cast<uint32_t>(indexes_.size());
        indexes_.emplace_back();
        frame.members = made;
        // Only a frame whose place is known lies on one that builds its owner.
        if (frame.place != kNotMember) {
            memberIndexes_.emplace(keyOf(indexOf(level - 1), frame.place), made);
        }
        return made;
    }

    static uint64_t keyOf(uint32_t owner, Size place) { return uint64_t{owner} << 32 | place; }

    Value& openTarget(Frame& frame) {
        frame.opensTarget = true;
        target_ = std::make_unique<COJson>();
        indexes_.clear();
        memberIndexes_.clear();
        return Access::valueOf(*target_);
    }

    void closeTarget(bool deleteValue) {
        indexes_.clear();
        memberIndexes_.clear();
        COJson* target = target_.release();
        if (deleteValue) delete target;
    }

    bool goOn(bool answer) {
        wasStopped_ = !answer;
        return answer;
    }

    Pool& pool() const { return Access::poolOf(*target_); }

    ICSJsonReaderEventHandler& handler_;
    const std::function<uint64_t()> bytesConsumed_;
    std::vector<Frame> frames_;
    std::string key_;  ///< The name of the member whose value comes next.
    std::unique_ptr<COJson> target_;
    // The objects of the target keep their indexes until it closes, since a later object of the
    // same name merges into one: rebuilding its index then would make every merge cost its size.
    std::vector<MemberIndex> indexes_;
    std::unordered_map<uint64_t, uint32_t> memberIndexes_;  ///< Owner's index and member's place.
    Size added_ = 0;
    MemberIndex unindexed_;  ///< Holds nothing: a small object is scanned.
    bool wasStopped_ = false;
};

template <class Input>
bool read(Input& input, ICSJsonReaderEventHandler& handler, bool screenNumbers) {
    // A screen reads ahead only within a number, so the input tells the offset of each container's end.
    TargetBuilder builder(handler, [&input] { return input.Tell(); });
    handler.beginReading();
    const bool isValid = parseEvents(input, builder, screenNumbers) == Parsed::kValid;
    if (builder.wasStopped()) builder.handOverPartialTarget();
    handler.endReading(input.Tell());
    return isValid || builder.wasStopped();
}

}  // namespace

bool readEvents(rapidjson::StringStream& input, ICSJsonReaderEventHandler& handler) {
    return read(input, handler, needsNumberScreen(input.src_));
}

bool readEvents(rapidjson::FileReadStream& input, ICSJsonReaderEventHandler& handler) {
    return read(input, handler, true);
}

}  // namespace QZ::Json

ICSJsonReaderEventHandler* CSJsonReaderEventHandlerFactory::create() {
    return nullptr;
}
