# Whether a target reaches Qt Widgets through the libraries it links.
function(_torvane_reaches_qt_widgets result)
    set(found OFF)
    foreach(dep ${ARGN})
        if(dep STREQUAL "Qt6::Widgets")
            set(found ON)
        elseif(TARGET ${dep} AND NOT dep MATCHES "^Qt6::")
            get_target_property(next ${dep} INTERFACE_LINK_LIBRARIES)
            if(next)
                _torvane_reaches_qt_widgets(found ${next})
            endif()
        endif()
        if(found)
            break()
        endif()
    endforeach()
    set(${result} ${found} PARENT_SCOPE)
endfunction()

# Refuses to configure when one of the targets reaches Qt Widgets through what
# it links (Qt Print Support and Qt Charts bring it along). The layers below
# the windows and their test program build without it: with no Qt Widgets
# headers on their include path, a window or a widget they include does not
# compile, and a link line that would add them stops here.
function(torvane_refuse_qt_widgets)
    foreach(target ${ARGN})
        set(seen "")
        set(queue ${target})
        while(queue)
            list(POP_FRONT queue item)
            string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
            if(item IN_LIST seen OR NOT TARGET ${item})
                continue()
            endif()
            list(APPEND seen ${item})
            get_target_property(aliased ${item} ALIASED_TARGET)
            if(aliased)
                set(item ${aliased})
            endif()
            if(item MATCHES "^Qt6?::Widgets(Private)?$")
                message(FATAL_ERROR "${target} links Qt Widgets, which no layer below the windows may")
            endif()
            foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
                get_target_property(next ${item} ${property})
                if(next)
                    list(APPEND queue ${next})
                endif()
            endforeach()
        endwhile()
    endforeach()
endfunction()

# The Qt headers a Qt library's sources share are parsed once for the library
# when TORVANE_PRECOMPILE_HEADERS is on. The clang check turns it on: clang
# loads a precompiled header lazily, which saves most of the Qt parsing, and
# the g++ builds keep parsing each file's own includes, so a missing #include
# still fails there.
function(torvane_precompile_qt_headers target)
    if(NOT TORVANE_PRECOMPILE_HEADERS)
        return()
    endif()
    get_target_property(deps ${target} LINK_LIBRARIES)
    _torvane_reaches_qt_widgets(widgets ${deps})
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        # Without its time stamp the precompiled header is the same file on
        # every build of the same sources, so ccache hits on the files using it.
        target_compile_options(${target} PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
    endif()
    if(widgets)
        target_precompile_headers(${target} PRIVATE "${PROJECT_SOURCE_DIR}/cmake/precompiled/qt_widgets.h")
    else()
        target_precompile_headers(${target} PRIVATE "${PROJECT_SOURCE_DIR}/cmake/precompiled/qt_core.h")
    endif()
endfunction()

# One library target per source folder (with the sub-folders named in SUBDIRS,
# or every sub-folder with RECURSE, leaving out EXCLUDE_DIRS). Sources are
# picked up from the folders themselves, so adding a file needs no edit here.
# QT runs moc over the library's headers. A folder's sources belong to its
# library only: a file another library needs is linked through that library.
function(torvane_library name)
    cmake_parse_arguments(ARG "RECURSE;QT" "" "DEPS;SUBDIRS;EXCLUDE_DIRS" ${ARGN})
    set(patterns "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.c")
    foreach(dir ${ARG_SUBDIRS})
        list(APPEND patterns "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp")
    endforeach()
    if(ARG_RECURSE)
        file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${patterns})
    else()
        file(GLOB sources CONFIGURE_DEPENDS ${patterns})
    endif()
    foreach(dir ${ARG_EXCLUDE_DIRS})
        list(FILTER sources EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${dir}/")
    endforeach()
    if(sources)
        add_library(${name} STATIC ${sources})
        target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}")
        target_link_libraries(${name} PUBLIC ${ARG_DEPS})
        if(ARG_QT)
            string(REPLACE ".cpp" ".h" header_patterns "${patterns}")
            if(ARG_RECURSE)
                file(GLOB_RECURSE headers CONFIGURE_DEPENDS ${header_patterns})
            else()
                file(GLOB headers CONFIGURE_DEPENDS ${header_patterns})
            endif()
            foreach(dir ${ARG_EXCLUDE_DIRS})
                list(FILTER headers EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${dir}/")
            endforeach()
            target_sources(${name} PRIVATE ${headers})
            set_target_properties(${name} PROPERTIES AUTOMOC ON)
            torvane_precompile_qt_headers(${name})
        endif()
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
# COST is about the seconds one shard runs under the sanitizers: ctest starts
# the costliest tests first, which keeps both cores of a CI machine busy to
# the end even on its first run, when ctest has no timings of its own yet.
function(torvane_test_executable name)
    cmake_parse_arguments(ARG "" "SHARDS;COST" "DIRS;DEPS;EXCLUDE_DIRS" ${ARGN})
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
    # The test sources compile in batches (a unity build): each of them spends
    # most of its compile time on the same headers (GoogleTest, Qt, the
    # engine's), which a batch parses and instantiates once. Each test file
    # keeps its helpers in a namespace named after the file, so that files
    # of one batch never see each other's names.
    if(TORVANE_UNITY_TESTS)
        set_target_properties(${name} PROPERTIES UNITY_BUILD ON
                              UNITY_BUILD_BATCH_SIZE ${TORVANE_UNITY_TESTS_BATCH})
    endif()
    if(TORVANE_SANITIZE)
        # The tests' own sources leave out the checks that instrument every
        # member access and every virtual call (null, alignment, vptr and
        # pointer overflow): they nearly double the compile time of a test
        # file and watch the test's code, not the code under test, which the
        # libraries carry with every check. AddressSanitizer and the other
        # undefined-behaviour checks stay on.
        target_compile_options(${name} PRIVATE -fno-sanitize=vptr,null,alignment,pointer-overflow)
    endif()
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_definitions(${name} PRIVATE
        TORVANE_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
    math(EXPR last "${ARG_SHARDS} - 1")
    foreach(shard RANGE 0 ${last})
        add_test(NAME ${name}.${shard} COMMAND ${name} --gtest_brief=1)
        set_tests_properties(${name}.${shard} PROPERTIES
            ENVIRONMENT "GTEST_SHARD_INDEX=${shard};GTEST_TOTAL_SHARDS=${ARG_SHARDS}")
        if(ARG_COST)
            set_tests_properties(${name}.${shard} PROPERTIES COST ${ARG_COST})
        endif()
    endforeach()
endfunction()
