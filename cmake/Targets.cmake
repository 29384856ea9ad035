# One function for each kind of target that an area adds.

# Adds the subfolder of every area that has one here.
function(qz_add_area_folders parent)
    foreach(area IN LISTS QZ_AREAS)
        if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${parent}/${area}/CMakeLists.txt)
            add_subdirectory(${parent}/${area})
        endif()
    endforeach()
endfunction()

# qz_add_area(<area> SOURCES <file>... [LINK <library>...])
function(qz_add_area area)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LINK")
    add_library(qz_${area} OBJECT ${arg_SOURCES})
    target_link_libraries(qz_${area} PRIVATE qz_private_headers ${arg_LINK})
    target_link_libraries(qz PRIVATE qz_${area})
    target_link_libraries(qz_internal PRIVATE qz_${area})
endfunction()

# qz_add_test(<name> [INTERNAL] [THREADED] SOURCES <file>... [LINK <library>...])
#
# Builds <name>_test against the shared library, as a host would be built. INTERNAL links the
# library's objects instead, which opens its hidden parts. THREADED tests also run under TSan.
function(qz_add_test name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "INTERNAL;THREADED" "" "SOURCES;LINK")
    add_executable(${name}_test ${arg_SOURCES})
    target_link_libraries(${name}_test PRIVATE qz_test_support $<IF:$<BOOL:${arg_INTERNAL}>,qz_internal,qz> ${arg_LINK})
    if(arg_THREADED)
        add_dependencies(threaded_tests ${name}_test)
        set(properties PROPERTIES LABELS threaded)
    endif()
    gtest_discover_tests(${name}_test TEST_PREFIX ${name}. DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
                         ${properties})
endfunction()

# qz_add_benchmark(<name> SOURCES <file>... [LINK <library>...]) builds <name>_bench.
function(qz_add_benchmark name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LINK")
    add_executable(${name}_bench ${arg_SOURCES})
    target_link_libraries(${name}_bench PRIVATE qz_bench_support qz ${arg_LINK})
    set_target_properties(${name}_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
endfunction()

# qz_add_fuzzer(<name> [LINK <library>...]) builds <name>_fuzz from <name>_fuzz.cpp.
function(qz_add_fuzzer name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "LINK")
    add_executable(${name}_fuzz ${name}_fuzz.cpp)
    target_include_directories(${name}_fuzz PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    target_link_libraries(${name}_fuzz PRIVATE qz_internal ${arg_LINK})
    target_link_options(${name}_fuzz PRIVATE -fsanitize=fuzzer)
    set_target_properties(${name}_fuzz PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
endfunction()
