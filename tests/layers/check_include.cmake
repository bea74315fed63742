# Compiles `#include "HEADER"` with the include directories in DIR/includes.cmake.
# EXPECT=reject: the compiler must fail because HEADER is not found (any other
# failure is a fault of the case, not proof of the rule). EXPECT=accept: it
# must succeed.
include(${DIR}/includes.cmake)
file(WRITE ${DIR}/probe.cpp "#include \"${HEADER}\"\n")
set(flags -std=c++20 -fsyntax-only)
foreach(d ${INCLUDES})
  list(APPEND flags -I${d})
endforeach()
execute_process(COMMAND ${CXX} ${flags} ${DIR}/probe.cpp
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
string(REGEX REPLACE "([.+])" "\\\\\\1" quoted "${HEADER}")
if(EXPECT STREQUAL "reject")
  if(result EQUAL 0)
    message(FATAL_ERROR "${HEADER} compiled with the include path ${INCLUDES}")
  endif()
  if(NOT out MATCHES "${quoted}'? ?(: No such file or directory|file not found)")
    message(FATAL_ERROR "failed, but not for want of ${HEADER}:\n${out}")
  endif()
elseif(EXPECT STREQUAL "accept")
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${HEADER} did not compile with the include path ${INCLUDES}:\n${out}")
  endif()
else()
  message(FATAL_ERROR "EXPECT must be reject or accept, not '${EXPECT}'")
endif()
