# Installs the built library into a scratch prefix, then configures and
# builds a tiny consumer that finds it with find_package(irproc) and with
# pkg-config, and runs it. A cross-build passes its TOOLCHAIN_FILE, the
# C_COMPILER and the EMULATOR that runs the consumer.
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "install failed")
endif()
file(WRITE ${WORK_DIR}/consumer/CMakeLists.txt "
cmake_minimum_required(VERSION 3.25)
project(consumer C)
find_package(irproc 0.1 REQUIRED CONFIG)
add_executable(consumer main.c)
target_link_libraries(consumer PRIVATE irproc::irproc)
")
file(WRITE ${WORK_DIR}/consumer/main.c "
#include <irproc.h>
int main(void) {
    uint16_t src[4] = {1000, 2000, 3000, 4000};
    uint8_t dst[4] = {0};
    TiaoGuangParam p = {0};
    p.dataMode = 1; p.outLevels = 256; p.hePlateau = 100; p.brightness = 50;
    p.contrast = 50; p.maxGain = 100; p.mixMode = 0; p.linearAnchor = 1;
    MixTiaoGuangDll(src, dst, 2, 2, p);
    return dst[0] < dst[3] ? 0 : 1;
}
")
set(consumer_args)
if(TOOLCHAIN_FILE)
  list(APPEND consumer_args -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE})
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -S ${WORK_DIR}/consumer -B ${WORK_DIR}/consumer/build
                        -DCMAKE_PREFIX_PATH=${prefix} ${consumer_args} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "consumer configure failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR}/consumer/build RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "consumer build failed")
endif()
execute_process(COMMAND ${EMULATOR} ${WORK_DIR}/consumer/build/consumer RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "consumer run failed: ${rc}")
endif()
# pkg-config view of the same installation.
find_program(PKG_CONFIG pkg-config)
if(PKG_CONFIG)
  file(GLOB_RECURSE pcdirs ${prefix}/*/irproc.pc)
  list(GET pcdirs 0 pcfile)
  get_filename_component(pcdir ${pcfile} DIRECTORY)
  set(ENV{PKG_CONFIG_PATH} ${pcdir})
  execute_process(COMMAND ${PKG_CONFIG} --cflags --libs irproc OUTPUT_VARIABLE flags RESULT_VARIABLE rc
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT rc EQUAL 0 OR NOT flags MATCHES "-lirproc")
    message(FATAL_ERROR "pkg-config does not describe irproc: ${flags}")
  endif()
  separate_arguments(flag_list UNIX_COMMAND "${flags}")
  if(NOT C_COMPILER)
    set(C_COMPILER cc)
  endif()
  execute_process(COMMAND ${C_COMPILER} ${WORK_DIR}/consumer/main.c ${flag_list} -o ${WORK_DIR}/consumer_pc
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "building with pkg-config flags failed")
  endif()

  # The directories pkg-config names are where the library and the header
  # are, for this installation and for a libdir of several levels (the
  # Debian multiarch layout), whose file is written by the same function.
  function(check_pc_dirs pcdir expect_lib expect_include)
    set(ENV{PKG_CONFIG_PATH} ${pcdir})
    foreach(var libdir includedir)
      execute_process(COMMAND ${PKG_CONFIG} --variable=${var} irproc OUTPUT_VARIABLE dir RESULT_VARIABLE rc
                      OUTPUT_STRIP_TRAILING_WHITESPACE)
      cmake_path(SET dir NORMALIZE "${dir}")
      if(var STREQUAL "libdir")
        set(expected ${expect_lib})
      else()
        set(expected ${expect_include})
      endif()
      cmake_path(SET expected NORMALIZE "${expected}")
      if(NOT rc EQUAL 0 OR NOT dir STREQUAL expected)
        message(FATAL_ERROR "pkg-config ${var} in ${pcdir} is '${dir}', expected '${expected}'")
      endif()
    endforeach()
  endfunction()
  file(GLOB_RECURSE installed_lib ${prefix}/*/libirproc.so)
  get_filename_component(installed_libdir ${installed_lib} DIRECTORY)
  check_pc_dirs(${pcdir} ${installed_libdir} ${prefix}/include)

  include(${SOURCE_DIR}/cmake/irprocPkgConfig.cmake)
  set(PROJECT_DESCRIPTION "irproc")
  set(PROJECT_VERSION 0.1.0)
  set(multiarch ${WORK_DIR}/multiarch)
  irproc_write_pkg_config(${SOURCE_DIR}/cmake/irproc.pc.in ${multiarch}/lib/x86_64-linux-gnu/pkgconfig/irproc.pc
                          /usr lib/x86_64-linux-gnu include)
  check_pc_dirs(${multiarch}/lib/x86_64-linux-gnu/pkgconfig ${multiarch}/lib/x86_64-linux-gnu ${multiarch}/include)
endif()
message(STATUS "installed package found and used")
