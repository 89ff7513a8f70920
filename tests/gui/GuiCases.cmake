# Registers every case_NAME function of cases.sh as the test gui.NAME. The
# "# Needs:" comment above a case becomes its labels (needs-dialogs,
# needs-script), so the cases waiting for a part of the module can be
# picked out with ctest -L.
set(_cases "${CMAKE_CURRENT_SOURCE_DIR}/cases.sh")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_cases}")
file(STRINGS "${_cases}" _lines)
set(_needs "")
foreach(_line IN LISTS _lines)
  if(_line MATCHES "^# Needs: ([a-z, ]+)\\.")
    string(REPLACE ", " ";" _needs "${CMAKE_MATCH_1}")
    list(TRANSFORM _needs PREPEND "needs-")
  elseif(_line MATCHES "^case_([a-z0-9_]+)\\(\\)")
    set(_name "${CMAKE_MATCH_1}")
    add_test(NAME gui.${_name}
      COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/run-case.sh" ${_name})
    set_tests_properties(gui.${_name} PROPERTIES TIMEOUT 300 RESOURCE_LOCK wine
      LABELS "gui;${_needs}"
      ENVIRONMENT "VOKSFX_BUILD_DIR=${CMAKE_BINARY_DIR};VOKSFX_WIN32_DIR=${VOKSFX_WIN32_DIR};VOKSFX_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
    set(_needs "")
  endif()
endforeach()
