# What the library is built on. scripts/setup installs all of it.

# Where scripts/setup keeps what it unpacks or builds instead of installing.
if(NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
    set(QZ_CACHE_DIR "$ENV{XDG_CACHE_HOME}/libqz")
else()
    set(QZ_CACHE_DIR "$ENV{HOME}/.cache/libqz")
endif()

find_package(Threads REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc)
find_package(LibXml2 REQUIRED)
find_package(Fontconfig REQUIRED)
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
find_package(ZLIB REQUIRED)
find_package(Arrow CONFIG REQUIRED PATHS ${QZ_CACHE_DIR}/arrow)
find_package(Parquet CONFIG REQUIRED HINTS ${Arrow_DIR}/../Parquet)

find_package(PkgConfig REQUIRED)
pkg_check_modules(CryptoPP REQUIRED IMPORTED_TARGET libcrypto++)
# libetpan's file names the flags that its own package was linked with, and one of them a file that only
# dpkg-dev installs. A shared libetpan needs none of them: the library and its headers are enough.
pkg_check_modules(EtPan REQUIRED libetpan)
find_library(QZ_ETPAN_LIBRARY etpan HINTS ${EtPan_LIBRARY_DIRS} REQUIRED)
add_library(qz_etpan INTERFACE IMPORTED)
target_include_directories(qz_etpan INTERFACE ${EtPan_INCLUDE_DIRS})
target_link_libraries(qz_etpan INTERFACE ${QZ_ETPAN_LIBRARY})

find_library(QZ_LEVELDB_LIBRARY leveldb REQUIRED)

# Headers only: libcurl is loaded at run time, and the two parsers have no compiled part.
find_path(QZ_CURL_INCLUDE_DIR curl/curl.h REQUIRED)
find_path(QZ_RAPIDJSON_INCLUDE_DIR rapidjson/document.h REQUIRED)
find_path(QZ_RAPIDXML_INCLUDE_DIR rapidxml/rapidxml.hpp REQUIRED)
