# Packages for users, made by CPack from the install rules:
#
#   pageidx_VERSION_amd64.deb            (the deb-package build, DEB: linked
#                                        dynamically, with Debian's flags)
#   pageidx-VERSION-Linux-x86_64.tar.gz  (the release build, TGZ: the .deb's
#                                        files, the programs static)
#   pageidx-VERSION-win64.zip            (the mingw-w64 build, ZIP)
#   pageidx-VERSION.tar.gz               (the source, TGZ)
#
# The install rules lay out the tree that `cmake --install` gives under any
# prefix. Each package then needs that tree in its own form: gzipped manual
# pages and a Debian copyright file and changelog for the .deb, text files
# with CR LF line ends beside the .exe files for Windows. CPack runs
# cmake/package_tree.cmake on its staging copy of the tree to make it so;
# the install rules stay the plain ones.
#
# `cmake --workflow --preset package` makes all four in build/package.

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR "The pageidx developers")
set(PAGEIDX_PACKAGE_MAINTAINER
  "pageidx maintainers <maintainers@users.noreply.c-seed-07d00236.example>"
  CACHE STRING "Name and address of whoever answers for the packages")
set(CPACK_PACKAGE_CONTACT "${PAGEIDX_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "index the pages of a form-feed paginated text")
# The Debian package's extended description. CPack indents it; a blank line
# separates paragraphs.
set(CPACK_PACKAGE_DESCRIPTION [[
pageidx reads a text whose pages are separated by form feeds (printed
manuals, the output of pr -f, GNU-style NEWS files, old DOS documents)
and writes a small binary index with one 28-byte record per page: the
page's first line as its title, and the byte offset where it begins.

pageidx-list checks such an index, against its text too, and lists its
entries; with --page it writes one page of the text, found by number or
by title; with --tags or --etags it writes a tags file that takes Vim,
Neovim, nvi, less or Emacs straight to each page. The index format is
fixed byte for byte and described in pageidx(5).]])
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
# Every value reaches CPack exactly as written here, regular expressions
# included.
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE
  GROUP_READ GROUP_EXECUTE
  WORLD_READ WORLD_EXECUTE)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/package_tree.cmake)
# What the script needs besides the staging tree.
set(CPACK_PAGEIDX_SOURCE_DIR ${PROJECT_SOURCE_DIR})

if(WIN32)
  # CPack names the system win64 by itself.
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_SYSTEM_NAME ${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR})
  # The .deb from the build with Debian's flags, the tarball from any other.
  if(PAGEIDX_DEBIAN_FLAGS)
    set(CPACK_GENERATOR DEB)
  else()
    set(CPACK_GENERATOR TGZ)
  endif()
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # Depends: what dpkg-shlibdeps finds for the programs: the C library, in
  # the version that their symbols need, which is all they load.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

# The source tarball: the source tree as it stands, less build trees, the
# git metadata and what .gitignore leaves out.
string(REGEX REPLACE "([][+.*()^$?|\\])" "\\\\\\1" source_re
  "${PROJECT_SOURCE_DIR}")
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION})
set(CPACK_SOURCE_IGNORE_FILES
  "^${source_re}/build/"
  "^${source_re}/\\.git(/|$)"
  "\\.idx$"
  "~$"
  "\\.swp$"
  "/#")
# A build tree of another name inside the source tree is left out too.
if(NOT PROJECT_BINARY_DIR STREQUAL PROJECT_SOURCE_DIR)
  string(REGEX REPLACE "([][+.*()^$?|\\])" "\\\\\\1" binary_re
    "${PROJECT_BINARY_DIR}")
  list(APPEND CPACK_SOURCE_IGNORE_FILES "^${binary_re}/")
endif()

include(CPack)

# The Windows zip and the .deb come from build trees of their own: the
# mingw-w64 cross build of the windows-package preset, and the build with
# Debian's flags of the deb-package preset. These targets configure, build
# and package each tree, and leave the package beside this tree's.
if(NOT WIN32 AND NOT PAGEIDX_DEBIAN_FLAGS)
  add_custom_target(package-win64
    COMMAND ${CMAKE_COMMAND} --preset windows-package
    COMMAND ${CMAKE_COMMAND} --build --preset windows-package
    COMMAND ${CMAKE_CPACK_COMMAND} --preset windows-package
      -B ${PROJECT_BINARY_DIR}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    COMMENT "Cross-building pageidx-${PROJECT_VERSION}-win64.zip"
    USES_TERMINAL VERBATIM)
  add_custom_target(package-deb
    COMMAND ${CMAKE_COMMAND} --preset deb-package
    COMMAND ${CMAKE_COMMAND} --build --preset deb-package
    COMMAND ${CMAKE_CPACK_COMMAND} --preset deb-package
      -B ${PROJECT_BINARY_DIR}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    COMMENT "Building the .deb with Debian's flags"
    USES_TERMINAL VERBATIM)
endif()
