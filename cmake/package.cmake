# cpack -G DEB: a Debian package of the installed files, its library dependencies found by
# dpkg-shlibdeps. The licence is named in /usr/share/doc/leafpress/copyright, the history in
# changelog.gz beside it (data/).
set(CPACK_PACKAGE_NAME leafpress)
set(CPACK_PACKAGE_VENDOR "LeafPress developers")
set(CPACK_PACKAGE_CONTACT "${LEAFPRESS_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${LEAFPRESS_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "turns plain text files into HTML pages, with a window")
# Each line at most 80 columns, as Debian's tools show them.
set(CPACK_PACKAGE_DESCRIPTION
    "LeafPress turns a plain text file into an HTML page: web and e-mail addresses\n\
become links and blank lines paragraph marks. The window shows the page with\n\
its markup coloured, and leafpress-convert does the same for scripts and batch\n\
use. Texts in UTF-8 and windows-1251 are kept as they are, byte for byte.")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
# What dh_strip also removes: the compiler's notes, which only say how the files were built.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/package_strip.cmake)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Added to what dpkg-shlibdeps finds: the window cannot show without Qt's platform plugins,
# which Qt's own libraries only recommend.
if(LEAFPRESS_GUI)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
endif()
# The source field's "open in editor" and the page's "open in browser" go through xdg-open; Qt's
# translations put its own texts in Russian; a sans with Arial's metrics fits the captions.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, qt6-translations-l10n, fonts-liberation")
set(CPACK_RPM_PACKAGE_LICENSE MIT)
include(CPack)
