# The freestanding runtime: byte-wise string routines and the integer-division
# helpers. In the target world they go into the image as OBJECT library
# boot_runtime; host tests compile the same sources themselves (tests/support).
set(BOOT_RUNTIME_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/string.cpp
  ${CMAKE_CURRENT_LIST_DIR}/divide.cpp
)
if(BOOT_WORLD STREQUAL "target")
  add_library(boot_runtime OBJECT ${BOOT_RUNTIME_SOURCES})
endif()
