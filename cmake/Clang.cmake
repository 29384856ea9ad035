# The compiler of the fuzz preset, whose commands clang-tidy also reads: the Clang that the scripts
# name in QZ_LLVM_VERSION for this Debian release, or else the newest one that a tested release packages.
if(DEFINED ENV{QZ_LLVM_VERSION})
    set(qz_clang_names clang++-$ENV{QZ_LLVM_VERSION})
else()
    set(qz_clang_names clang++-19 clang++-16)
endif()
find_program(QZ_CLANGXX NAMES ${qz_clang_names} REQUIRED)
set(CMAKE_CXX_COMPILER ${QZ_CLANGXX})
