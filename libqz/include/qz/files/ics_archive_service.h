#pragma once

#include <functional>
#include <string>
#include <vector>

#include <qz/files/ics_file_stream.h>

/// Reads and writes tar archives on a binary stream that the caller keeps open.
/// Holds no state; one stream must not be used by two calls at once. An `int` result is 0 or an error id.
///
/// Adding appends at the write position, and refuses a name of 100 bytes or a file of 8 GiB. Reading
/// starts at the beginning, and names entries with backslashes. It understands what today's writers
/// store: the ustar prefix field, pax extended headers (`path`, `linkpath` and `size`, for one entry or
/// all that follow) and GNU long names; those metadata entries are never files of their own, and a name
/// they carry obeys the rules of any other. A hard link to an earlier file of the archive is listed and
/// extracted as a copy of that file, as long as all such copies together hold at most 16 times the
/// archive's bytes (reading fails beyond that); other links, devices and FIFOs are neither listed nor extracted,
/// and nothing is written outside the destination, by a ".." or through a link in it, nor when a folder
/// of it is exchanged for a link during the extraction: an entry that must go through that link ends it
/// with an error, and the files of a folder already opened go on into that folder, wherever it has been
/// moved, as if it had been moved once the extraction was done. A file is written only
/// in place of a regular file, never through a link or into a FIFO or a device. Sparse files in
/// each of GNU's forms (pax records of versions 0.0, 0.1 and 1.0, and the old header) are written with
/// their holes and listed under their own name; a map that does not fit its data is an error. A folder
/// is also an old-layout file entry whose name ends in "/", and an incremental archive's 'D' entry.
/// Blocks of zero bytes are no entries, and a name that the system could not create (a part over 255
/// bytes, or a path too long) is not listed, so what listing holds grows with the archive alone.
///
/// Open the archive without byte-order-mark detection. A stream that hides a mark hides the first bytes
/// of an archive whose first name begins with one (UTF-7's "+/v8", say), and every header is then misread.
class QZ_API ICSArchiveService {
public:
    /// Given a path on the disk, returns whether to add it. An empty function keeps everything.
    using Filter = std::function<bool(const std::string&)>;

    virtual ~ICSArchiveService() = default;

    /// An empty `nameInTar` means the last component of the path. Anything but a regular file, or a link to
    /// one, is refused at once: a FIFO is never opened.
    virtual int addFile(ICSFileStream* archive, const std::string& filePath, const std::string& nameInTar,
                        Filter filter) = 0;
    /// Adds the folder, its files, then its subfolders. Links to folders, broken links, devices, FIFOs and
    /// sockets are left out. The walk goes by the folders it opened: a folder, or a file, that turns into a
    /// link while it runs ends it with an error, and nothing outside the tree is added through it.
    virtual int addDirectory(ICSFileStream* archive, const std::string& directoryPath, const std::string& nameInTar,
                             Filter filter) = 0;

    /// Looks only at the magic of the first header.
    virtual bool isValidTar(ICSFileStream* archive) = 0;

    /// These append to `names`. They stop quietly at a header that cannot be read, and with an error at
    /// an entry whose size runs past the archive; the names before it stay.
    virtual int listFiles(ICSFileStream* archive, std::vector<std::string>& names) = 0;
    virtual int listDirectories(ICSFileStream* archive, std::vector<std::string>& names) = 0;

    /// The folder must exist. An empty `destinationName` means the entry's own.
    virtual int extractFile(ICSFileStream* archive, const std::string& fileInTar,
                            const std::string& destinationDirectory, const std::string& destinationName) = 0;
    /// Extracts what lies below `directoryInTar`, whatever its case. With `createRoot` it goes into a
    /// new subfolder of that name, or of `newRootName` if given.
    virtual int extractDirectory(ICSFileStream* archive, const std::string& directoryInTar,
                                 const std::string& destinationDirectory, bool createRoot,
                                 const std::string& newRootName) = 0;
    /// Creates folders as needed.
    virtual int extractAll(ICSFileStream* archive, const std::string& destinationDirectory) = 0;
};

class QZ_API ICSArchiveServiceFactory : public ICSFactory {
public:
    virtual ICSArchiveService* create() = 0;
};

class QZ_API CSArchiveServiceFactory : public QZ::CSBoundFactory<ICSArchiveServiceFactory> {
public:
    using CSBoundFactory::CSBoundFactory;

    ICSArchiveService* create() override;
};
