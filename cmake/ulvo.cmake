# Every top-level folder is one library. Its sources are found by globbing, so areas worked on side
# by side never edit the same list; a `module.cmake` in any subfolder adds what that area needs
# (packages, generated files, helper programs) to the folder's target.

# The build's own paths reach the code through a forced include rather than -D flags: a flag that
# differs per checkout changes every compile command, and a compiler cache then shares nothing
# between two checkouts of the same code. Only the files that name a path see it.
# ulvo_paths_header(<file> [<name> <value>]...) writes the header that defines them.
function(ulvo_paths_header file)
    set(content "#pragma once\n")
    set(pairs ULVO_SOURCE_DIR "${PROJECT_SOURCE_DIR}" ULVO_BINARY_DIR "${PROJECT_BINARY_DIR}" ${ARGN})
    while(pairs)
        list(POP_FRONT pairs name value)
        string(APPEND content "#define ${name} \"${value}\"\n")
    endwhile()
    file(CONFIGURE OUTPUT ${file} CONTENT "${content}")
endfunction()
ulvo_paths_header(${PROJECT_BINARY_DIR}/ulvo_paths.h)
set(ULVO_PATHS_INCLUDE -include ${PROJECT_BINARY_DIR}/ulvo_paths.h)

# ulvo_folder_library(<target> [DEPS <targets...>])
function(ulvo_folder_library target)
    cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
    list(FILTER sources EXCLUDE REGEX "/(tests|testing|bin|tools)/|/main\\.cpp$")
    # A folder that has no code yet still gives its target, so others can link to it.
    set(anchor ${CMAKE_CURRENT_BINARY_DIR}/${target}_anchor.cpp)
    if(NOT EXISTS ${anchor})
        file(WRITE ${anchor} "")
    endif()
    add_library(${target} STATIC ${sources} ${anchor})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${ARG_DEPS} fmt::fmt Threads::Threads)
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    file(GLOB_RECURSE modules CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/module.cmake)
    foreach(module ${modules})
        set(ULVO_TARGET ${target})
        include(${module})
    endforeach()
endfunction()

# ulvo_folder_tests(<target>)
# Tests live beside the code in `tests/` folders. One executable per label:
#   *_engine_test.cpp  label "engine" (needs the real engine)
#   *_x11_test.cpp     label "x11" (needs an X server; the test command starts Xvfb)
#   *_wayland_test.cpp label "wayland" (starts private weston compositors of its own)
#   *_test.cpp         label "unit"
# Other .cpp files in `tests/` are shared support code; each .cpp in `tests/programs/` is a helper
# program the tests start, found through ULVO_TEST_PROGRAMS.
function(ulvo_folder_tests target)
    file(GLOB_RECURSE all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/tests/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
    list(REMOVE_DUPLICATES all)
    set(programs ${all})
    list(FILTER programs INCLUDE REGEX "/tests/programs/")
    list(FILTER all EXCLUDE REGEX "/tests/programs/")
    set(support ${all})
    list(FILTER support EXCLUDE REGEX "_test\\.cpp$")

    set(program_dir ${CMAKE_CURRENT_BINARY_DIR}/test-programs)
    set(program_targets)
    foreach(program ${programs})
        get_filename_component(name ${program} NAME_WE)
        add_executable(${target}_${name} ${program})
        target_link_libraries(${target}_${name} PRIVATE ${target} ulvo_testing)
        set_target_properties(${target}_${name} PROPERTIES OUTPUT_NAME ${name} RUNTIME_OUTPUT_DIRECTORY ${program_dir})
        list(APPEND program_targets ${target}_${name})
    endforeach()

    foreach(label unit engine x11 wayland)
        set(files ${all})
        if(label STREQUAL "unit")
            list(FILTER files INCLUDE REGEX "_test\\.cpp$")
            list(FILTER files EXCLUDE REGEX "_(engine|x11|wayland)_test\\.cpp$")
        else()
            list(FILTER files INCLUDE REGEX "_${label}_test\\.cpp$")
        endif()
        if(NOT files)
            continue()
        endif()
        set(exe ${target}_${label}_tests)
        add_executable(${exe} ${files} ${support})
        target_link_libraries(${exe} PRIVATE ${target} ulvo_testing GTest::gtest GTest::gmock GTest::gtest_main)
        ulvo_paths_header(${CMAKE_CURRENT_BINARY_DIR}/${exe}_paths.h ULVO_TEST_PROGRAMS "${program_dir}")
        target_compile_options(${exe} PRIVATE -include ${CMAKE_CURRENT_BINARY_DIR}/${exe}_paths.h)
        if(program_targets)
            add_dependencies(${exe} ${program_targets})
        endif()
        # An engine, X server or compositor test runs several busy processes at once (the engine's
        # threads, the server, a window manager, the software rasteriser): counted as one processor,
        # a parallel run starts far more work than the machine has, and their waits run out.
        # They also take seconds where a unit test takes milliseconds: started first (a higher cost),
        # they no longer begin late and end a run after everything else is done. A cost given here
        # keeps ctest from using the times it measured before; the longest tests of every label
        # have their own in cmake/test_costs.cmake.
        set(processors 1)
        set(cost 1)
        if(NOT label STREQUAL "unit")
            set(processors 2)
            set(cost 10)
        endif()
        gtest_discover_tests(${exe}
            DISCOVERY_MODE PRE_TEST
            PROPERTIES LABELS ${label} TIMEOUT 600 PROCESSORS ${processors} COST ${cost})
    endforeach()
    # After the discovered tests, which it gives their own costs.
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${PROJECT_SOURCE_DIR}/cmake/test_costs.cmake)
endfunction()
