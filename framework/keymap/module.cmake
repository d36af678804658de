pkg_check_modules(ICU_UC REQUIRED IMPORTED_TARGET icu-uc)
target_link_libraries(${ULVO_TARGET} PUBLIC PkgConfig::ICU_UC)
