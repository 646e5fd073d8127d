# Copyright (C) 2026 The profile-startup developers
#
# This file is part of profile-startup, free software under the GNU
# General Public License, version 3 or later; see COPYING.
#
# Runs last in every install: writes PREFIX/share/doc/profile-startup/
# install-manifest, what this install put in place, from which
# install/uninstall.cmake takes it back.  One line per file, "file SHA256
# NAME", and per directory that the install made, "dir NAME", each name
# relative to the prefix.  install/guard.cmake ran first.

# CMake names each installed file by its place in the prefix, without
# DESTDIR.
get_filename_component(prefix "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
set(lines "")
foreach(file IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
  file(RELATIVE_PATH name "${prefix}" "${file}")
  file(SHA256 "${profile_startup_root}/${name}" sum)
  string(APPEND lines "file ${sum} ${name}\n")
endforeach()
foreach(dir IN LISTS profile_startup_new_dirs)
  string(APPEND lines "dir ${dir}\n")
endforeach()
file(WRITE "${profile_startup_manifest}" "${lines}")
