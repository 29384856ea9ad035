// Two releases of one application pass a document back and forth. Only release 2 knows colours.
#include <iostream>

#include "tour.h"

namespace {

using namespace QZ::JsonForwardCompatible;

// One note of the tree, which owns the notes below it. `isModified` is set by hand: changing
// `text` or `colour` leaves it false.
struct Note : CMJsonForwardCompatible {
    Note() = default;
    Note(std::string itsText, std::string itsColour) : text(std::move(itsText)), colour(std::move(itsColour)) {}

    std::string text;
    std::string colour;
    std::vector<std::unique_ptr<Note>> children;
    bool isModified = false;
};

/// A release adds a block, and never changes those before it.
std::string schemaOf(int release) {
    // This array is left open: release 1 closes it after two blocks, release 2 adds a third and
    // then closes it.
    const std::string first = R"([
        {"_META_": true, "_VERSION_": "", "ObjectName": "", "ObjectTypeID": "", "ObjectTypeDisplayName": "",
         "ObjectVersion": "", "ResourceUUIDs": [""], "ChildObjectUUIDs": [""]},
        {"_VERSION_": "1.0", "Text": ""})";
    return first + (release >= 2 ? R"(, {"_VERSION_": "2.0", "Colour": ""}])" : "]");
}

/// How the one property of a version is written and read.
CMPropertyHandlerCollection* createProperties(Note& note, const std::string& version) {
    // Any version but "1.0" is taken for the colour's block, so a further block in `schemaOf`
    // would need a case of its own here.
    const char* name = version == "1.0" ? "Text" : "Colour";
    std::string& field = version == "1.0" ? note.text : note.colour;

    auto* properties = new CMPropertyHandlerCollection;
    // Both handlers keep a reference to the note's field, not a copy, so the note must outlive the
    // collection.
    properties->addSavePropertyHandler(name, [&field](ICOJsonValue* json) { json->writeString(field); });
    properties->addLoadPropertyHandler(name, [&field](ICOJsonValue* json) {
        field = json->obtainString();
        return true;
    });
    return properties;
}

// Hands one note to the service for saving, and borrows it: the tree keeps ownership. A child gets
// a saver of its own, made from a pointer that `obtainChildObjects` lists.
template <int release>
class NoteSaver : public ICSJsonForwardCompatibleSaveHandler {
public:
    explicit NoteSaver(Note* note) : note_(note) {}

    STJsonForwardCompatibleObjectMeta obtainObjectMeta() override { return {"note", "Note", "Note", "", ""}; }
    ICMJsonForwardCompatible* obtainObject() override { return note_; }
    std::string obtainJsonSchema() override { return schemaOf(release); }
    std::vector<std::string> obtainReusableJsonSchemas() override { return {}; }
    CMPropertyHandlerCollection* createPropertyHandlerCollection(const std::string& version) override {
        return createProperties(*note_, version);
    }

    std::vector<ChildObject> obtainChildObjects() override {
        std::vector<ChildObject> children;
        for (const auto& child : note_->children) children.emplace_back(child.get(), "");
        return children;
    }
    NoteSaver* createChildSaveHandler(ChildObject child) override {
        return new NoteSaver(static_cast<Note*>(child.first));
    }
    std::unordered_map<std::string, STSaveHandlerMeta> obtainSubHandlerMetas() override {
        // This saver has no note, so it can answer only calls that leave `note_` alone, such as
        // `obtainJsonSchema`; `isModified` or `createPropertyHandlerCollection` would dereference
        // null. Its key is the type name given in `obtainObjectMeta`.
        return {{"Note", {new NoteSaver(nullptr), "", ""}}};
    }

    bool isModified() override { return note_->isModified; }
    void onObjectSaved(ICOJsonValue*) override {}
    void onSaveFinished(const std::vector<ICMJsonForwardCompatible*>&) override {}

private:
    Note* note_;
};

template <int release>
class NoteLoader : public ICSJsonForwardCompatibleLoadHandler {
public:
    /// With null, the service asks for a new note.
    explicit NoteLoader(Note* note) : note_(note) {}

    std::string obtainJsonSchema() override { return schemaOf(release); }
    std::vector<std::string> obtainReusableJsonSchemas() override { return {}; }
    ICMJsonForwardCompatible* obtainObject() override { return note_; }
    ICMJsonForwardCompatible* createObject() override { return new Note; }
    void initializeCreatedObject(ICMJsonForwardCompatible*, const std::string&) override {}
    CMPropertyHandlerCollection* createPropertyHandlerCollection(ICMJsonForwardCompatible* note,
                                                                 const std::string& version) override {
        // Works on the note passed in, since `note_` is null in the loaders made for children.
        return createProperties(*static_cast<Note*>(note), version);
    }

    NoteLoader* createChildLoadHandler(const std::string&) override { return new NoteLoader(nullptr); }
    void onChildObjectsLoaded(ICMJsonForwardCompatible* note, const ObjectsByType& children) override {
        for (const auto& [type, child] : children) {
            // The notes arrive as raw pointers; here their parent becomes their owner.
            static_cast<Note*>(note)->children.emplace_back(static_cast<Note*>(child));
        }
    }
    void onLoadFinished(ICMJsonForwardCompatible*, const ObjectsByType&) override {}

private:
    Note* note_;
};

/// One release of the application, with a work directory of its own.
template <int release>
class Application {
public:
    // Both releases share the package but not the work directory: under `/tmp/t`, both use
    // `/tmp/t/notes.pkg`, while release 1 works in `/tmp/t/work1` and release 2 in `/tmp/t/work2`.
    explicit Application(const std::string& folder)
        : package_(folder + "/notes.pkg"), work_(folder + "/work" + qzToString(release)) {}

    void save(Note& root) {
        NoteSaver<release> saver(&root);
        check(service_->saveAsFile(&saver, package_, work_));
    }

    void load(Note& root) {
        NoteLoader<release> loader(&root);
        check(service_->loadAsFile(&loader, package_, work_, [] { return new CMJsonForwardCompatibleUnknown; }));
    }

private:
    const std::string package_;
    const std::string work_;
    const std::unique_ptr<ICSJsonForwardCompatibleSaveLoad> service_{
        app()->obtainCSJsonForwardCompatibleSaveLoadFactory()->create()};
};

// Prints a note, then its children two spaces further in: `Shopping in blue` is followed by a
// deeper `Cherries in red`.
void print(const Note& note, const std::string& indent = "  ") {
    std::cout << indent << note.text << (note.colour.empty() ? "" : " in " + note.colour)
              << (note.getCompatibleState() == State::PartiallyCompatible ? " (with data of a newer version)" : "")
              << '\n';
    for (const auto& child : note.children) print(*child, indent + "  ");
}

}  // namespace

void showPersistence(const std::string& folder) {
    Application<2> newer(folder);
    Application<1> older(folder);

    Note original("Shopping", "blue");
    original.children.push_back(std::make_unique<Note>("Cherries", "red"));
    newer.save(original);
    std::cout << "Version 2 saves a document\n";
    print(original);

    Note edited;
    older.load(edited);
    edited.text = "Market";
    // Only the root is marked, by hand, as setting `text` does not do it. The child stays unmarked
    // and is not rewritten, so `Cherries` still has its colour when release 2 opens the package,
    // though release 1 has no handler for colours.
    edited.isModified = true;
    std::cout << "Version 1 opens it, renames the first note and saves\n";
    print(edited);
    older.save(edited);

    // An empty note, so that what is printed comes from the package and not from `original`.
    Note reopened;
    newer.load(reopened);
    std::cout << "Version 2 finds its colour in the note that was not rewritten\n";
    print(reopened);
}
