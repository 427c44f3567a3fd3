# Configures and builds a tiny consumer that adds irproc with
# add_subdirectory: irproc's tests and benchmarks are not part of it, its
# warnings are not errors (its exact arithmetic stays), and none of its
# compile options reach the consumer's targets.
file(REMOVE_RECURSE ${WORK_DIR})
file(WRITE ${WORK_DIR}/consumer/CMakeLists.txt "
cmake_minimum_required(VERSION 3.25)
project(consumer C CXX)
set(IRPROC_BUILD_TOOLS OFF)
add_subdirectory(${SOURCE_DIR} irproc)
foreach(target irproc_bench irproc_lld_link frame_range_weights_test)
  if(TARGET \${target})
    message(FATAL_ERROR \"add_subdirectory built irproc's \${target}\")
  endif()
endforeach()
if(IRPROC_WERROR OR IRPROC_BUILD_TESTS OR IRPROC_BUILD_BENCH)
  message(FATAL_ERROR \"tests, benchmarks or -Werror are on by default in a parent project\")
endif()
foreach(property INTERFACE_COMPILE_OPTIONS INTERFACE_LINK_OPTIONS INTERFACE_COMPILE_DEFINITIONS)
  get_target_property(value irproc \${property})
  if(value)
    message(FATAL_ERROR \"irproc passes \${property} on to its users: \${value}\")
  endif()
endforeach()
get_target_property(options irproc_objects COMPILE_OPTIONS)
if(NOT \"-ffp-contract=off\" IN_LIST options OR \"-Werror\" IN_LIST options)
  message(FATAL_ERROR \"irproc's own options are not what a parent project should get: \${options}\")
endif()
add_executable(consumer main.c)
target_link_libraries(consumer PRIVATE irproc::irproc)
")
file(WRITE ${WORK_DIR}/consumer/main.c "
#include <irproc.h>
int main(void) {
    uint16_t frame[4] = {1000, 2000, 3000, 4000};
    int32_t marked = 0;
    BadPixelDeTect(frame, 0, 2, 2, 0, 2000, &marked);
    return marked == 0 ? 0 : 1;
}
")
execute_process(COMMAND ${CMAKE_COMMAND} -S ${WORK_DIR}/consumer -B ${WORK_DIR}/consumer/build
                        -DCMAKE_BUILD_TYPE=Release RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "consumer configure failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR}/consumer/build -j2 RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "consumer build failed")
endif()
execute_process(COMMAND ${WORK_DIR}/consumer/build/consumer RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "consumer run failed: ${rc}")
endif()
message(STATUS "irproc added with add_subdirectory builds and links")
