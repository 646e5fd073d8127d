# Copyright (C) 2026 The profile-startup developers
#
# This file is part of profile-startup, free software under the GNU
# General Public License, version 3 or later; see COPYING.
#
# Runs first in every install, before anything is put in place.  The
# editor loads the first site-start on its load path at every start, and
# PREFIX/share/emacs/site-lisp/ is on the load path of every editor of
# some systems (/usr/local on Debian): replacing a site-start there that
# is not the unit's would take over those editors.  So the install stops
# unless told to replace it (PROFILE_STARTUP_REPLACE_SITE_START in the
# environment, or REPLACE_SITE_START for make install).
#
# It also notes which of the install's directories are new, so that
# `make uninstall' can take them back (install/manifest.cmake).
#
# Set by the install rules: PROFILE_STARTUP_SITE_LISP, PROFILE_STARTUP_DOC
# and PROFILE_STARTUP_INSTALL_DIRS, relative to the prefix.

get_filename_component(profile_startup_root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
set(profile_startup_manifest
  "${profile_startup_root}/${PROFILE_STARTUP_DOC}/install-manifest")

# The unit's site-start, in source or compiled, carries this text.
set(marker "Show what profile-startup did to this editor")
set(site "${profile_startup_root}/${PROFILE_STARTUP_SITE_LISP}")
if(NOT "$ENV{PROFILE_STARTUP_REPLACE_SITE_START}" MATCHES "^([1yY]|[yY][eE][sS]|[oO][nN]|[tT][rR][uU][eE])$")
  foreach(file site-start.el site-start.elc)
    if(EXISTS "${site}/${file}")
      file(STRINGS "${site}/${file}" hits REGEX "${marker}" LIMIT_COUNT 1)
      if(NOT hits)
        message(FATAL_ERROR
          "profile-startup: ${site}/${file} is not the unit's site-start.  "
          "Installing would replace it, and every editor that has ${site} "
          "on its load path would then run the unit as it starts.  It stays "
          "as it is, and nothing was installed.  To install elsewhere: "
          "make install PREFIX=DIR.  To replace it: make install "
          "REPLACE_SITE_START=yes (or PROFILE_STARTUP_REPLACE_SITE_START=yes "
          "cmake --install ...).")
      endif()
    endif()
  endforeach()
endif()

set(profile_startup_new_dirs "")
if(NOT IS_DIRECTORY "${profile_startup_root}")
  list(APPEND profile_startup_new_dirs ".")
endif()
foreach(dir IN LISTS PROFILE_STARTUP_INSTALL_DIRS)
  while(dir)
    if(NOT IS_DIRECTORY "${profile_startup_root}/${dir}")
      list(APPEND profile_startup_new_dirs "${dir}")
    endif()
    get_filename_component(dir "${dir}" DIRECTORY)
  endwhile()
endforeach()
# What an earlier install into this prefix made is this one's to take back too.
if(EXISTS "${profile_startup_manifest}")
  file(STRINGS "${profile_startup_manifest}" earlier REGEX "^dir ")
  foreach(line IN LISTS earlier)
    string(REGEX REPLACE "^dir " "" dir "${line}")
    list(APPEND profile_startup_new_dirs "${dir}")
  endforeach()
endif()
list(REMOVE_DUPLICATES profile_startup_new_dirs)
