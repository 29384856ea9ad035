#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <qz/core/api.h>

namespace QZ::JsonForwardCompatible {

/// How much of a stored object this build understood.
enum class State : int32_t {
    Compatible,
    PartiallyCompatible,  ///< A newer version holds properties or resources that were ignored.
    FullyIncompatible,    ///< One of those is critical.
    Unknown,              ///< A placeholder.
};

}  // namespace QZ::JsonForwardCompatible

class QZ_API ICMJsonForwardCompatible {
public:
    virtual ~ICMJsonForwardCompatible() = default;

    virtual QZ::JsonForwardCompatible::State getCompatibleState() const = 0;
    virtual void setCompatibleState(QZ::JsonForwardCompatible::State state) = 0;
    /// Empty until the object is first saved or loaded.
    virtual std::string getObjectUUID() const = 0;
    virtual void setObjectUUID(const std::string& uuid) = 0;
};

/// The base of a host's persistable models. Copies are deep; copying and destroying take no stack in
/// proportion to the nesting of placeholders. For one thread at a time.
///
/// A copy keeps the UUID, so it stands for the same stored object: a copy meant as a duplicate beside
/// its original needs a new UUID (`setObjectUUID("")` lets the next save give one), since a save
/// refuses two different objects under one UUID with "Two objects have the UUID " and the UUID.
class QZ_API CMJsonForwardCompatible : public ICMJsonForwardCompatible {
public:
    CMJsonForwardCompatible() = default;
    CMJsonForwardCompatible(const CMJsonForwardCompatible& other);
    CMJsonForwardCompatible& operator=(const CMJsonForwardCompatible& other);
    ~CMJsonForwardCompatible() override;

    QZ::JsonForwardCompatible::State getCompatibleState() const override { return state_; }
    void setCompatibleState(QZ::JsonForwardCompatible::State state) override { state_ = state; }
    std::string getObjectUUID() const override { return uuid_; }
    void setObjectUUID(const std::string& uuid) override { uuid_ = uuid; }

    /// The placeholders that this object owns; each is a `CMJsonForwardCompatibleUnknown`.
    std::vector<ICMJsonForwardCompatible*>& getUnknownChildObjects() { return unknownChildren_; }

    /// Takes the UUID, the state and copies of the placeholders of another instance of this object.
    void updateCompatibleProperties(const CMJsonForwardCompatible* other);

protected:
    void assignFrom(const CMJsonForwardCompatible& other);

private:
    std::string uuid_;
    QZ::JsonForwardCompatible::State state_ = QZ::JsonForwardCompatible::State::Compatible;
    std::vector<ICMJsonForwardCompatible*> unknownChildren_;
};

/// Stands for a child that this build cannot load, so that a save keeps its stored document.
class QZ_API CMJsonForwardCompatibleUnknown : public virtual CMJsonForwardCompatible {
public:
    CMJsonForwardCompatibleUnknown();
    CMJsonForwardCompatibleUnknown(const CMJsonForwardCompatibleUnknown& other);
    CMJsonForwardCompatibleUnknown& operator=(const CMJsonForwardCompatibleUnknown& other);

    /// A deep copy, which the caller deletes.
    virtual ICMJsonForwardCompatible* copy() const;

    std::string getObjectName() const { return name_; }
    std::string getObjectTypeID() const { return typeId_; }
    std::string getObjectTypeDisplayName() const { return typeDisplayName_; }
    void setObjectName(std::string name) { name_ = std::move(name); }
    void setObjectTypeID(std::string typeId) { typeId_ = std::move(typeId); }
    void setObjectTypeDisplayName(std::string name) { typeDisplayName_ = std::move(name); }

protected:
    void assignFrom(const CMJsonForwardCompatibleUnknown& other);

private:
    std::string name_;
    std::string typeId_;
    std::string typeDisplayName_;
};
