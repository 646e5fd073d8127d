# Copyright (C) 2026 The profile-startup developers
#
# This file is part of profile-startup, free software under the GNU
# General Public License, version 3 or later; see COPYING.
#
# What the install and the uninstall may touch, and how they name it: the
# names of install-manifest, each relative to the prefix, and the paths
# they stand for, inside the prefix, reached through no symbolic link.
# Nothing here globs: a prefix may hold any character.

# Where the manifest lies in the prefix, and what it is called.
set(PROFILE_STARTUP_MANIFEST share/doc/profile-startup/install-manifest)

# The name under which a site-start that is not the unit's is kept when an
# install replaces it, and from which the uninstall puts it back.
set(PROFILE_STARTUP_KEPT_SUFFIX .before-profile-startup)

# Sets OUT to TRUE if NAME may stand in the manifest: relative, and made
# of components that are neither empty nor "." nor "..".
function(profile_startup_valid_name name out)
  set(${out} FALSE PARENT_SCOPE)
  if(name STREQUAL "" OR name MATCHES "^/")
    return()
  endif()
  string(REPLACE "/" ";" components "${name}")
  foreach(component IN LISTS components)
    if(component STREQUAL "" OR component STREQUAL "." OR component STREQUAL "..")
      return()
    endif()
  endforeach()
  # A component that the list could not hold (a ";" in it) is none.
  string(REPLACE ";" "/" back "${components}")
  if(NOT back STREQUAL name)
    return()
  endif()
  set(${out} TRUE PARENT_SCOPE)
endfunction()

# Sets OUT to TRUE if ROOT/NAME is reached through directories of ROOT
# that are no symbolic links, and is no symbolic link itself.
function(profile_startup_unlinked root name out)
  set(${out} FALSE PARENT_SCOPE)
  set(path "${root}")
  string(REPLACE "/" ";" components "${name}")
  foreach(component IN LISTS components)
    string(APPEND path "/${component}")
    if(IS_SYMLINK "${path}")
      return()
    endif()
  endforeach()
  set(${out} TRUE PARENT_SCOPE)
endfunction()

# Sets OUT to TRUE if ROOT/NAME is a regular file, reached as above.
function(profile_startup_regular_file root name out)
  profile_startup_unlinked("${root}" "${name}" unlinked)
  if(unlinked AND EXISTS "${root}/${name}" AND NOT IS_DIRECTORY "${root}/${name}")
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# Sets SUM and NAME in the caller from ENTRY, a "SUM NAME" of the
# manifest's file lines.
function(profile_startup_file_entry entry sum name)
  string(REGEX MATCH "^([0-9a-f]+) (.*)$" matched "${entry}")
  set(${sum} "${CMAKE_MATCH_1}" PARENT_SCOPE)
  set(${name} "${CMAKE_MATCH_2}" PARENT_SCOPE)
endfunction()

# The lines of the manifest at ROOT, as three lists in the caller: FILES
# ("SUM NAME" each), DIRS and KEPT (names).  A manifest that is not a
# regular file of the prefix, reached through no link, is none; a line
# whose name may not stand in it is passed over, and said.
function(profile_startup_read_manifest root files dirs kept)
  set(f "")
  set(d "")
  set(k "")
  profile_startup_regular_file("${root}" "${PROFILE_STARTUP_MANIFEST}" regular)
  if(regular)
    file(STRINGS "${root}/${PROFILE_STARTUP_MANIFEST}" lines)
    foreach(line IN LISTS lines)
      if(line MATCHES "^file ([0-9a-f]+) (.+)$")
        set(sum "${CMAKE_MATCH_1}")
        set(name "${CMAKE_MATCH_2}")
        set(kind f)
      elseif(line MATCHES "^dir (.+)$")
        set(name "${CMAKE_MATCH_1}")
        set(kind d)
      elseif(line MATCHES "^kept (.+)$")
        set(name "${CMAKE_MATCH_1}")
        set(kind k)
      else()
        continue()
      endif()
      profile_startup_valid_name("${name}" valid)
      # "." is the prefix itself, which an install may have made.
      if(kind STREQUAL "d" AND name STREQUAL ".")
        set(valid TRUE)
      endif()
      if(NOT valid)
        message(WARNING "profile-startup: ${root}/${PROFILE_STARTUP_MANIFEST} names ${name}, "
          "which is not a name inside the prefix: passed over")
      elseif(kind STREQUAL "f")
        list(APPEND f "${sum} ${name}")
      elseif(kind STREQUAL "d")
        list(APPEND d "${name}")
      else()
        list(APPEND k "${name}")
      endif()
    endforeach()
  elseif(EXISTS "${root}/${PROFILE_STARTUP_MANIFEST}" OR IS_SYMLINK "${root}/${PROFILE_STARTUP_MANIFEST}")
    message(WARNING "profile-startup: ${root}/${PROFILE_STARTUP_MANIFEST} is not a file of the "
      "prefix (a symbolic link, or reached through one): not read")
  endif()
  set(${files} "${f}" PARENT_SCOPE)
  set(${dirs} "${d}" PARENT_SCOPE)
  set(${kept} "${k}" PARENT_SCOPE)
endfunction()
