# Turns binary files into C++ sources holding their bytes, so the program carries them without reading
# any file at run time.
#
# qx_embed_file(TARGET target FILE path SYMBOL name NAMESPACE ns)
# Adds a generated source to `target` that defines, in namespace `ns`,
#   extern const unsigned char name[];  and  extern const std::size_t name_size;
# The source is regenerated when the file changes.
function(qx_embed_file)
  cmake_parse_arguments(ARG "" "TARGET;FILE;SYMBOL;NAMESPACE" "" ${ARGN})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/embedded/${ARG_SYMBOL}.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DIN=${ARG_FILE} -DOUT=${out} -DSYMBOL=${ARG_SYMBOL} -DNAMESPACE=${ARG_NAMESPACE}
      -P ${QX_EMBED_SCRIPT}
    DEPENDS ${ARG_FILE} ${QX_EMBED_SCRIPT}
    COMMENT "Embedding ${ARG_FILE}"
    VERBATIM)
  target_sources(${ARG_TARGET} PRIVATE ${out})
endfunction()

set(QX_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/embed_file.cmake)
