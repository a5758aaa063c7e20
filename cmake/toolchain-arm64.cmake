# Cross build for arm64 with Debian's cross compiler; see cmake/cross.cmake.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(VN_CROSS_TRIPLET aarch64-linux-gnu)
set(VN_CROSS_MULTIARCH aarch64-linux-gnu)
set(VN_CROSS_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
