# --help, -V and --version of the built programs (tests/e2e/program_options_test.cpp):
# the e2e test program starts all four and knows the version they must tell.
if(TARGET e2e_tests)
  add_dependencies(e2e_tests quillon quillon-pack quillon-batch quillon-usbcam)
  target_compile_definitions(e2e_tests PRIVATE
    QUILLON_PACK_EXE="$<TARGET_FILE:quillon-pack>"
    QUILLON_USBCAM_EXE="$<TARGET_FILE:quillon-usbcam>"
    QUILLON_PROJECT_VERSION="${PROJECT_VERSION}")
endif()
