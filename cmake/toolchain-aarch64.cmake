# Cross-build for 64-bit Arm Linux with Debian's cross compiler
# (g++-aarch64-linux-gnu). The target's libraries come from Debian's arm64
# packages installed through multiarch (scripts/deps-arm64.sh): headers in
# /usr/include, libraries and their CMake packages in
# /usr/lib/aarch64-linux-gnu.
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-aarch64.cmake
# When qemu's user-mode emulator is installed, ctest runs the test programs
# (and the tool's end-to-end tests) under it, with the cross toolchain's C
# library as the emulated root.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

# Multiarch keeps the two architectures' libraries in different directories
# of the same root, so packages and libraries are looked up in the host's
# prefixes under the arm64 library directory; programs run on the host.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

set(IRPROC_AARCH64_SYSROOT /usr/aarch64-linux-gnu CACHE PATH
    "Root of the arm64 C library the emulator loads programs against")
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(IRPROC_QEMU_AARCH64 NAMES qemu-aarch64-static qemu-aarch64)
  if(IRPROC_QEMU_AARCH64)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${IRPROC_QEMU_AARCH64} -L ${IRPROC_AARCH64_SYSROOT}
        CACHE STRING "Runs the arm64 programs of the build on this host")
  endif()
endif()
