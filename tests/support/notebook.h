#pragma once

#include <map>
#include <memory>

#include <qz/qz.h>

#include "support/services.h"

/// Versions of a small application. The second adds "Color", the critical "Cipher" and charts, and
/// the third a number "Size".
namespace notebook {

using QZ::JsonForwardCompatible::ChildObject;
using QZ::JsonForwardCompatible::ObjectsByType;
using QZ::JsonForwardCompatible::STSaveHandlerMeta;

struct Node : CMJsonForwardCompatible {
    std::string type = "Page";
    std::map<std::string, std::string> values;
    std::vector<Node*> children;
    bool isModified = true;
};

struct App {
    int version = 2;
    std::string resourceFolder{};  ///< A node with a "File" keeps a resource of that name here.
    std::vector<std::unique_ptr<Node>> nodes{};
    Node* root = nullptr;
    std::unique_ptr<ICSJsonForwardCompatibleSaveLoad> service{
        test::app()->obtainCSJsonForwardCompatibleSaveLoadFactory()->create()};

    Node* add(Node* parent, std::map<std::string, std::string> values, const std::string& type = "Page") {
        Node* node = nodes.emplace_back(std::make_unique<Node>()).get();
        node->type = type;
        node->values = std::move(values);
        if (parent)
            parent->children.push_back(node);
        else
            root = node;
        return node;
    }

    void adopt(Node* node) {
        if (!node->isModified) return;
        node->isModified = false;
        nodes.emplace_back(node);
    }

    std::string schema() const {
        return std::string(
                   R"([{"_META_":true,"_VERSION_":"","ObjectName":"","ObjectTypeID":"","ObjectTypeDisplayName":"",
            "ObjectVersion":"","ResourceUUIDs":[""],"ChildObjectUUIDs":[""]},
            {"_VERSION_":"1.0","Title":"","File":"","_RESOURCES_":{"data":""}})") +
               (version >= 2 ? R"(,{"_VERSION_":"2.0","Color":"","Cipher":"","_CRITICAL_":["Cipher"]})" : "") +
               (version >= 3 ? R"(,{"_VERSION_":"3.0","Size":0}])" : "]");
    }

    CMPropertyHandlerCollection* properties(Node* node, const std::string& schemaVersion) const {
        auto* collection = new CMPropertyHandlerCollection;
        for (const char* name : {"Title", "File", "Color", "Cipher", "Size"}) {
            collection->addSavePropertyHandler(name, [=](ICOJsonValue* json) {
                if (node->values.contains(name)) json->writeString(node->values[name]);
            });
            collection->addLoadPropertyHandler(name, [=](ICOJsonValue* json) {
                node->values[name] = json->obtainString();
                return true;
            });
        }
        if (schemaVersion != "1.0") return collection;
        collection->setObtainResourcesHandler([this, node] {
            std::unordered_map<std::string, std::string> paths;
            if (node->values.contains("File")) {
                paths["data"] = resourceFolder + '/' + qzExtractFileName(node->values["File"]);
            }
            return paths;
        });
        return collection;
    }
};

class Saver : public ICSJsonForwardCompatibleSaveHandler {
public:
    explicit Saver(App& app) : Saver(app, app.root, "Page") {}
    Saver(App& app, Node* node, std::string type) : app_(app), node_(node), type_(std::move(type)) {}

    STJsonForwardCompatibleObjectMeta obtainObjectMeta() override { return {"name", type_, "A " + type_, "", ""}; }
    ICMJsonForwardCompatible* obtainObject() override { return node_; }
    std::string obtainJsonSchema() override { return app_.schema(); }
    std::vector<std::string> obtainReusableJsonSchemas() override { return {}; }
    CMPropertyHandlerCollection* createPropertyHandlerCollection(const std::string& version) override {
        return app_.properties(node_, version);
    }
    std::vector<ChildObject> obtainChildObjects() override {
        std::vector<ChildObject> children;
        for (Node* child : node_->children) children.emplace_back(child, child->type);
        return children;
    }
    Saver* createChildSaveHandler(ChildObject child) override {
        return new Saver(app_, static_cast<Node*>(child.first), child.second);
    }
    std::unordered_map<std::string, STSaveHandlerMeta> obtainSubHandlerMetas() override {
        std::unordered_map<std::string, STSaveHandlerMeta> metas;
        metas["Page"].handler = new Saver(app_, nullptr, "Page");
        if (app_.version >= 2) metas["Chart"].handler = new Saver(app_, nullptr, "Chart");
        return metas;
    }
    bool isModified() override { return node_->isModified; }
    void onObjectSaved(ICOJsonValue*) override {}
    void onSaveFinished(const std::vector<ICMJsonForwardCompatible*>& saved) override {
        for (ICMJsonForwardCompatible* object : saved) static_cast<Node*>(object)->isModified = false;
    }

protected:
    App& app() const { return app_; }

private:
    App& app_;
    Node* node_;
    std::string type_;
};

class Loader : public ICSJsonForwardCompatibleLoadHandler {
public:
    explicit Loader(App& app) : app_(app) {}

    std::string obtainJsonSchema() override { return app_.schema(); }
    std::vector<std::string> obtainReusableJsonSchemas() override { return {}; }
    ICMJsonForwardCompatible* obtainObject() override { return nullptr; }
    ICMJsonForwardCompatible* createObject() override { return new Node; }
    void initializeCreatedObject(ICMJsonForwardCompatible*, const std::string&) override {}
    CMPropertyHandlerCollection* createPropertyHandlerCollection(ICMJsonForwardCompatible* object,
                                                                 const std::string& version) override {
        return app_.properties(static_cast<Node*>(object), version);
    }
    Loader* createChildLoadHandler(const std::string& type) override {
        return type == "Page" || app_.version >= 2 ? new Loader(app_) : nullptr;
    }
    void onChildObjectsLoaded(ICMJsonForwardCompatible* object, const ObjectsByType& children) override {
        for (const auto& [type, loaded] : children) {
            Node* child = static_cast<Node*>(object)->children.emplace_back(static_cast<Node*>(loaded));
            child->type = type;
            app_.adopt(child);
        }
    }
    void onLoadFinished(ICMJsonForwardCompatible* root, const ObjectsByType&) override {
        app_.adopt(app_.root = static_cast<Node*>(root));
    }

private:
    App& app_;
};

inline CMJsonForwardCompatibleUnknown* newPlaceholder() {
    return new CMJsonForwardCompatibleUnknown;
}

inline int savePackage(App& app, const std::string& path, const std::string& work) {
    Saver saver(app);
    return app.service->saveAsFile(&saver, path, work);
}

inline int loadPackage(App& app, const std::string& path, const std::string& work) {
    Loader loader(app);
    return app.service->loadAsFile(&loader, path, work, newPlaceholder);
}

/// Null after a failure.
inline std::unique_ptr<ICOJsonValue> saveGraph(App& app, bool singleLevel = false) {
    Saver saver(app);
    ICOJsonValue* graph = nullptr;
    test::takeError(app.service->saveToMemory(&saver, &graph, singleLevel));
    return test::own(graph);
}

inline int loadGraph(App& app, const ICOJsonValue& graph, bool singleLevel = false) {
    Loader loader(app);
    return app.service->loadFromMemory(&loader, &graph, singleLevel, newPlaceholder);
}

}  // namespace notebook
