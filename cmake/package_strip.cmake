# Run by cpack on the staged files before packing: the programs lose their .comment and .note
# sections (the compiler's version notes), as Debian's own packages do.
find_program(lp_objcopy NAMES objcopy REQUIRED)
file(GLOB lp_programs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/bin/*")
foreach(program IN LISTS lp_programs)
  execute_process(COMMAND ${lp_objcopy} --remove-section=.comment --remove-section=.note
                          ${program} COMMAND_ERROR_IS_FATAL ANY)
endforeach()
