# The Debian package: make package -> vninstal_<version>_<arch>.deb.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vninstal)
set(CPACK_PACKAGE_VENDOR "The Varnicle Project")
set(CPACK_PACKAGE_CONTACT "The Varnicle Project <vninstal@varnicle.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Varnicle installer, first stage")
set(CPACK_PACKAGE_DESCRIPTION "vninstal asks whether to proceed, whether this is a first-time
installation or an update, the source diskette drive, the target hard disk
drive and the target subdirectory, and writes VNINSTAL.BAT, the input of the
next stage of the Varnicle installation, in the current directory.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends from what the binary needs, as dpkg-shlibdeps finds it.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
