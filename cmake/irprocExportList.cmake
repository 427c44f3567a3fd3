# Reads cmake/exports.cmake into
#   IRPROC_EXPORTS          every export, in the header's order
#   IRPROC_DEFINED_EXPORTS  those this tree defines
#   IRPROC_PENDING_EXPORTS  those still pending
#   IRPROC_EXPORT_SOURCE_<name>, IRPROC_EXPORT_SUMMARY_<name>
# Usable from a project and in script mode (cmake -P).
set(IRPROC_EXPORTS)
set(IRPROC_DEFINED_EXPORTS)
set(IRPROC_PENDING_EXPORTS)
macro(irproc_export name source summary)
  if(DEFINED IRPROC_EXPORT_SOURCE_${name})
    message(FATAL_ERROR "cmake/exports.cmake lists ${name} twice")
  endif()
  list(APPEND IRPROC_EXPORTS ${name})
  set(IRPROC_EXPORT_SOURCE_${name} "${source}")
  set(IRPROC_EXPORT_SUMMARY_${name} "${summary}")
  if("${source}" STREQUAL "pending")
    list(APPEND IRPROC_PENDING_EXPORTS ${name})
  else()
    list(APPEND IRPROC_DEFINED_EXPORTS ${name})
  endif()
endmacro()
include(${CMAKE_CURRENT_LIST_DIR}/exports.cmake)
