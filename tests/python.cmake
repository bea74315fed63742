# The Python module (python/camlib.py) and the Python example of
# docs/library.md, run with python3 against simulated cameras: the module
# through the copy this build keeps in <build>/python, which loads this
# build's library.
find_package(Python3 COMPONENTS Interpreter)
if(NOT Python3_Interpreter_FOUND)
  message(STATUS "No python3: the Python module's tests are left out")
  return()
endif()

# What the module mirrors of the header, as a C compiler sees it.
add_executable(camlib_header_facts ${CMAKE_CURRENT_SOURCE_DIR}/python/camlib_header_facts.c)
set_target_properties(camlib_header_facts PROPERTIES C_STANDARD 11 C_STANDARD_REQUIRED ON)
target_link_libraries(camlib_header_facts PRIVATE camlib)

set(python_test_env
  "PYTHONPATH=${CMAKE_BINARY_DIR}/python"
  # No __pycache__ beside a module the tests import (the source tree's among them).
  "PYTHONDONTWRITEBYTECODE=1"
  "QUILLON_TEST_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
  "QUILLON_TEST_BUILD_DIR=${CMAKE_BINARY_DIR}"
  "QUILLON_TEST_LIBRARY=$<TARGET_FILE:camlib>"
  "QUILLON_TEST_HEADER_FACTS=$<TARGET_FILE:camlib_header_facts>"
  "QUILLON_DEMO_FIRMWARE_OLD=${QUILLON_DEMO_FIRMWARE_OLD}"
  "QUILLON_DEMO_FIRMWARE_NEW=${QUILLON_DEMO_FIRMWARE_NEW}"
  "QUILLON_TEST_OTHER_FIRMWARE=${CMAKE_BINARY_DIR}/examples/demo/other-camera.bin")

# python3 is not built with AddressSanitizer, so its runtime has to be loaded
# first for the sanitized library to load at all, and the C++ runtime with it:
# the sanitizer finds the functions it wraps (exception throwing among them)
# only in libraries loaded when it starts. Python's own allocations live until
# exit, so leak checking stays with the C++ tests of the library.
if(QUILLON_SANITIZE MATCHES "address")
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    set(asan_runtime_name libclang_rt.asan-${CMAKE_SYSTEM_PROCESSOR}.so)
  else()
    set(asan_runtime_name libasan.so)
  endif()
  set(preload "")
  foreach(runtime ${asan_runtime_name} libstdc++.so)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime}
                    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
    list(APPEND preload ${path})
  endforeach()
  list(JOIN preload ":" preload)
  list(APPEND python_test_env "LD_PRELOAD=${preload}" "ASAN_OPTIONS=detect_leaks=0:halt_on_error=1")
endif()

# ThreadSanitizer cannot be loaded into a program that was started without
# it, as python3 is: in such a build the tests are listed but not run.
if(QUILLON_SANITIZE MATCHES "thread")
  set(python_tests_disabled TRUE)
else()
  set(python_tests_disabled FALSE)
endif()

foreach(test camlib_module library_doc)
  add_test(NAME python.${test}
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/python/${test}_test.py -v)
  set_tests_properties(python.${test} PROPERTIES LABELS "python" ENVIRONMENT "${python_test_env}"
                       DISABLED ${python_tests_disabled})
endforeach()
