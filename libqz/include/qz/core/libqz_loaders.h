#pragma once

#include <type_traits>

#include <qz/core/api.h>

// The two libraries that are loaded at run time, when the host asks. Load and unload them while no
// other thread uses them. A failure is reported by the result alone.

extern "C" {

/// Loads and initialises the system's libcurl (7.80 or later), unless that is done already. Call it
/// before any HTTP or REST service is used. False when the library is missing or lacks an entry point.
QZ_API bool qzLoadCurlLibrary();

/// Undoes any number of loads. Call it after `finalize` of the HTTP pool center.
QZ_API void qzUnloadCurlLibrary();

/// Loads the SQLite library at `path` and fills the `qzSQLite3` pointers. Loads nest: while a library
/// is loaded, a call only counts, and ignores its path. A path that is not a regular file, or a link
/// to one, cannot be loaded: a pipe or a device is refused at once instead of being waited on. So is
/// a bare name that a folder the system's loader searches (LD_LIBRARY_PATH, the run path, their
/// subfolders for the processor) holds as anything else.
QZ_API bool qzLoadSQLite3Library(const char* path);

/// Undoes one load, and returns how many remain. The last one frees the library, clears the pointers
/// and returns non-zero if that worked. Without a load it returns 0.
QZ_API int qzUnloadSQLite3Library();

QZ_API bool qzIsSQLite3LibraryLoaded();

/// The table through which an OpenSSL build reaches this module's C run time. Not for hosts: its
/// first call reopens the process's three standard streams on the null device.
QZ_API void** OPENSSL_Applink();
}

struct sqlite3;
struct sqlite3_stmt;

/// Applies `X` to each SQLite entry point: its name after "sqlite3", and its type. Each has an
/// exported pointer, such as `qzSQLite3_open_v2` for `sqlite3_open_v2`, which is null while no library
/// is loaded and where the loaded one lacks it. The last eight need a build with ciphers and users.
// clang-format off
#define QZ_FOR_EACH_SQLITE3_ENTRY_POINT(X) \
    X(_open_v2, int(const char*, sqlite3**, int, const char*)) \
    X(_step, int(sqlite3_stmt*)) \
    X(_errcode, int(sqlite3*)) \
    X(_errmsg, const char*(sqlite3*)) \
    X(_errstr, const char*(int)) \
    X(_prepare_v2, int(sqlite3*, const char*, int, sqlite3_stmt**, const char**)) \
    X(_close, int(sqlite3*)) \
    X(_table_column_metadata, int(sqlite3*, const char*, const char*, const char*, const char**, const char**, int*, int*, int*)) \
    X(_column_count, int(sqlite3_stmt*)) \
    X(_column_type, int(sqlite3_stmt*, int)) \
    X(_column_blob, const void*(sqlite3_stmt*, int)) \
    X(_column_text, const unsigned char*(sqlite3_stmt*, int)) \
    X(_column_bytes, int(sqlite3_stmt*, int)) \
    X(_column_database_name, const char*(sqlite3_stmt*, int)) \
    X(_column_table_name, const char*(sqlite3_stmt*, int)) \
    X(_column_name, const char*(sqlite3_stmt*, int)) \
    X(_column_decltype, const char*(sqlite3_stmt*, int)) \
    X(_finalize, int(sqlite3_stmt*)) \
    X(_libversion_number, int()) \
    X(_libversion, const char*()) \
    X(_exec, int(sqlite3*, const char*, int (*)(void*, int, char**, char**), void*, char**)) \
    X(_bind_text, int(sqlite3_stmt*, int, const char*, int, void (*)(void*))) \
    X(_bind_int, int(sqlite3_stmt*, int, int)) \
    X(_clear_bindings, int(sqlite3_stmt*)) \
    X(_reset, int(sqlite3_stmt*)) \
    X(_interrupt, void(sqlite3*)) \
    X(_last_insert_rowid, unsigned long long(sqlite3*)) \
    X(_changes, int(sqlite3*)) \
    X(_enable_load_extension, int(sqlite3*, int)) \
    X(_busy_handler, int(sqlite3*, int (*)(void*, int), void*)) \
    X(_busy_timeout, int(sqlite3*, int)) \
    X(_key_v2, int(sqlite3*, const char*, const void*, int)) \
    X(_rekey_v2, int(sqlite3*, const char*, const void*, int)) \
    X(mc_config, int(sqlite3*, const char*, int)) \
    X(mc_config_cipher, int(sqlite3*, const char*, const char*, int)) \
    X(_user_authenticate, int(sqlite3*, const char*, const char*, int)) \
    X(_user_add, int(sqlite3*, const char*, const char*, int, int)) \
    X(_user_change, int(sqlite3*, const char*, const void*, int, int)) \
    X(_user_delete, int(sqlite3*, const char*))
// clang-format on

#define QZ_DECLARE_POINTER(name, type) QZ_API extern std::add_pointer_t<type> qzSQLite3##name;
QZ_FOR_EACH_SQLITE3_ENTRY_POINT(QZ_DECLARE_POINTER)
#undef QZ_DECLARE_POINTER
