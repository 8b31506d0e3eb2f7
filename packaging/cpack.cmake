# The Debian package: cpack -G DEB in the build folder. The shared libraries
# it needs are found by dpkg-shlibdeps from the programs themselves.
set(CPACK_PACKAGE_NAME seamwright)
set(CPACK_PACKAGE_VENDOR "Seamwright")
set(CPACK_PACKAGE_CONTACT "Seamwright developers <seamwright@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "automatic panorama stitcher for overlapping photographs")
set(CPACK_PACKAGE_DESCRIPTION
    "Seamwright builds panoramas from overlapping JPEG photographs given in any order: features, matching,\n\
verification, bundle adjustment and equirectangular rendering with gain compensation and multi-band\n\
blending. It comes as the command-line program seamwright-cli and the Qt desktop program seamwright.")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# xdg-utils opens the panorama in the desktop's viewer; the CJK font shows the
# desktop program's menu labels.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, fonts-noto-cjk")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
