# Cross build for s390x with Debian's cross compiler; see cmake/cross.cmake.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(VN_CROSS_TRIPLET s390x-linux-gnu)
set(VN_CROSS_MULTIARCH s390x-linux-gnu)
set(VN_CROSS_QEMU qemu-s390x)
set(VN_CROSS_BIG_ENDIAN ON)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
