# The app's message tables are PO files compiled into static tables, as the component library's.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(compiler ${PROJECT_SOURCE_DIR}/components/i18n/compile_po.py)
set(app_catalogs ${CMAKE_CURRENT_BINARY_DIR}/app_catalogs.cpp)
add_custom_command(
    OUTPUT ${app_catalogs}
    COMMAND Python3::Interpreter ${compiler} ${app_catalogs} ${CMAKE_CURRENT_LIST_DIR}/en-US.po ${CMAKE_CURRENT_LIST_DIR}/zh-CN.po
        table/i18n/tables.h ulvo_table::i18n
    DEPENDS ${compiler} ${CMAKE_CURRENT_LIST_DIR}/en-US.po ${CMAKE_CURRENT_LIST_DIR}/zh-CN.po
    COMMENT "Compiling the app's message tables"
    VERBATIM)
target_sources(${ULVO_TARGET} PRIVATE ${app_catalogs})
