# Shared by the cross toolchain files (cmake/toolchain-<arch>.cmake), which
# set VN_CROSS_TRIPLET (the compiler's prefix), VN_CROSS_MULTIARCH (Debian's
# library folder) and VN_CROSS_QEMU. The target's C library and C++ run-time
# come with Debian's cross compiler (/usr/<triplet>); libtinfo, libvterm and
# GoogleTest from the target's Debian packages unpacked into VN_CROSS_SYSROOT
# (scripts/cross_test makes it). The tests run under qemu-user, or natively
# where VN_CROSS_LOADER names the target's dynamic loader.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${VN_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${VN_CROSS_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${VN_CROSS_MULTIARCH})

if(NOT VN_CROSS_SYSROOT)
  set(VN_CROSS_SYSROOT "$ENV{VN_CROSS_SYSROOT}")
endif()
if(NOT IS_DIRECTORY "${VN_CROSS_SYSROOT}/usr/lib/${VN_CROSS_MULTIARCH}")
  message(FATAL_ERROR "VN_CROSS_SYSROOT (${VN_CROSS_SYSROOT}) holds no libraries for "
                      "${VN_CROSS_MULTIARCH}: make it with scripts/cross_test")
endif()
# Kept for the try_compile projects, which load this file again.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VN_CROSS_SYSROOT)

set(CMAKE_FIND_ROOT_PATH ${VN_CROSS_SYSROOT} /usr/${VN_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# After the compiler's own folders, so that the C library's headers stay the
# cross compiler's.
set(CMAKE_CXX_FLAGS_INIT "-idirafter ${VN_CROSS_SYSROOT}/usr/include")
set(CMAKE_EXE_LINKER_FLAGS_INIT
    "-L${VN_CROSS_SYSROOT}/usr/lib/${VN_CROSS_MULTIARCH} -Wl,-rpath-link,${VN_CROSS_SYSROOT}/lib/${VN_CROSS_MULTIARCH}")

set(ENV{PKG_CONFIG_DIR} "")
set(ENV{PKG_CONFIG_LIBDIR}
    "${VN_CROSS_SYSROOT}/usr/lib/${VN_CROSS_MULTIARCH}/pkgconfig:${VN_CROSS_SYSROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${VN_CROSS_SYSROOT}")

# The test programs, and the vninstal that the end-to-end tests start, run
# under qemu-user; -L finds the target's dynamic loader and C library, the
# loader's path the sysroot's shared libraries (libvterm). Not an rpath: the
# static-pie vninstal must carry none, its start-up code refuses one.
set(vn_cross_library_path
    /usr/${VN_CROSS_TRIPLET}/lib:${VN_CROSS_SYSROOT}/usr/lib/${VN_CROSS_MULTIARCH}:${VN_CROSS_SYSROOT}/lib/${VN_CROSS_MULTIARCH})
if(VN_CROSS_LOADER)
  # A target that the host's kernel runs itself (i386 on x86-64): the
  # target's dynamic loader starts the programs, no emulator.
  set(CMAKE_CROSSCOMPILING_EMULATOR /usr/${VN_CROSS_TRIPLET}/lib/${VN_CROSS_LOADER}
      --library-path ${vn_cross_library_path})
else()
  find_program(VN_CROSS_QEMU_PROGRAM ${VN_CROSS_QEMU} REQUIRED)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VN_CROSS_QEMU_PROGRAM} -L /usr/${VN_CROSS_TRIPLET} -E
      LD_LIBRARY_PATH=${vn_cross_library_path})
  if(VN_CROSS_BIG_ENDIAN)
    # The host's compiled locales are little-endian, which a big-endian C
    # library does not take: the test locales, compiled big-endian by
    # scripts/cross_test, come from the sysroot.
    list(APPEND CMAKE_CROSSCOMPILING_EMULATOR -E LOCPATH=${VN_CROSS_SYSROOT}/locale)
  endif()
endif()
