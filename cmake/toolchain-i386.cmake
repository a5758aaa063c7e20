# Cross build for i386 with Debian's cross compiler; see cmake/cross.cmake.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(VN_CROSS_TRIPLET i686-linux-gnu)
set(VN_CROSS_MULTIARCH i386-linux-gnu)
set(VN_CROSS_QEMU qemu-i386)
# An x86-64 kernel runs i386 code itself, and qemu-i386 7.2 (Debian 12) hangs
# in the fork of a dynamically linked program: the tests run natively.
set(VN_CROSS_LOADER ld-linux.so.2)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
