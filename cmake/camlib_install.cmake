# Installing camlib as a library others build against: the versioned shared
# object, its header under include/camlib/, a CMake package
# (find_package(camlib) gives the imported target camlib::camlib) and a
# pkg-config file (camlib.pc).
include(CMakePackageConfigHelpers)

# The same name inside this tree, for projects that add Quillon as a subdirectory.
add_library(camlib::camlib ALIAS camlib)

set(CAMLIB_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/camlib)

install(TARGETS camlib EXPORT camlibTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/camlib/camlib.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/camlib)

install(EXPORT camlibTargets NAMESPACE camlib:: DESTINATION ${CAMLIB_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/camlibConfig.cmake.in
                              ${CMAKE_CURRENT_BINARY_DIR}/camlibConfig.cmake
                              INSTALL_DESTINATION ${CAMLIB_CMAKE_DIR})
# Callers built against 1.x keep working with any later 1.x (the SONAME's promise).
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/camlibConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/camlibConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/camlibConfigVersion.cmake
        DESTINATION ${CAMLIB_CMAKE_DIR})

# camlib.pc names the prefix the files are installed under, which is known only
# when they are installed (cmake --install --prefix, the Debian package's
# /usr), so the file is written then.
configure_file(${CMAKE_CURRENT_LIST_DIR}/camlib_pc_install.cmake.in
               ${CMAKE_CURRENT_BINARY_DIR}/camlib_pc_install.cmake @ONLY)
install(SCRIPT ${CMAKE_CURRENT_BINARY_DIR}/camlib_pc_install.cmake)
