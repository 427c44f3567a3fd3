# irproc_write_pkg_config(TEMPLATE OUTPUT PREFIX LIBDIR INCLUDEDIR)
#
# Writes the pkg-config file from TEMPLATE (irproc.pc.in) to OUTPUT. The file
# is installed in LIBDIR/pkgconfig. With a relative LIBDIR (the usual case,
# one level such as lib or several such as lib/x86_64-linux-gnu) the prefix
# is found from the file's own location, ${pcfiledir} climbing one level per
# component of LIBDIR/pkgconfig, so the installation stays usable when
# installed with --prefix or moved. An absolute LIBDIR fixes the file's
# location, so the prefix is then PREFIX as given. An absolute INCLUDEDIR is
# written as it is, a relative one below the prefix.
# Reads PROJECT_DESCRIPTION and PROJECT_VERSION.
function(irproc_write_pkg_config template output prefix libdir includedir)
  if(IS_ABSOLUTE "${libdir}")
    set(IRPROC_PC_PREFIX "${prefix}")
    set(IRPROC_PC_LIBDIR "${libdir}")
  else()
    # The path from LIBDIR/pkgconfig up to the prefix, e.g. ../.. for lib
    # and ../../.. for lib/x86_64-linux-gnu.
    cmake_path(SET root NORMALIZE "/irproc-prefix")
    cmake_path(SET pcdir NORMALIZE "/irproc-prefix/${libdir}/pkgconfig")
    file(RELATIVE_PATH up "${pcdir}" "${root}")
    string(REGEX REPLACE "/$" "" up "${up}")
    set(IRPROC_PC_PREFIX "\${pcfiledir}/${up}")
    set(IRPROC_PC_LIBDIR "\${prefix}/${libdir}")
  endif()
  if(IS_ABSOLUTE "${includedir}")
    set(IRPROC_PC_INCLUDEDIR "${includedir}")
  else()
    set(IRPROC_PC_INCLUDEDIR "\${prefix}/${includedir}")
  endif()
  configure_file("${template}" "${output}" @ONLY)
endfunction()
