# quillon-batch: its parts are tested in tests/tools, the built program on
# simulated cameras in tests/e2e (batch_e2e_test.cpp).
if(TARGET tools_tests)
  target_link_libraries(tools_tests PRIVATE quillon_batch_lib)
endif()
if(TARGET e2e_tests)
  add_dependencies(e2e_tests quillon-batch)
  target_compile_definitions(e2e_tests PRIVATE
    QUILLON_BATCH_EXE="$<TARGET_FILE:quillon-batch>"
    QUILLON_DEMO_PACKAGE="${QUILLON_DEMO_PACKAGE}")
endif()
