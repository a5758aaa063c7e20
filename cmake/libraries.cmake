# The C libraries the project links, found through pkg-config where it is
# installed (cross builds point it at the target's root) and otherwise by
# their file names, so that a plain build needs only the compiler, CMake and
# the libraries' -dev packages.
#
# vn_find_library(TARGET MODULE LIBRARY HEADER [DEFINES...])
# makes the imported target TARGET of pkg-config's MODULE, or of the library
# LIBRARY and the header HEADER with the compile DEFINES the module's .pc
# file gives; TARGET is left undefined when neither finds it.
find_package(PkgConfig QUIET)

function(vn_find_library target module library header)
  if(TARGET ${target})
    return()
  endif()
  if(PKG_CONFIG_FOUND)
    pkg_check_modules(VN_PC_${module} QUIET IMPORTED_TARGET GLOBAL ${module})
    if(TARGET PkgConfig::VN_PC_${module})
      add_library(${target} ALIAS PkgConfig::VN_PC_${module})
      set(VN_LIBRARY_DIRS_${module} ${VN_PC_${module}_LIBRARY_DIRS} PARENT_SCOPE)
      return()
    endif()
  endif()
  find_library(VN_LIBRARY_${module} NAMES ${library})
  find_path(VN_INCLUDE_${module} NAMES ${header})
  if(VN_LIBRARY_${module} AND VN_INCLUDE_${module})
    add_library(vn_found_${module} INTERFACE IMPORTED GLOBAL)
    set_target_properties(vn_found_${module} PROPERTIES
      INTERFACE_LINK_LIBRARIES ${VN_LIBRARY_${module}}
      INTERFACE_INCLUDE_DIRECTORIES ${VN_INCLUDE_${module}}
      INTERFACE_COMPILE_DEFINITIONS "${ARGN}")
    add_library(${target} ALIAS vn_found_${module})
    get_filename_component(directory ${VN_LIBRARY_${module}} DIRECTORY)
    set(VN_LIBRARY_DIRS_${module} ${directory} PARENT_SCOPE)
  endif()
endfunction()
