# The embedded files are gathered from installed packages at build time and linked in with .incbin.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(bundle_dir ${CMAKE_CURRENT_BINARY_DIR}/bundle)
file(READ ${CMAKE_CURRENT_LIST_DIR}/icons.txt icon_names)
string(REGEX MATCHALL "[^\n]+" icon_names "${icon_names}")
set(bundle_inputs
    ${CMAKE_CURRENT_LIST_DIR}/bundle.py
    ${CMAKE_CURRENT_LIST_DIR}/icons.txt
    ${PROJECT_SOURCE_DIR}/package-lock.json
    /usr/share/fonts/opentype/inter/Inter-Regular.otf
    /usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Regular.ttf
    /usr/share/iso-codes/json/iso_3166-1.json)
add_custom_command(
    OUTPUT ${bundle_dir}/table.cpp
    COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/bundle.py ${PROJECT_SOURCE_DIR} ${bundle_dir}
    DEPENDS ${bundle_inputs}
    COMMENT "Gathering the component library's embedded files"
    VERBATIM)
target_sources(${ULVO_TARGET} PRIVATE ${bundle_dir}/table.cpp)
