# Cross-builds for 64-bit ARM Linux with Debian's g++-aarch64-linux-gnu.
# Programs the build runs itself (the bash completion writer) and ctest's
# programs run under qemu-user, so nothing here needs an ARM machine.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# Libraries and headers from the ARM sysroot only; programs from the host.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# qemu-user-static's emulator, or qemu-user's; -L finds the ARM C library
# for a program that is not static.
find_program(QUORVEX_QEMU_AARCH64 NAMES qemu-aarch64-static qemu-aarch64)
if(QUORVEX_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QUORVEX_QEMU_AARCH64} -L /usr/aarch64-linux-gnu)
endif()

# The Debian package's architecture, which dpkg cannot guess for a cross build.
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
