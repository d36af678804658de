# Stand-in engine libraries named like the real one, each in a folder of its own: two for the
# worker's load failures, one whose teardown never ends.
foreach(variant old-hook no-hook)
    set(fake fake_engine_${variant})
    if(TARGET ${fake})
        continue()
    endif()
    add_library(${fake} SHARED ${CMAKE_CURRENT_LIST_DIR}/fake_engine.c)
    set_target_properties(${fake} PROPERTIES
        OUTPUT_NAME mergedlo
        LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/fake-engines/${variant})
    if(variant STREQUAL "old-hook")
        target_compile_definitions(${fake} PRIVATE FAKE_LOK_OLD_HOOK)
    endif()
    add_dependencies(${ULVO_TARGET} ${fake})
endforeach()

if(NOT TARGET fake_engine_stuck)
    add_library(fake_engine_stuck SHARED ${CMAKE_CURRENT_LIST_DIR}/stuck_engine.c)
    set_target_properties(fake_engine_stuck PROPERTIES
        OUTPUT_NAME mergedlo
        LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/fake-engines/stuck)
    add_dependencies(${ULVO_TARGET} fake_engine_stuck)
endif()
