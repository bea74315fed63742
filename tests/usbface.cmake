# The simulator's USB face: descriptors, the USB/IP messages and whole
# enumerations played as the kernel would over a socketpair.
quillon_test_dir(usbface)
if(TARGET usbface_tests)
  target_link_libraries(usbface_tests PRIVATE quillon_usbface)
endif()
if(TARGET usbface_tests AND TARGET quillon-usbcam)
  add_dependencies(usbface_tests quillon-usbcam)
endif()
