# The handshake refuses any engine but the one this program was built against, so its expected
# product name, version and build id are read here from the installed engine.
set(ULVO_LOK_DIR "/usr/lib/libreoffice/program" CACHE PATH "the engine's program folder")

if(NOT EXISTS "${ULVO_LOK_DIR}/libmergedlo.so" OR NOT EXISTS "${ULVO_LOK_DIR}/versionrc")
    message(FATAL_ERROR "No LibreOffice engine in ${ULVO_LOK_DIR}: run scripts/setup, which installs LibreOffice 25.2 from bookworm-backports.")
endif()

file(STRINGS "${ULVO_LOK_DIR}/bootstraprc" product_key REGEX "^ProductKey=")
string(REGEX REPLACE "^ProductKey=(.*) ([0-9.]+)$" "\\1" ULVO_ENGINE_PRODUCT "${product_key}")
string(REGEX REPLACE "^ProductKey=(.*) ([0-9.]+)$" "\\2" ULVO_ENGINE_VERSION "${product_key}")
file(STRINGS "${ULVO_LOK_DIR}/versionrc" build_id REGEX "^buildid=")
string(REGEX REPLACE "^buildid=" "" ULVO_ENGINE_BUILD_ID "${build_id}")

if(NOT ULVO_ENGINE_PRODUCT OR NOT ULVO_ENGINE_VERSION OR NOT ULVO_ENGINE_BUILD_ID)
    message(FATAL_ERROR "Cannot read the engine's identity from ${ULVO_LOK_DIR} (bootstraprc ProductKey, versionrc buildid).")
endif()

# The package version, where the engine came as a Debian package, must agree with the product key.
execute_process(COMMAND dpkg-query -W -f=\${Version} libreoffice-core
    OUTPUT_VARIABLE package_version ERROR_QUIET RESULT_VARIABLE package_missing)
if(NOT package_missing AND package_version)
    string(REGEX REPLACE "^([0-9]+:)?([0-9]+\\.[0-9]+).*" "\\2" package_major_minor "${package_version}")
    if(NOT package_major_minor STREQUAL ULVO_ENGINE_VERSION)
        message(FATAL_ERROR "The engine package is ${package_version} but its product key says ${ULVO_ENGINE_VERSION}.")
    endif()
endif()

message(STATUS "Engine: ${ULVO_ENGINE_PRODUCT} ${ULVO_ENGINE_VERSION}, build ${ULVO_ENGINE_BUILD_ID}, in ${ULVO_LOK_DIR}")

set(ULVO_GENERATED_DIR "${PROJECT_BINARY_DIR}/generated")
configure_file("${PROJECT_SOURCE_DIR}/cmake/engine_identity.h.in" "${ULVO_GENERATED_DIR}/engine_identity.h" @ONLY)
add_library(ulvo_engine_identity INTERFACE)
target_include_directories(ulvo_engine_identity INTERFACE "${ULVO_GENERATED_DIR}")
