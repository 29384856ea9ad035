#pragma once

namespace leveldb {
class Env;
}

namespace platform {

/// What a LevelDB store of this library goes through for its files. Each file, whatever LevelDB calls
/// it, is opened without following a link at its name and without waiting on a pipe or a device there,
/// and only a regular file is used; anything else fails as an I/O error that names the file. A file
/// only LevelDB reads, its lock and its info log are covered alike. The rest (threads, clock, folders,
/// renames and removals, which act on the name itself) is the system's default.
///
/// One for the process, shared by every store and by every thread; it is never deleted.
leveldb::Env* storeEnv();

}  // namespace platform
