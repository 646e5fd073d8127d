# Copyright (C) 2026 The profile-startup developers
#
# This file is part of profile-startup, free software under the GNU
# General Public License, version 3 or later; see COPYING.
#
# Takes back what an install into PREFIX put in place, as its
# install-manifest lists it (install/manifest.cmake), and nothing else:
# each file that is as it was installed, then each directory that the
# install made, once it is empty.  A file changed since is kept, and said.
#
#   cmake -DPREFIX=DIR -P install/uninstall.cmake     (or: make uninstall PREFIX=DIR)

if(NOT DEFINED PREFIX)
  message(FATAL_ERROR "usage: cmake -DPREFIX=DIR -P install/uninstall.cmake")
endif()
get_filename_component(root "$ENV{DESTDIR}${PREFIX}" ABSOLUTE)
set(manifest "${root}/share/doc/profile-startup/install-manifest")
if(NOT EXISTS "${manifest}")
  message(FATAL_ERROR "profile-startup: nothing to take back from ${root}: "
    "${manifest} is not there (was profile-startup installed with this PREFIX?)")
endif()

file(STRINGS "${manifest}" lines)
set(dirs "")
foreach(line IN LISTS lines)
  if(line MATCHES "^file ([0-9a-f]+) (.+)$")
    set(file "${root}/${CMAKE_MATCH_2}")
    set(sum "${CMAKE_MATCH_1}")
    if(EXISTS "${file}" AND NOT IS_DIRECTORY "${file}")
      file(SHA256 "${file}" now)
      if(now STREQUAL sum)
        file(REMOVE "${file}")
        message(STATUS "Removed: ${file}")
      else()
        message(WARNING "profile-startup: ${file} changed since it was installed: kept")
      endif()
    endif()
  elseif(line MATCHES "^dir (.+)$")
    list(APPEND dirs "${CMAKE_MATCH_1}")
  endif()
endforeach()
file(REMOVE "${manifest}")

# Deepest first: in reverse order of their names, each directory comes
# before the one that holds it.
list(SORT dirs)
list(REVERSE dirs)
foreach(dir IN LISTS dirs)
  set(path "${root}/${dir}")
  if(IS_DIRECTORY "${path}" AND NOT IS_SYMLINK "${path}")
    file(GLOB left LIST_DIRECTORIES true "${path}/*" "${path}/.*")
    list(FILTER left EXCLUDE REGEX "/\\.\\.?$")
    if(NOT left)
      file(REMOVE_RECURSE "${path}")
      message(STATUS "Removed: ${path}/")
    endif()
  endif()
endforeach()
