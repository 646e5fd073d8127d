# Copyright (C) 2026 The profile-startup developers
#
# This file is part of profile-startup, free software under the GNU
# General Public License, version 3 or later; see COPYING.
#
# Takes back what an install into PREFIX put in place, as its
# install-manifest lists it (install/install.cmake), and nothing else:
#
# - each file that is still a regular file of the prefix with the
#   checksum it was installed with (one changed since is kept, and said);
# - each site-start that the install kept, put back in its place;
# - each directory that the install made, once it is empty, the prefix
#   itself included when the install made it.
#
# Each name is relative, without "." or "..", and reached through no
# symbolic link of the prefix; emptiness is the system's rmdir's to
# judge, never a glob.  It says what it removed, and nothing else.
#
#   cmake -DPREFIX=DIR -P install/uninstall.cmake     (or: make uninstall PREFIX=DIR)

cmake_minimum_required(VERSION 3.21)
include(${CMAKE_CURRENT_LIST_DIR}/paths.cmake)

if(NOT DEFINED PREFIX)
  message(FATAL_ERROR "usage: cmake -DPREFIX=DIR -P install/uninstall.cmake")
endif()
get_filename_component(root "$ENV{DESTDIR}${PREFIX}" ABSOLUTE)
profile_startup_regular_file("${root}" "${PROFILE_STARTUP_MANIFEST}" regular)
if(NOT regular)
  message(FATAL_ERROR "profile-startup: nothing to take back from ${root}: "
    "${root}/${PROFILE_STARTUP_MANIFEST} is not there, or not a file of the prefix "
    "(was profile-startup installed with this PREFIX?)")
endif()
profile_startup_read_manifest("${root}" files dirs kept)

foreach(entry IN LISTS files)
  profile_startup_file_entry("${entry}" sum name)
  set(path "${root}/${name}")
  profile_startup_regular_file("${root}" "${name}" regular)
  if(regular)
    file(SHA256 "${path}" now)
    if(now STREQUAL sum)
      file(REMOVE "${path}")
      message(STATUS "Removed: ${path}")
    else()
      message(WARNING "profile-startup: ${path} changed since it was installed: kept")
    endif()
  elseif(EXISTS "${path}" OR IS_SYMLINK "${path}")
    message(WARNING "profile-startup: ${path} is no longer a file of the prefix "
      "(a directory, a symbolic link, or reached through one): kept")
  endif()
endforeach()

foreach(name IN LISTS kept)
  set(path "${root}/${name}")
  profile_startup_regular_file("${root}" "${name}${PROFILE_STARTUP_KEPT_SUFFIX}" regular)
  profile_startup_unlinked("${root}" "${name}" unlinked)
  if(regular AND unlinked)
    # CMake's NO_REPLACE leaves the old name in place too: the place is
    # tested first.
    if(EXISTS "${path}" OR IS_SYMLINK "${path}")
      message(WARNING "profile-startup: ${path} is there again, so the site-start that the "
        "install kept stays as ${path}${PROFILE_STARTUP_KEPT_SUFFIX}")
    else()
      file(RENAME "${path}${PROFILE_STARTUP_KEPT_SUFFIX}" "${path}")
      message(STATUS "Put back: ${path}, the site-start that the install had kept")
    endif()
  endif()
endforeach()

file(REMOVE "${root}/${PROFILE_STARTUP_MANIFEST}")
message(STATUS "Removed: ${root}/${PROFILE_STARTUP_MANIFEST}")

# Deepest first: in reverse order of their names, each directory comes
# before the one that holds it, and the prefix itself last.
list(SORT dirs)
list(REVERSE dirs)
foreach(dir IN LISTS dirs)
  if(dir STREQUAL ".")
    set(path "${root}")
    set(unlinked TRUE)
  else()
    set(path "${root}/${dir}")
    profile_startup_unlinked("${root}" "${dir}" unlinked)
  endif()
  if(unlinked AND IS_DIRECTORY "${path}")
    execute_process(COMMAND rmdir -- "${path}" RESULT_VARIABLE failed ERROR_QUIET)
    if(NOT failed)
      message(STATUS "Removed: ${path}/")
    endif()
  endif()
endforeach()
