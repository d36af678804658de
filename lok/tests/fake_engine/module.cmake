# Two stand-in engine libraries named like the real one, each in a folder of its own, for the
# worker's load failures.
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
