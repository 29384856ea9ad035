#include "json/event_reader.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <unordered_map>
#include <utility>

#include "json/document.h"
#include "json/member_index.h"

namespace QZ::Json {
namespace {

constexpr uint32_t kNoIndex = std::numeric_limits<uint32_t>::max();
constexpr rapidjson::SizeType kNotMember = std::numeric_limits<rapidjson::SizeType>::max();

/// Where the members or elements of new containers of one level grow, which only one of them uses at
/// a time. A container grows in place in the buffer while it is small; past that each growth moves
/// it into the other pool, and the pool that it left is cleared, so that no outgrown array is kept.
struct Scratch {
    Pool& other() { return current == &first ? second : first; }
    void clear() {
        first.Clear();
        second.Clear();
        current = &first;
    }

    char buffer[2048];
    // RapidJSON's pool looks at its current chunk to grow a block, even one that another pool made,
    // so neither may be without a chunk.
    char spare[256];
    Pool first{buffer, sizeof(buffer)};
    Pool second{spare, sizeof(spare)};
    Pool* current = &first;
};

/// An object or array that is open.
struct Frame {
    bool isFull() const { return count >= cap; }

    uint64_t cap = std::numeric_limits<uint64_t>::max();
    uint64_t count = 0;
    Value* container = nullptr;  ///< Its place in the target; null when it is not being built.
    /// Where the container's members or elements grow when it is new; else they grow in the target.
    Scratch* scratch = nullptr;
    /// The members or elements that the container has room for, which RapidJSON grows as `grown` does.
    rapidjson::SizeType capacity = 0;
    uint32_t members = kNoIndex;  ///< Which index finds the members of the container, an object.
    /// The container's place in the object of the frame below, if it is a member of one being built.
    rapidjson::SizeType place = kNotMember;
    /// How many indexes of closed member objects were held when the container opened.
    size_t heldBelow = 0;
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
            frame.scratch = &scratchAt(frames_.size() - 1);
            frame.capacity = 0;
            frame.members = kNoIndex;
            frame.place = kNotMember;
        }
        return true;
    }

    bool wasStopped() const { return wasStopped_; }

    void handOverPartialTarget() {
        // The innermost first, since each lies in the array of the one around it.
        for (size_t level = frames_.size(); level-- > 0;) close(frames_[level]);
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
        frame.heldBelow = heldIndexes_.size();
        if (!frame.isSkipped && (isTarget || target_)) build(frame, type);
        frames_.push_back(frame);
        key_.clear();
        return true;
    }

    template <class Event>
    bool end(Event event) {
        const bool closesTarget = frames_.back().opensTarget;
        close(frames_.back());
        releaseIndexes(frames_.back());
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
            if (wasAdded_) frame.scratch = &scratchAt(frames_.size());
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
            frame.scratch = &scratchAt(frames_.size());
        }
    }

    /// The scratch pools of the containers at `level`.
    Scratch& scratchAt(size_t level) {
        while (scratch_.size() <= level) scratch_.push_back(std::make_unique<Scratch>());
        return *scratch_[level];
    }

    /// The room that RapidJSON makes for a container of `capacity` that is full.
    static Size grown(Size capacity) { return capacity == 0 ? kFirstCapacity : capacity + (capacity + 1) / 2; }

    /// The pool to add one more member or element to the container of `frame` with, which holds
    /// `count`. `outgrown` receives the pool to clear once it has been added.
    Pool& growthPool(Frame& frame, Size count, Pool*& outgrown) {
        outgrown = nullptr;
        if (!frame.scratch) return pool();
        Scratch& scratch = *frame.scratch;
        if (count < frame.capacity) return *scratch.current;
        const Size before = std::exchange(frame.capacity, grown(frame.capacity));
        if (before < kLargestInPlace) return *scratch.current;
        outgrown = scratch.current;
        scratch.current = &scratch.other();
        return *scratch.current;
    }

    /// Moves the members or elements of a new container from its scratch pools into the target, into an
    /// array of their number.
    void close(Frame& frame) {
        if (!frame.scratch) return;
        Value& container = *frame.container;
        const bool isObject = container.IsObject();
        const Size count = isObject ? container.MemberCount() : container.Size();
        if (!isObject) {
            Value elements(rapidjson::kArrayType);
            elements.Reserve(count, pool());
            for (Value& element : container.GetArray()) elements.PushBack(element, pool());
            container = std::move(elements);
            frame.scratch->clear();
            frame.scratch = nullptr;
            return;
        }
        // Only RapidJSON's document makes an object of an exact size, from what it has been given.
        auto reserve = [&](rapidjson::Document& document) {
            isObject ? document.StartObject() : document.StartArray();
            for (Size i = 0; i < (isObject ? 2 * count : count); ++i) document.Null();
            return isObject ? document.EndObject(count) : document.EndArray(count);
        };
        builder_->Populate(reserve);
        if (count > 0) {
            // Values move by their bytes, as RapidJSON moves them itself.
            std::memcpy(static_cast<void*>(builder_->MemberBegin()), static_cast<const void*>(container.MemberBegin()),
                        count * sizeof(Value::Member));
        }
        container = static_cast<Value&>(*builder_);
        frame.scratch->clear();
        frame.scratch = nullptr;
    }

    /// Of a repeated name, the first member stays. For an object, `added_` tells the member's place.
    /// `frame` is the top one.
    Value& addTo(Frame& frame, Value value) {
        Value& container = *frame.container;
        Pool* outgrown = nullptr;
        wasAdded_ = true;
        if (container.IsArray()) {
            container.PushBack(value, growthPool(frame, container.Size(), outgrown));
            if (outgrown) outgrown->Clear();
            return container[container.Size() - 1];
        }
        // Most objects stay small, and are scanned without an index of their own.
        const bool isScanned = frame.members == kNoIndex && container.MemberCount() < MemberIndex::kLargestScanned;
        MemberIndex& members = isScanned ? unindexed_ : indexes_[indexOf(frames_.size() - 1)];
        const size_t hash = MemberIndex::hashOf(key_);
        if (const auto earlier = members.placeOf(container, key_, hash)) {
            added_ = *earlier;
            wasAdded_ = false;
            return container.MemberBegin()[*earlier].value;
        }
        added_ = container.MemberCount();
        Value name = makeValue(key_, pool());
        container.AddMember(name, value, growthPool(frame, container.MemberCount(), outgrown));
        if (outgrown) outgrown->Clear();
        members.addLast(container, hash);
        return container.MemberBegin()[added_].value;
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

    /// A later member of the same name in the object around may merge into an object that has
    /// closed, and into its members in turn, so their indexes stay while that object is open. An
    /// object of no such place (an element, or the target) takes those of its members with its own.
    void releaseIndexes(const Frame& frame) {
        if (frame.place != kNotMember && frame.members != kNoIndex) {
            heldIndexes_.push_back(frame.members);
            return;
        }
        for (size_t i = frame.heldBelow; i < heldIndexes_.size(); ++i) indexes_[heldIndexes_[i]] = MemberIndex();
        heldIndexes_.resize(std::min(frame.heldBelow, heldIndexes_.size()));
        if (frame.members != kNoIndex) indexes_[frame.members] = MemberIndex();
    }

    static uint64_t keyOf(uint32_t owner, Size place) { return uint64_t{owner} << 32 | place; }

    Value& openTarget(Frame& frame) {
        frame.opensTarget = true;
        target_ = std::make_unique<COJson>();
        builder_.emplace(&pool(), kBuilderStack, &builderStack_);
        indexes_.clear();
        memberIndexes_.clear();
        heldIndexes_.clear();
        return Access::valueOf(*target_);
    }

    void closeTarget(bool deleteValue) {
        builder_.reset();
        indexes_.clear();
        memberIndexes_.clear();
        heldIndexes_.clear();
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
    /// The indexes of closed objects that are members of open ones, and of their members.
    std::vector<uint32_t> heldIndexes_;
    Size added_ = 0;
    bool wasAdded_ = false;  ///< Whether `addTo` added a member, rather than found one of the name.
    MemberIndex unindexed_;  ///< Holds nothing: a small object is scanned.

    /// RapidJSON's first room for members or elements.
    static constexpr Size kFirstCapacity = 16;
    /// A container that has room for fewer grows in place in its scratch buffer.
    static constexpr Size kLargestInPlace = 48;
    static constexpr size_t kBuilderStack = 1024;
    std::vector<std::unique_ptr<Scratch>> scratch_;
    rapidjson::CrtAllocator builderStack_;
    std::optional<rapidjson::Document> builder_;  ///< Allocates in the target's pool.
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
