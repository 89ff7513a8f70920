cmake_minimum_required(VERSION 3.25)
# The packer for vendors who build on Windows: a folder voksfx-VERSION with
# vokpack.exe and voksfx.exe of the win32 build, the shipped translations
# (languages\, which vokpack.exe looks for beside itself), the examples and a
# short text, and with ZIP given the zip file of that folder. `make package` writes
# the zip beside the .deb; the Wine test of the Windows-hosted packer stages
# the same folder and builds the examples from it.
# Usage: cmake -DWIN32_DIR=build/win32 -DSOURCE_DIR=. -DVERSION=1.0.0
#              -DSTAGE=folder [-DZIP=file.zip] -P WindowsZip.cmake
foreach(program vokpack.exe voksfx.exe)
  if(NOT EXISTS "${WIN32_DIR}/${program}")
    message(FATAL_ERROR "${WIN32_DIR}/${program} is missing: the Windows package holds the win32 "
                        "programs, build them first (make win32, or make package)")
  endif()
endforeach()
set(top "${STAGE}/voksfx-${VERSION}")
file(REMOVE_RECURSE "${top}")
file(MAKE_DIRECTORY "${top}")
file(COPY "${WIN32_DIR}/vokpack.exe" "${WIN32_DIR}/voksfx.exe" DESTINATION "${top}")
file(COPY "${SOURCE_DIR}/examples" "${SOURCE_DIR}/tools/vokpack/languages" DESTINATION "${top}")
# The text in Windows line ends, so that every editor shows its lines.
file(READ "${SOURCE_DIR}/docs/windows/README.txt" text)
string(REPLACE "\n" "\r\n" text "${text}")
string(REPLACE "@VERSION@" "${VERSION}" text "${text}")
file(WRITE "${top}/README.txt" "${text}")
if(ZIP)
  file(REMOVE "${ZIP}")
  execute_process(COMMAND "${CMAKE_COMMAND}" -E tar cf "${ZIP}" --format=zip "voksfx-${VERSION}"
                  WORKING_DIRECTORY "${STAGE}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "cannot write ${ZIP}")
  endif()
  message(STATUS "Windows package: ${ZIP}")
endif()
