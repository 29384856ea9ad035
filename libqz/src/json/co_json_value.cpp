/*
 * Implements the handles through which callers walk and change a document's tree, and prints trees
 * as text. A handle's cell points at one value and at the document that is its home; lookups make
 * further handles, which the home document owns and frees. To insert a given value, admit() first
 * settles who owns the incoming handle and whether its value must be copied; then the value is
 * moved into the tree and the handle is pointed at its new place.
 */
#include "json/document.h"

using namespace QZ::Json;

namespace {

/// Collects printed text. RapidJSON's own buffer reserves in 32 bits, which a long string overflows.
class TextOutput {
public:
    using Ch = char;

    // Bytes gather in a block and reach the string 4096 at a time, so most calls cost a compare
    // and a store. A full block is drained before the store, so next_ never passes end_.
    void Put(char byte) {
        if (next_ == end_) [[unlikely]]
            drain();
        *next_++ = byte;
    }
    void Flush() {}

    // The last bytes may still be in the block, so it is drained first. The text is moved out,
    // which leaves the object spent.
    std::string takeText() {
        drain();
        return std::move(text_);
    }

private:
    void drain() {
        text_.append(block_, next_);
        next_ = block_;
    }

    std::string text_;
    char block_[4096];
    // Both pointers refer to this object's own block, so a copy of the object would write into the
    // original's.
    char* next_ = block_;
    char* const end_ = std::end(block_);
};

/// Empty for a tree too deep to be read back.
template <template <class> class Printer>
std::string printToText(const Value& value) {
    TextOutput output;
    DepthBound<Printer<TextOutput>, kMaxDepth> printer(output);
    value.Accept(printer);
    return printer.isTooDeep() ? std::string() : output.takeText();
}

// The kind is tested first because Size() may be asked of arrays alone. The index is compared in
// 64 bits: for three elements 0 to 2 pass, and 2^32 is refused rather than cut down to 0.
bool hasElement(const Value& array, uint64_t index) {
    return array.IsArray() && index < array.Size();
}

}  // namespace

std::string QZ::Json::compactTextOf(const Value& value) {
    return printToText<CompactPrinter>(value);
}

// A null target gives a null handle, so a lookup can pass its result straight in. A spare handle
// is already back among the document's handles when reuseHandle() returns it and needs only a new
// target. root is set apart from home, because a value made without a document has a home but a
// null root.
COJsonValue* COJsonValue::Cell::makeHandle(Value* target) const {
    if (!target) return nullptr;
    if (COJsonValue* reused = Access::reuseHandle(*home)) {
        reused->cell_->root = root;
        reused->cell_->value = target;
        return reused;
    }
    auto handle = std::make_unique<COJsonValue>(home);
    handle->cell_->root = root;
    handle->cell_->value = target;
    home->addToAutoFree(handle.get());
    return handle.release();
}

// The search comes first, so that an existing key is not added a second time. A new member starts
// as null.
Value& COJsonValue::Cell::obtainMember(const std::string& key) const {
    Value* member = findMember(key);
    return member ? *member : members().append(*value, key, Value(), pool());
}

// Picks the handle that will stand for the inserted value. One from the same document is used as
// it is; the callers then move its value to the new place. Anything else is copied into a
// duplicate that joins home's handles and shares its member bookkeeping. With autoFree, home also
// takes over the foreign source.
COJsonValue* COJsonValue::Cell::admit(COJsonValue& source, bool autoFree) const {
    // A document never owns itself, so its root value is copied like a foreign one.
    const bool isDocumentItself = &source == home;
    if (source.cell_->home == home && !isDocumentItself) {
        home->addToAutoFree(&source);
        return &source;
    }
    auto duplicate = Access::copyOf(*source.cell_->value);
    // A failed copy returns before autoFree takes effect, so the source stays with whoever owned
    // it.
    if (!duplicate) return nullptr;
    if (autoFree && !isDocumentItself) home->addToAutoFree(&source);
    duplicate->storage_->members = home->storage_->members;
    home->addToAutoFree(duplicate.get());
    return duplicate.release();
}

// A value made without a document still needs a pool for what is written to it, so an empty
// document of its own stands in as home. root stays null, and getJsonRoot() reports that.
COJsonValue::COJsonValue(COJson* root) : cell_(std::make_unique<Cell>()) {
    if (!root) cell_->standIn = std::make_unique<COJson>();
    cell_->root = root;
    cell_->home = root ? root : cell_->standIn.get();
}

COJsonValue::COJsonValue(const COJsonValue& other) : COJsonValue(other.cell_->home) {
    cell_->root = other.cell_->root;
    cell_->value = other.cell_->value;
}

COJsonValue::~COJsonValue() = default;

COJson* COJsonValue::getJsonRoot() const {
    return cell_->root;
}

// The answer concerns the whole document, whichever of its values is asked.
bool COJsonValue::getIsValidJson() const {
    return cell_->home->storage_->isValid;
}

COJsonValueType COJsonValue::obtainType() {
    if (isObject()) return COJsonValueType::Object;
    if (isArray()) return COJsonValueType::Array;
    if (isString()) return COJsonValueType::String;
    if (isNumber()) return COJsonValueType::Number;
    return isBool() ? COJsonValueType::Bool : COJsonValueType::Null;
}

bool COJsonValue::isObject() const {
    return cell_->value->IsObject();
}

bool COJsonValue::isArray() const {
    return cell_->value->IsArray();
}

bool COJsonValue::isNumber() const {
    return cell_->value->IsNumber();
}

bool COJsonValue::hasJsonValue(const std::string& key) const {
    return cell_->findMember(key) != nullptr;
}

// Gives a second handle to the same value, whatever its kind.
COJsonValue* COJsonValue::obtainObject() const {
    return cell_->makeHandle(cell_->value);
}

std::vector<std::string> COJsonValue::obtainJsonKeys() {
    std::vector<std::string> keys;
    if (!isObject()) return keys;
    for (const auto& member : membersOf(*cell_->value)) keys.emplace_back(viewOf(member.name));
    return keys;
}

std::vector<std::pair<std::string, COJsonValue*>> COJsonValue::obtainJsonMembers() const {
    std::vector<std::pair<std::string, COJsonValue*>> members;
    if (!isObject()) return members;
    members.reserve(cell_->value->MemberCount());
    for (auto& member : membersOf(*cell_->value)) {
        members.emplace_back(std::string(viewOf(member.name)), cell_->makeHandle(&member.value));
    }
    return members;
}

COJsonValue* COJsonValue::obtainJsonValue(const std::string& key) const {
    return cell_->makeHandle(cell_->findMember(key));
}

COJsonValue* COJsonValue::operator[](uint64_t index) const {
    return obtainArrayItem(index);
}

COJsonValue* COJsonValue::operator[](const std::string& key) const {
    return obtainJsonValue(key);
}

COJsonValue* COJsonValue::obtainArrayItem(uint64_t index) const {
    return hasElement(*cell_->value, index) ? cell_->makeHandle(cell_->value->Begin() + index) : nullptr;
}

// Counts an object's members as well as an array's elements; any scalar gives 0.
uint64_t COJsonValue::obtainArraySize() const {
    if (isArray()) return cell_->value->Size();
    return isObject() ? cell_->value->MemberCount() : 0;
}

COJsonValue* COJsonValue::addKeyValue(const std::string& key) {
    return cell_->makeHandle(&cell_->obtainMember(key));
}

COJsonValue* COJsonValue::addKeyValue(const std::string& key, ICOJsonValue* value, bool autoFree) {
    // An existing key wins: its present value is returned, and the given one is neither stored nor
    // taken over by autoFree.
    if (!value || hasJsonValue(key)) return addKeyValue(key);
    COJsonValue* added = cell_->admit(static_cast<COJsonValue&>(*value), autoFree);
    if (added) {
        // The move takes the value away from where the handle pointed, so the handle must follow
        // it to the place that append() returns.
        added->cell_->value =
            &cell_->members().append(*cell_->value, key, std::move(*added->cell_->value), cell_->pool());
    }
    return added;
}

COJsonValue* COJsonValue::addArrayItem() {
    return cell_->makeHandle(&appendElement(*cell_->value, Value(), cell_->pool()));
}

COJsonValue* COJsonValue::addArrayItem(ICOJsonValue* value, bool autoFree) {
    if (!value) return addArrayItem();
    COJsonValue* added = cell_->admit(static_cast<COJsonValue&>(*value), autoFree);
    if (added) added->cell_->value = &appendElement(*cell_->value, std::move(*added->cell_->value), cell_->pool());
    return added;
}

void COJsonValue::removeKeyValue(const std::string& key) {
    cell_->members().remove(*cell_->value, key);
}

// Later elements move down by one. After index 1 of [a, b, c] is removed, a handle made for b
// designates c.
void COJsonValue::removeArrayItem(uint64_t index) {
    if (hasElement(*cell_->value, index)) cell_->value->Erase(cell_->value->Begin() + index);
}

void COJsonValue::removeLastArrayItem() {
    // Index 0 exists exactly when the array is not empty, which PopBack() requires.
    if (hasElement(*cell_->value, 0)) cell_->value->PopBack();
}

void COJsonValue::writeObject() {
    cell_->value->SetObject();
}

void COJsonValue::writeArray() {
    cell_->value->SetArray();
}

std::string COJsonValue::obtainJsonString() {
    return compactTextOf(*cell_->value);
}

std::string COJsonValue::obtainJsonStringPretty() {
    return printToText<PrettyPrinter>(*cell_->value);
}
