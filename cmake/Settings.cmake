# The library reads no configuration file: its settings are fixed here, when it is built, and
# reach the code through the generated header "settings.h".

set(QZ_LISTENER_ALLOWED_ORIGIN "http://localhost" CACHE STRING "Web origin that may call the sign-in redirect listener")
set(QZ_TIME_SERVER_POOL "pool.ntp.org" CACHE STRING "Host name of TimeServer::Default and TimeServer::Pool")
set(QZ_TIME_SERVER_APPLE "time.apple.com" CACHE STRING "Host name of TimeServer::Apple")
set(QZ_TIME_SERVER_WINDOWS "time.windows.com" CACHE STRING "Host name of TimeServer::Windows")
set(QZ_TIME_SERVER_NIST "time.nist.gov" CACHE STRING "Host name of TimeServer::NIST")

set(QZ_KEY_FILE "${PROJECT_SOURCE_DIR}/qz-keys.cmake" CACHE FILEPATH "Keeps the keys that were drawn at random")

# Declares a key of `size` bytes and sets <name>_BYTES to its C++ initialiser. A key that is not
# given comes from the key file, which outlives the build folder, or is drawn and added to it.
function(qz_key_setting name size description)
    set(${name} "" CACHE STRING "${description}: ${size} bytes in hexadecimal; empty to use QZ_KEY_FILE")
    set(key "${${name}}")
    if(key STREQUAL "")
        include("${QZ_KEY_FILE}" OPTIONAL)
        set(key "${${name}_DRAWN}")
    endif()
    if(key STREQUAL "")
        file(READ /dev/urandom key LIMIT ${size} HEX)
        file(TOUCH "${QZ_KEY_FILE}")
        file(CHMOD "${QZ_KEY_FILE}" PERMISSIONS OWNER_READ OWNER_WRITE)
        file(APPEND "${QZ_KEY_FILE}" "set(${name}_DRAWN ${key})\n")
        set(QZ_KEYS_WERE_DRAWN TRUE PARENT_SCOPE)
    endif()

    string(LENGTH "${key}" length)
    math(EXPR digits "2 * ${size}")
    if(NOT key MATCHES "^[0-9a-fA-F]+$" OR NOT length EQUAL digits)
        message(FATAL_ERROR "${name} must be ${digits} hexadecimal digits.")
    endif()
    string(REGEX REPLACE "(..)" "0x\\1, " bytes "${key}")
    set(${name}_BYTES "${bytes}" PARENT_SCOPE)
endfunction()

qz_key_setting(QZ_DEFAULT_KEY 16 "Key of encryptToHexWithDefaultKey")
qz_key_setting(QZ_DEFAULT_IV 16 "IV of encryptToHexWithDefaultKey")
qz_key_setting(QZ_FALLBACK_MASTER_KEY 32 "Master key of a security center that cannot store one")

if(QZ_KEYS_WERE_DRAWN)
    message(NOTICE "libqz: keys that were not given have been drawn at random and saved in ${QZ_KEY_FILE}.\n"
                   "       A product must keep these values: a build with other keys cannot read what this one stores.")
endif()

configure_file(${CMAKE_CURRENT_LIST_DIR}/settings.h.in ${PROJECT_BINARY_DIR}/generated/settings.h @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE)
