# `make package`: one Debian binary package, quillon, built by CPack.
#
# CPack rather than a debian/ folder: it packs what this build dir's install
# rules install (the same rules `cmake --install` follows), runs out of the
# build dir and writes the .deb into it, while dpkg-buildpackage builds in the
# source tree and writes the .deb into the tree's parent. The package holds
# the programs, the library with its development files, the manual pages, the
# desktop entry and icons, the docs and the Python module, on purpose in one
# package: a factory PC installs one file.

set(QUILLON_PACKAGE_MAINTAINER "Quillon developers <quillon@quillon.invalid>"
    CACHE STRING "The Maintainer of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillon)
set(CPACK_PACKAGE_VENDOR "Quillon developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${QUILLON_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # quillon_1.04_amd64.deb
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${QUILLON_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "firmware upgrader for USB video-class webcams
Quillon upgrades the firmware that the controller chip of a USB webcam keeps
in its SPI flash, through the camera's vendor extension unit: the camera stays
an ordinary video device and no driver of its own is needed.
.
The package holds quillon (a dialog, or unattended with -h for factory
lines), quillon-batch (every attached camera at once), quillon-pack (firmware
packages) and quillon-usbcam (simulated cameras as USB devices, for tests),
the camera library libcamlib.so.1 with its C header, pkg-config file and CMake
package, and the Python module over it.")
# Dependencies from the binaries' needs (dpkg-shlibdeps), and a shlibs file so
# programs built against libcamlib.so.1 depend on this package.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# The dynamic linker's cache is brought up to date by dpkg's ldconfig trigger,
# as Debian policy asks, not by ldconfig calls in maintainer scripts. CPack
# writes a postinst and a postrm calling ldconfig unless the extra control
# files name scripts of those names; it skips named files that do not exist
# (saying "#missing file"), so naming absent ones keeps the package free of
# maintainer scripts.
set(QUILLON_NO_SCRIPTS ${CMAKE_BINARY_DIR}/packaging/no-maintainer-scripts)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/triggers
    ${QUILLON_NO_SCRIPTS}/postinst ${QUILLON_NO_SCRIPTS}/postrm)
# The Python module wants Python; the programs do not, so it is only recommended.
if(EXISTS ${PROJECT_SOURCE_DIR}/python/CMakeLists.txt)
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "python3:any")
endif()
# 0644 and 0755 under root, as Debian policy asks, whatever the umask of the build.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

find_program(DPKG_EXECUTABLE dpkg)
if(DPKG_EXECUTABLE)
  execute_process(COMMAND ${DPKG_EXECUTABLE} --print-architecture
                  OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()

include(CPack)

# `make package-check` (a script with this build's paths): installs the
# package with dpkg, runs what it installed on a copy of the demo scenario,
# and removes it again.
if(DPKG_EXECUTABLE AND TARGET quillon_demo_scenario)
  set(QUILLON_DEB
      ${CPACK_PACKAGE_DIRECTORY}/quillon_${PROJECT_VERSION}_${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}.deb)
  set(QUILLON_CHECK_SCENARIO "$<TARGET_PROPERTY:quillon_demo_scenario,QUILLON_SCENARIO_DIR>")
  configure_file(${CMAKE_CURRENT_LIST_DIR}/package-check.in
                 ${CMAKE_CURRENT_BINARY_DIR}/package-check.configured @ONLY)
  file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/package-check
       INPUT ${CMAKE_CURRENT_BINARY_DIR}/package-check.configured
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                        WORLD_READ WORLD_EXECUTE)
endif()
