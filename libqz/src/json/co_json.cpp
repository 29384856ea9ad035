#include <typeinfo>

#include "json/document.h"

using QZ::Json::Access;

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

/// Reads from a new `Input` made of `source`.
template <class Input, class... Source>
void parse(COJson& json, const Source&... source) {
    // Numbers that RapidJSON refuses are rare, and so is the slower parse that reads them all.
    for (const bool screen : {false, true}) {
        Input input(source...);
        if (Access::parse(input, json, screen) != QZ::Json::Parsed::kNumberTooLarge) return;
    }
}

void parseBytes(std::string_view bytes, COJson& json) {
    if (bytes.starts_with(kByteOrderMark)) bytes.remove_prefix(kByteOrderMark.size());
    // RapidJSON takes a zero byte for the end of the text, but all of it is to be read, and JSON holds
    // a zero byte nowhere, not even in a string.
    if (bytes.find('\0') != std::string_view::npos) return;
    parse<rapidjson::MemoryStream>(json, bytes.data(), bytes.size());
}

}  // namespace

COJson::COJson() : COJsonValue(this), storage_(std::make_unique<Storage>()) {
    cell_->value = &storage_->document;
}

COJson::COJson(const std::string& text) : COJson(text.c_str()) {}

COJson::COJson(const char* text) : COJson() {
    // A stream that ends at the first zero byte is quicker than one that counts.
    parse<rapidjson::StringStream>(*this, text ? text : "");
}

COJson::COJson(const char* data, size_t length, bool /*keepCopy*/) : COJson() {
    if (data) parseBytes({data, length}, *this);
}

COJson::COJson(const COBuffer* buffer) : COJson() {
    if (buffer) parseBytes(buffer->view(), *this);
}

COJson::~COJson() {
    const std::lock_guard lock(storage_->lock);
    for (auto& handle : storage_->handles) handle.reset();
    storage_->spare.clear();
}

COJson* COJson::copy() {
    return Access::copyOf(*cell_->value).release();
}

size_t Access::handleCount(COJson& json) {
    const std::lock_guard lock(json.storage_->lock);
    return json.storage_->handles.size();
}

void Access::freeHandlesAfter(COJson& json, size_t count) {
    const std::lock_guard lock(json.storage_->lock);
    auto& handles = json.storage_->handles;
    // From the last, as a document frees them. A plain handle of this document's own is kept for reuse,
    // designating nothing; any other kind is deleted.
    while (handles.size() > count) {
        std::unique_ptr<ICOJsonValue> handle = std::move(handles.back());
        handles.pop_back();
        const ICOJsonValue& value = *handle;
        if (typeid(value) != typeid(COJsonValue)) continue;
        auto& cell = *static_cast<const COJsonValue&>(value).cell_;
        if (cell.home != &json || cell.standIn) continue;
        cell.detached.SetNull();
        cell.value = &cell.detached;
        json.storage_->spare.push_back(std::move(handle));
    }
}

COJsonValue* Access::reuseHandle(COJson& json) {
    const std::lock_guard lock(json.storage_->lock);
    auto& spare = json.storage_->spare;
    if (spare.empty()) return nullptr;
    auto* handle = static_cast<COJsonValue*>(spare.back().get());
    json.storage_->handles.push_back(std::move(spare.back()));
    spare.pop_back();
    return handle;
}

void COJson::addToAutoFree(ICOJsonValue* value) {
    const std::lock_guard lock(storage_->lock);
    bool& isOwned = static_cast<COJsonValue*>(value)->cell_->isOwned;
    if (isOwned) return;
    storage_->handles.emplace_back(value);
    isOwned = true;
}
