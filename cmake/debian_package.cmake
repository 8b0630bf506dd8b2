# The Debian package of pomiruka-scan (cpack -G DEB, or cpack --preset deb):
# what `cmake --install` puts in place, under /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pomiruka-scan)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "find duplicate files in a folder tree")
# The summary is the first line of the Description field; this is the rest.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "pomiruka-scan walks a folder and its subfolders, groups the files of equal
size and compares their contents in chunks of 64 KiB, all of them or every
second or fourth chunk, and prints the groups of duplicates: one path a
line, NUL-separated, or as JSON. It changes nothing unless asked: --delete,
--link or --clone (and the other acts of its manual) act on the copies, each
only after comparing it whole with the file it keeps.
.
It is the console front end of ぽみるか, a duplicate finder for Windows with a
Japanese user interface, and runs the same search engine.")
set(POMIRUKA_DEB_MAINTAINER "the pomiruka developers <pomiruka@invalid>"
    CACHE STRING "The Maintainer field of the Debian package")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${POMIRUKA_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends from the libraries the program links, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
# Debian's layout beyond the install rules: man pages gzipped, the licence as
# the package's copyright file.
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/debian_layout.cmake)
include(CPack)
