# voksfx_resources_last(TARGET): links a win32 program with the linker's own
# default script, changed in one point: the resource section follows the base
# relocations and is the image's last section. vokpack rewrites the module's
# resources (the vendor's icon, bitmap, version information and requested
# elevation) and can then let that section grow without moving any other part
# of the image.
function(voksfx_resources_last target)
  # Made again at each configure (a new linker brings a new script); the
  # file changes, and the program is linked again, only when its text does.
  set(script "${CMAKE_BINARY_DIR}/resources-last.x")
  execute_process(COMMAND "${CMAKE_CXX_COMPILER}" -print-prog-name=ld
    OUTPUT_VARIABLE ld OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND "${ld}" --verbose OUTPUT_VARIABLE out RESULT_VARIABLE status)
  # The script stands between two lines of "=" in the linker's report.
  if(NOT status EQUAL 0 OR NOT out MATCHES "\n=+\n(.*)\n=+\n")
    message(FATAL_ERROR "cannot read the default linker script of ${ld}")
  endif()
  set(text "${CMAKE_MATCH_1}")
  string(FIND "${text}" "\n  .rsrc BLOCK" rsrc)
  string(FIND "${text}" "\n  .reloc BLOCK" reloc)
  string(FIND "${text}" "\n  .stab BLOCK" after)
  if(rsrc LESS 0 OR NOT reloc GREATER rsrc OR NOT after GREATER reloc)
    message(FATAL_ERROR "the default linker script of ${ld} does not place .rsrc, .reloc and "
                        ".stab in that order; resources-last.x cannot be made from it")
  endif()
  math(EXPR rsrc_length "${reloc} - ${rsrc}")
  math(EXPR reloc_length "${after} - ${reloc}")
  string(SUBSTRING "${text}" 0 ${rsrc} head)
  string(SUBSTRING "${text}" ${rsrc} ${rsrc_length} rsrc_block)
  string(SUBSTRING "${text}" ${reloc} ${reloc_length} reloc_block)
  string(SUBSTRING "${text}" ${after} -1 tail)
  file(WRITE "${script}.new" "${head}${reloc_block}${rsrc_block}${tail}\n")
  configure_file("${script}.new" "${script}" COPYONLY)
  target_link_options(${target} PRIVATE "-Wl,-T,${script}")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${script}")
endfunction()
