# Installs the built library into a scratch prefix, then configures and
# builds a tiny consumer that finds it with find_package(irproc) and with
# pkg-config, and runs it.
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
execute_process(COMMAND ${CMAKE_COMMAND} -S ${WORK_DIR}/consumer -B ${WORK_DIR}/consumer/build
                        -DCMAKE_PREFIX_PATH=${prefix} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "consumer configure failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR}/consumer/build RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "consumer build failed")
endif()
execute_process(COMMAND ${WORK_DIR}/consumer/build/consumer RESULT_VARIABLE rc)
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
  execute_process(COMMAND cc ${WORK_DIR}/consumer/main.c ${flag_list} -o ${WORK_DIR}/consumer_pc
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "building with pkg-config flags failed")
  endif()
endif()
message(STATUS "installed package found and used")
