# The built-in catalogs are PO files compiled into static tables; nothing is read at run time.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(catalog_source ${CMAKE_CURRENT_BINARY_DIR}/builtin_catalogs.cpp)
add_custom_command(
    OUTPUT ${catalog_source}
    COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/compile_po.py ${catalog_source}
        ${CMAKE_CURRENT_LIST_DIR}/builtin/en-US.po ${CMAKE_CURRENT_LIST_DIR}/builtin/zh-CN.po
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/compile_po.py ${CMAKE_CURRENT_LIST_DIR}/builtin/en-US.po ${CMAKE_CURRENT_LIST_DIR}/builtin/zh-CN.po
    COMMENT "Compiling the built-in catalogs"
    VERBATIM)
target_sources(${ULVO_TARGET} PRIVATE ${catalog_source})
