#include "json/event_reader.h"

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

/// An object or array that is open.
struct Frame {
    bool isFull() const { return count >= cap; }

    uint64_t cap = std::numeric_limits<uint64_t>::max();
    uint64_t count = 0;
    Value* container = nullptr;  ///< Its place in the target; null when it is not being built.
    /// Where the container's members or elements grow: a scratch pool when it is new, else the target's.
    Pool* growsIn = nullptr;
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
            frame.growsIn = &scratchAt(frames_.size() - 1);
            frame.members = kNoIndex;
            frame.place = kNotMember;
        }
        return true;
    }

    bool wasStopped() const { return wasStopped_; }

    void handOverPartialTarget() {
        // The innermost first, since each lies in the array of the one around it.
        for (size_t level = frames_.size(); level-- > 0;) close(frames_[level], level);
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
        close(frames_.back(), frames_.size() - 1);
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
            if (wasAdded_) frame.growsIn = &scratchAt(frames_.size());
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
            frame.growsIn = &scratchAt(frames_.size());
        }
    }

    /// The scratch pool of the containers at `level`, which only one of them uses at a time.
    Pool& scratchAt(size_t level) {
        while (scratch_.size() <= level) scratch_.push_back(std::make_unique<Scratch>());
        return scratch_[level]->pool;
    }

    /// Moves the members or elements of a new container from its scratch pool into the target, into an
    /// array of their number.
    void close(Frame& frame, size_t level) {
        if (!frame.growsIn) return;
        Value& container = *frame.container;
        const bool isObject = container.IsObject();
        const Size count = isObject ? container.MemberCount() : container.Size();
        // Only RapidJSON's document makes an object of an exact size, from what it has been given.
        auto reserve = [&](rapidjson::Document& document) {
            isObject ? document.StartObject() : document.StartArray();
            for (Size i = 0; i < (isObject ? 2 * count : count); ++i) document.Null();
            return isObject ? document.EndObject(count) : document.EndArray(count);
        };
        builder_->Populate(reserve);
        if (count > 0) {
            // Values move by their bytes, as RapidJSON moves them itself.
            if (isObject) {
                std::memcpy(static_cast<void*>(builder_->MemberBegin()),
                            static_cast<const void*>(container.MemberBegin()), count * sizeof(Value::Member));
            } else {
                std::memcpy(static_cast<void*>(builder_->Begin()), static_cast<const void*>(container.Begin()),
                            count * sizeof(Value));
            }
        }
        container = static_cast<Value&>(*builder_);
        frame.growsIn = nullptr;
        scratch_[level]->pool.Clear();
    }

    /// Of a repeated name, the first member stays. For an object, `added_` tells the member's place.
    /// `frame` is the top one.
    Value& addTo(Frame& frame, Value value) {
        Value& container = *frame.container;
        Pool& growsIn = frame.growsIn ? *frame.growsIn : pool();
        wasAdded_ = true;
        if (container.IsArray()) {
            container.PushBack(value, growsIn);
            const Size last = container.Size() - 1;
            if (last + 1 == kLargestScratched) close(frame, frames_.size() - 1);
            return (*frame.container)[last];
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
        container.AddMember(name, value, growsIn);
        members.addLast(container, hash);
        if (container.MemberCount() == kLargestScratched) close(frame, frames_.size() - 1);
        return frame.container->MemberBegin()[added_].value;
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
        builder_.emplace(&pool(), kBuilderStack, &builderStack_);
        indexes_.clear();
        memberIndexes_.clear();
        return Access::valueOf(*target_);
    }

    void closeTarget(bool deleteValue) {
        builder_.reset();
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
    bool wasAdded_ = false;  ///< Whether `addTo` added a member, rather than found one of the name.
    MemberIndex unindexed_;  ///< Holds nothing: a small object is scanned.

    /// A container that grows this large goes on growing in the target, where the arrays that it
    /// outgrows cost at most twice its own, and a copy of it would cost more time than it saves.
    static constexpr Size kLargestScratched = 48;
    /// A pool that serves one level, in whose own buffer a container stays until it has grown large.
    struct Scratch {
        char buffer[2048];
        Pool pool{buffer, sizeof(buffer)};
    };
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
