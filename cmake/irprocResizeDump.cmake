# irproc_resize_dump_path(SOURCE PATH [DIRECTORY DIR]): compiles SOURCE (the
# Y16 resize) with PATH as the file its diagnostic dump appends to. Only
# that one source depends on the setting, so changing it rebuilds one file.
# DIRECTORY names the directory whose targets compile SOURCE (default: the
# current one).
function(irproc_resize_dump_path source path)
  cmake_parse_arguments(ARG "" "DIRECTORY" "" ${ARGN})
  if(NOT ARG_DIRECTORY)
    set(ARG_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  # A C string literal: backslashes and quotes escaped.
  string(REPLACE "\\" "\\\\" literal "${path}")
  string(REPLACE "\"" "\\\"" literal "${literal}")
  set_property(SOURCE ${source} DIRECTORY ${ARG_DIRECTORY} APPEND PROPERTY
    COMPILE_DEFINITIONS "IRPROC_RESIZE_DUMP_PATH=\"${literal}\"")
endfunction()
