# One library target per source folder (with the sub-folders named in SUBDIRS).
# Sources are picked up from the folders themselves, so adding a file needs no
# edit here.
function(torvane_library name)
    cmake_parse_arguments(ARG "" "" "DEPS;SUBDIRS" ${ARGN})
    set(patterns "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.c")
    foreach(dir ${ARG_SUBDIRS})
        list(APPEND patterns "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp")
    endforeach()
    file(GLOB sources CONFIGURE_DEPENDS ${patterns})
    if(sources)
        add_library(${name} STATIC ${sources})
        target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}")
        target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    else()
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE "${PROJECT_SOURCE_DIR}")
        target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    endif()
endfunction()

# One test executable per top folder area; every file below the given folders
# belongs to it. CTest runs each executable as SHARDS processes (GoogleTest's
# own sharding), named NAME.N: a handful of processes keeps a two-core run
# fast, where one sanitizer process per test case spent most of its time
# starting up. One test is run by name with scripts/test.sh and a filter.
# EXCLUDE_DIRS leaves out sub-folders that have a test executable of their own.
function(torvane_test_executable name)
    cmake_parse_arguments(ARG "" "SHARDS" "DIRS;DEPS;EXCLUDE_DIRS" ${ARGN})
    set(sources)
    foreach(dir ${ARG_DIRS})
        file(GLOB_RECURSE found CONFIGURE_DEPENDS "${dir}/*.cpp")
        list(APPEND sources ${found})
    endforeach()
    foreach(dir ${ARG_EXCLUDE_DIRS})
        list(FILTER sources EXCLUDE REGEX "^${dir}/")
    endforeach()
    if(NOT sources)
        return()
    endif()
    if(NOT ARG_SHARDS)
        set(ARG_SHARDS 1)
    endif()
    add_executable(${name} ${sources})
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_definitions(${name} PRIVATE
        TORVANE_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
    math(EXPR last "${ARG_SHARDS} - 1")
    foreach(shard RANGE 0 ${last})
        add_test(NAME ${name}.${shard} COMMAND ${name} --gtest_brief=1)
        set_tests_properties(${name}.${shard} PROPERTIES
            ENVIRONMENT "GTEST_SHARD_INDEX=${shard};GTEST_TOTAL_SHARDS=${ARG_SHARDS}")
    endforeach()
endfunction()
