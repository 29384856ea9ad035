#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <qz/core/ics_factory.h>
#include <qz/time/co_date_time.h>

/// The file system. Any thread may call any operation.
///
/// Paths are UTF-8, and those that reach the file system may use either separator. The path
/// arithmetic knows only the backslash, and the folders handed out are written with it.
/// An `int` result is 0 or an error id, and the failure is logged too.
class QZ_API ICSFileService {
public:
    virtual ~ICSFileService() = default;

    /// Fails for a folder. The outputs are written only on success.
    virtual int obtainFileInfo(const std::string& path, CODateTime& creationTime, CODateTime& lastWriteTime,
                               CODateTime& lastAccessTime, uint64_t& size, bool utc) = 0;
    /// The same as seconds since 1970-01-01 00:00:00 UTC, whatever the time zone.
    virtual int obtainFileTimes(const std::string& path, int64_t& creationTime, int64_t& lastWriteTime,
                                int64_t& lastAccessTime, uint64_t& size) = 0;

    virtual bool isFile(const std::string& path) = 0;
    virtual int removeFile(const std::string& path) = 0;

    /// Replaces an existing destination in one step, and returns once the move is on disk.
    /// Works across file systems: there it copies under a hidden name (".qz-move-", the process's
    /// number, "-" and a number) that becomes the destination once whole. Holes, hard links within a
    /// folder, devices, FIFOs and sockets come along as they are. A copy left behind by a process that
    /// ended during it is removed when a process first moves into that folder this way; a name of
    /// another form is never taken for one. Such a move keeps the owner, the exact permissions and
    /// the times of every entry, links and devices too, as far as the caller may set them. A
    /// destination that is another name (a hard link) of the source's file stays, and the source's
    /// name goes. A symbolic link moved onto the very file that it leads to is an error, and both stay.
    virtual int moveFile(const std::string& source, const std::string& destination) = 0;
    /// Moves into a folder, where a name that is taken becomes "name (2).ext". Stops at the first
    /// failure, and `newPaths` then holds what was done. An item that is there already stays as it is.
    virtual int moveFiles(const std::vector<std::string>& sources, const std::string& destinationDirectory,
                          std::vector<std::string>& newPaths) = 0;
    /// Copying a file onto itself is an error. The holes of a sparse file stay holes.
    virtual int copyFile(const std::string& source, const std::string& destination, bool overwrite) = 0;
    /// Copies into a folder, naming the copies as `moveFiles` would.
    virtual int copyFiles(const std::vector<std::string>& sources, const std::string& destinationDirectory,
                          std::vector<std::string>& newPaths) = 0;

    virtual bool isDirectory(const std::string& path) = 0;
    /// Creates missing parents too. A folder that exists is success.
    virtual int createDirectory(const std::string& path) = 0;
    /// Never descends through a symbolic link: it removes the link itself. The walk acts on the
    /// folders it opened, so that a folder of the tree swapped for a link while it runs is an error,
    /// and nothing outside the tree is removed.
    virtual int removeDirectory(const std::string& path, bool recursive) = 0;
    /// Copies symbolic links as links, and refuses a destination inside `source`. Without `overwrite`
    /// it stops at the first failure; with it, it goes on and returns one id for all of them. Both
    /// trees are walked as `removeDirectory` walks: a folder swapped for a link during the copy is
    /// an error, and what lies outside the source is never copied, nor anything written outside the
    /// destination. A link in the destination where the source has a folder is an error.
    virtual int copyDirectory(const std::string& source, const std::string& destination, bool overwrite) = 0;

    /// These three end with a backslash, and are empty after a failure. The documents folder comes
    /// from the desktop's settings file only when that is a regular file of at most 64 KiB; a FIFO,
    /// a device or a larger file there is passed over for the folder "Documents" in the home folder.
    virtual int obtainTempDirectory(std::string& path) = 0;
    virtual int obtainUserHomeDirectory(std::string& path) = 0;
    virtual int obtainUserDocumentDirectory(std::string& path) = 0;

    /// The executable's folder, without a trailing backslash.
    virtual std::string obtainAppBundleDirectory() = 0;
    /// Not offered on this platform: writes a `qzAssert` line and returns an empty text.
    virtual std::string obtainAppDataDirectory() = 0;
    /// The reserved operations do nothing.
    virtual void reservedAppDirectoryOperationA() = 0;
    virtual void reservedAppDirectoryOperationB() = 0;
    /// Not offered either.
    virtual std::string obtainAppPreferencesDirectory() = 0;
    /// The folder "resource" beside the executable, and a file in it.
    virtual std::string obtainAppResourcesDirectory() = 0;
    virtual std::string obtainAppResourceFilePath(const std::string& fileName) = 0;
    virtual void reservedAppDirectoryOperationC() = 0;

    /// Joins with one backslash, even after an empty `directory`.
    virtual std::string appendPathComponent(const std::string& directory, const std::string& name) = 0;
    /// Ignores one trailing backslash.
    virtual std::string obtainLastPathComponent(const std::string& path) = 0;
    /// What comes before the last backslash, even a trailing one.
    virtual std::string obtainParentDirectory(const std::string& path) = 0;
    /// What follows the last dot of the last component.
    virtual std::string obtainPathExtension(const std::string& path) = 0;
    /// What follows the last backslash, without its extension.
    virtual std::string obtainFileBaseName(const std::string& path) = 0;
    /// The same as `obtainLastPathComponent`.
    virtual std::string obtainDirectoryName(const std::string& path) = 0;
    /// As `obtainParentDirectory`, but ignores one trailing backslash.
    virtual std::string obtainParentOfDirectory(const std::string& path) = 0;

    /// Names, not paths, in the system's order. A link counts as its target. A name that holds a
    /// backslash is left out, since no path of this service could reach it.
    virtual std::vector<std::string> listFiles(const std::string& directory) = 0;
    virtual std::vector<std::string> listDirectories(const std::string& directory) = 0;

    /// The file system has no short names, so these return `path`, after creating the folder if asked.
    virtual std::string obtainShortDirectoryPath(const std::string& path, bool createIfMissing) = 0;
    virtual std::string obtainShortFilePath(const std::string& path, bool createParentIfMissing) = 0;
};

class QZ_API ICSFileServiceFactory : public ICSFactory {
public:
    virtual ICSFileService* create() = 0;
};

class QZ_API CSFileServiceFactory : public QZ::CSBoundFactory<ICSFileServiceFactory> {
public:
    using CSBoundFactory::CSBoundFactory;

    ICSFileService* create() override;
};
