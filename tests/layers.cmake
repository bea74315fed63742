# The library's layers: a source of a layer sees the headers of its own layer
# and of the layers below it, and an include of a layer above does not
# compile. Each case compiles one line, #include "<header>", with exactly the
# include directories the layer's own sources get, and expects the compiler to
# reject it for want of that header, or (the controls) to accept it.
#   case name | target whose sources include | header | reject or accept
set(QUILLON_LAYER_CASES
  "transport_includes_chip|quillon_transport|chip/chip_controller.h|reject"
  "transport_includes_chip_tables|quillon_transport|chip/chip_tables.h|reject"
  "transport_includes_device|quillon_transport|camlib/camera_device.h|reject"
  "transport_includes_preview|quillon_transport|preview/camera_show.h|reject"
  "chip_includes_device|quillon_chip|camlib/camera_device.h|reject"
  "chip_includes_registry|quillon_chip|camlib/camera_manager.h|reject"
  "chip_includes_preview|quillon_chip|preview/camera_show.h|reject"
  "platform_includes_transport|quillon_platform|transport/xu_controls.h|reject"
  "backend_includes_transport|quillon_linux|transport/xu_channel.h|reject"
  "simulator_includes_chip|quillon_sim|chip/chip_tables.h|reject"
  "transport_own_header|quillon_transport|transport/timed_calls.h|accept"
  "chip_includes_transport|quillon_chip|transport/xu_channel.h|accept"
  "chip_uses_public_api_types|quillon_chip|camlib/camlib.h|accept"
  "camlib_includes_chip|quillon_camlib|chip/chip_controller.h|accept"
  "camlib_own_header|quillon_camlib|camlib/camera_device.h|accept")

foreach(case ${QUILLON_LAYER_CASES})
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 target)
  list(GET fields 2 header)
  list(GET fields 3 expect)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/layers/${name})
  # The target's include path as its compile lines have it, its link
  # dependencies' interface directories included.
  file(GENERATE OUTPUT ${dir}/includes.cmake
       CONTENT "set(INCLUDES \"$<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>\")\n")
  add_test(NAME layers.${name}
    COMMAND ${CMAKE_COMMAND} -DCXX=${CMAKE_CXX_COMPILER} -DDIR=${dir} -DHEADER=${header}
            -DEXPECT=${expect} -P ${CMAKE_CURRENT_SOURCE_DIR}/layers/check_include.cmake)
  set_tests_properties(layers.${name} PROPERTIES LABELS "layers")
endforeach()

# The rule holds only while a layer's headers are where the build hands them
# on: a header beside the sources could be included from any layer by its
# path from the top of the tree. Only the public camlib/camlib.h sits there.
add_test(NAME layers.headers_under_include
  COMMAND ${CMAKE_COMMAND} -DROOT=${PROJECT_SOURCE_DIR}
          -P ${CMAKE_CURRENT_SOURCE_DIR}/layers/check_header_places.cmake)
set_tests_properties(layers.headers_under_include PROPERTIES LABELS "layers")
