# The legacy encodings' index tables are generated from the pinned npm package at build time; the
# program carries the tables, never the package.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(index_source ${CMAKE_CURRENT_BINARY_DIR}/text/indexes.cpp)
add_custom_command(
    OUTPUT ${index_source}
    COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/make_indexes.py ${PROJECT_SOURCE_DIR} ${index_source}
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/make_indexes.py ${PROJECT_SOURCE_DIR}/package-lock.json
    COMMENT "Generating the text encodings' index tables"
    VERBATIM)
target_sources(${ULVO_TARGET} PRIVATE ${index_source})
