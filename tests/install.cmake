# The installed library as its users meet it: `cmake --install` of this build
# into a fresh prefix, then a C program built against the installed files
# through pkg-config and through find_package(camlib), run on a simulated
# camera (tests/install/install_test.sh). Each test installs on its own.
if(TARGET quillon_man_pages)
  set(man_pages ON)
else()
  set(man_pages OFF)
endif()
if(QUILLON_SANITIZE)
  set(sanitize_flags "-fsanitize=${QUILLON_SANITIZE}")
endif()

foreach(mode layout pkg-config find-package)
  string(REPLACE "-" "_" name ${mode})
  add_test(NAME install.${name} COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/install/install_test.sh ${mode})
  set_tests_properties(install.${name} PROPERTIES
    LABELS install
    SKIP_RETURN_CODE 77
    ENVIRONMENT "BUILD_DIR=${CMAKE_BINARY_DIR};LIBDIR=${CMAKE_INSTALL_LIBDIR};VERSION=${PROJECT_VERSION};FIRMWARE=${QUILLON_DEMO_FIRMWARE_OLD};FIRMWARE_DAY_VER=${QUILLON_DEMO_DAY_VER_OLD};MAN_PAGES=${man_pages};CMAKE=${CMAKE_COMMAND};CC=${CMAKE_C_COMPILER};SANITIZE_FLAGS=${sanitize_flags}")
endforeach()
