#pragma once

#include <functional>
#include <string>

#include <qz/core/co_buffer.h>
#include <qz/core/ics_factory.h>

/// A position in a store. Opaque; it lives until `releaseIterator`, or until its store is deleted.
struct STKeyValueIterator;

/// A map from byte strings to bytes, ordered bytewise and kept in a LevelDB folder.
///
/// An `int` result is 0 or an error id. Several threads may read and write at once, each with
/// iterators of its own; `open`, `close` and `deleteStore` must not overlap any other call.
/// Writes are not flushed to disk one by one. Deleting the object closes the store.
///
/// Every read checks what it reads against its checksum. Damage is an error from `get`, and from
/// `open` when it is in the store's log or list of files; once a compaction has met it, every write
/// fails too. Repairing is the host's choice.
class QZ_API ICSKeyValueStore {
public:
    /// Both arguments live only during the call.
    using ScanCallback = std::function<void(const std::string& key, const COBuffer& value)>;

    virtual ~ICSKeyValueStore() = default;

    /// Closes the store that was open, and opens the one at `path`. An empty path is an error.
    /// A store is open in one object at a time however its path is spelt: while it is, opening it
    /// again fails with LevelDB's error about the lock. Every file of the store, whichever name LevelDB
    /// gives it, is opened without following a link at that name and without waiting: a link, a pipe or
    /// a device there fails the call as "not a regular file" (a link as its info log is left unwritten),
    /// and nothing outside the store is written.
    ///
    /// With `repairOnFailure`, whatever cannot be opened is deleted and replaced by an empty store,
    /// unless it is locked or the cause is a lack of permission, disk space, memory or descriptors.
    /// When `path` is a symbolic link to a folder, the repair happens where it leads, and the link
    /// stays; a link to anything else is itself replaced by the store, and what it named is kept.
    virtual int open(const std::string& path, bool createIfMissing, bool repairOnFailure) = 0;
    /// Always 0. Iterators that are still alive become invalid for good.
    virtual int close() = 0;

    virtual int put(const std::string& key, const COBuffer& value) = 0;
    virtual int putString(const std::string& key, const std::string& value) = 0;
    /// Appends to `value`, without clearing it first. A missing key is an error.
    virtual int get(const std::string& key, COBuffer& value) = 0;
    /// A missing key is no error.
    virtual int remove(const std::string& key) = 0;

    /// Sees the store as it is now, and is not valid before a seek. Null when the store is closed.
    /// Every operation below accepts null, and those that need an entry do nothing without one.
    /// An iterator that meets damage logs it and is not valid from then on, so a scan ends there.
    virtual STKeyValueIterator* createIterator() = 0;
    virtual void releaseIterator(STKeyValueIterator* iterator) = 0;
    virtual bool isIteratorValid(STKeyValueIterator* iterator) = 0;
    virtual void seekToFirst(STKeyValueIterator* iterator) = 0;
    virtual void seekToLast(STKeyValueIterator* iterator) = 0;
    virtual void next(STKeyValueIterator* iterator) = 0;
    virtual void prev(STKeyValueIterator* iterator) = 0;
    virtual std::string obtainKey(STKeyValueIterator* iterator) = 0;
    /// Appends to `value`; false when the iterator is not valid.
    virtual bool obtainValue(STKeyValueIterator* iterator, COBuffer& value) = 0;

    /// Moves the iterator over the keys from `from` to `to`, both included. `callback` may be empty.
    virtual void rangeScan(STKeyValueIterator* iterator, const std::string& from, const std::string& to,
                           ScanCallback callback) = 0;
    /// The same for the keys that begin with `prefix`.
    virtual void prefixScan(STKeyValueIterator* iterator, const std::string& prefix, ScanCallback callback) = 0;

    /// Deletes the store at `path`, if there is one. Fails while anyone has it open, and for an empty path.
    virtual int deleteStore(const std::string& path) = 0;
};

class QZ_API ICSKeyValueStoreFactory : public ICSFactory {
public:
    virtual ICSKeyValueStore* create() = 0;
};

class QZ_API CSKeyValueStoreFactory : public QZ::CSBoundFactory<ICSKeyValueStoreFactory> {
public:
    using CSBoundFactory::CSBoundFactory;

    ICSKeyValueStore* create() override;
};
