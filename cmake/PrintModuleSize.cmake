# Prints the size of the module image after each link of voksfx.exe.
# Usage: cmake -DMODULE=path/voksfx.exe -DGOAL=bytes -P PrintModuleSize.cmake
file(SIZE "${MODULE}" size)
math(EXPR kib "${size} / 1024")
if(size GREATER GOAL)
  math(EXPR over "${size} - ${GOAL}")
  message(WARNING "voksfx.exe: ${size} bytes (${kib} KiB), ${over} bytes over the goal of ${GOAL}")
else()
  math(EXPR room "${GOAL} - ${size}")
  message(STATUS "voksfx.exe: ${size} bytes (${kib} KiB), ${room} below the goal of ${GOAL}")
endif()
