# Copyright (C) 2026 The profile-startup developers
#
# This file is part of profile-startup, free software under the GNU
# General Public License, version 3 or later; see COPYING.
#
# `cmake --install''s way to the install, which is the build's program
# profile-startup-install (install/install-tool.cpp): it says what it does
# and why it stops in its own words; this adds what it put in place to
# CMake's own record of the install (install_manifest.txt).
#
# Set by the install rule: PROFILE_STARTUP_INSTALL, PROFILE_STARTUP_RECORD.

# A record of its own for each install, which may run beside others.
string(RANDOM LENGTH 12 tag)
set(record "${PROFILE_STARTUP_RECORD}.${tag}")
set(args install --record "${record}")
if(CMAKE_INSTALL_DO_STRIP)
  list(APPEND args --strip)
endif()
# PROFILE_STARTUP_SITE_START_D=/etc/emacs/site-start.d cmake --install ...:
# a drop-in there in place of site-start.
if(NOT "$ENV{PROFILE_STARTUP_SITE_START_D}" STREQUAL "")
  list(APPEND args --site-start-d "$ENV{PROFILE_STARTUP_SITE_START_D}")
endif()
execute_process(COMMAND "${PROFILE_STARTUP_INSTALL}" ${args} "${CMAKE_INSTALL_PREFIX}"
  RESULT_VARIABLE failed)
if(NOT failed STREQUAL "0")
  file(REMOVE "${record}")
  message(FATAL_ERROR "profile-startup: the install did not complete, as said above.")
endif()
file(STRINGS "${record}" installed)
file(REMOVE "${record}")
list(APPEND CMAKE_INSTALL_MANIFEST_FILES ${installed})
