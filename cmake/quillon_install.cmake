# What a Quillon install holds beyond the programs and the library (whose rules
# sit beside their targets): the documentation, the copyright file and the
# changelog under share/doc/quillon. `quillon_installables` builds everything
# the install rules name, and nothing else (tests, benchmarks and fuzz targets
# stay unbuilt): `make package` builds it before CPack installs.

install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${QUILLON_INSTALL_DOCDIR})
file(GLOB QUILLON_DOCS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md)
install(FILES ${QUILLON_DOCS} DESTINATION ${QUILLON_INSTALL_DOCDIR}/docs)
# The README shows the window through these.
file(GLOB QUILLON_SCREENSHOTS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/screenshots/*.png)
install(FILES ${QUILLON_SCREENSHOTS} DESTINATION ${QUILLON_INSTALL_DOCDIR}/docs/screenshots)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION ${QUILLON_INSTALL_DOCDIR})

# The changelog, compressed as Debian keeps it (gzip -n: no name or time
# stamp inside, so the same source gives the same file).
set(QUILLON_CHANGELOG ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(
  OUTPUT ${QUILLON_CHANGELOG}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/packaging
  COMMAND sh -c "gzip -9n -c \"$0\" > \"$1\"" ${PROJECT_SOURCE_DIR}/packaging/changelog
          ${QUILLON_CHANGELOG}
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog
  COMMENT "Compressing the changelog"
  VERBATIM)
add_custom_target(quillon_changelog ALL DEPENDS ${QUILLON_CHANGELOG})
install(FILES ${QUILLON_CHANGELOG} DESTINATION ${QUILLON_INSTALL_DOCDIR})

# Targets whose files the install rules name. Ones another part of the tree may
# not define (the manual pages without scdoc, the Python module) join when
# they exist, looked up once every directory has been read.
set(QUILLON_INSTALLED_TARGETS camlib quillon quillon-pack quillon-batch quillon-usbcam
                              quillon_changelog quillon_man_pages quillon_python)
add_custom_target(quillon_installables)
function(quillon_depend_on_installed)
  foreach(target ${QUILLON_INSTALLED_TARGETS})
    if(TARGET ${target})
      add_dependencies(quillon_installables ${target})
    endif()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL quillon_depend_on_installed)
