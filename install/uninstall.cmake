# Copyright (C) 2026 The profile-startup developers
#
# This file is part of profile-startup, free software under the GNU
# General Public License, version 3 or later; see COPYING.
#
# Takes back what an install into PREFIX put in place, as its
# install-manifest lists it (install/install.cmake), and nothing else;
# also what an install that was stopped, or killed, had put in place:
#
# - first the unit's site-start, so that no editor starts a unit that is
#   going: each that is still a regular file with a checksum that the
#   journal lists for it, or that carries the line made for the unit's
#   (an upgrade stopped halfway leaves one of another version);
# - each other file that is still a regular file of the prefix with a
#   checksum that the journal lists for it (one changed since is kept, and
#   said), and each temporary copy of an install in progress;
# - each site-start that the install kept, put back in its place, a link
#   as that link;
# - each directory that the install made, once it is empty, the prefix
#   itself included when the install made it.
#
# Like the install, it trusts only what nobody else can change: every
# directory from / down to each place it acts in must be one that only the
# user running it, or root, can change (paths.cmake).  Each name is
# relative, without "." or "..", and reached through no symbolic link of
# the prefix; emptiness is the system's rmdir's to judge, never a glob.
# It says what it removed, and nothing else.
#
#   cmake -DPREFIX=DIR -P install/uninstall.cmake     (or: make uninstall PREFIX=DIR)

cmake_minimum_required(VERSION 3.21)
include(${CMAKE_CURRENT_LIST_DIR}/paths.cmake)

if(NOT DEFINED PREFIX)
  message(FATAL_ERROR "usage: cmake -DPREFIX=DIR -P install/uninstall.cmake")
endif()
get_filename_component(given "$ENV{DESTDIR}${PREFIX}" ABSOLUTE)
set(site share/emacs/site-lisp)
set(released "${CMAKE_CURRENT_LIST_DIR}/released-site-starts")

function(profile_startup_refuse)
  string(JOIN "" why ${ARGN})
  message(FATAL_ERROR "profile-startup: the uninstall from ${given} stopped: ${why}  "
    "Nothing was removed.")
endfunction()

if(NOT EXISTS "${given}" AND NOT IS_SYMLINK "${given}")
  message(FATAL_ERROR "profile-startup: nothing to take back from ${given}: there is no such "
    "directory (was profile-startup installed with this PREFIX?)")
endif()
profile_startup_true_name("${given}" "" root why)
if(why)
  profile_startup_refuse("${why}")
endif()
if(NOT root STREQUAL given)
  message(STATUS "profile-startup: ${given} is ${root}; taking back the install in ${root}")
endif()

profile_startup_journal("${root}" journal)
if(NOT journal)
  message(FATAL_ERROR "profile-startup: nothing to take back from ${root}: "
    "${root}/${PROFILE_STARTUP_MANIFEST} is not there, or not a file of the prefix "
    "(was profile-startup installed with this PREFIX?)")
endif()
profile_startup_read_manifest("${root}" files dirs kept temps complete)

# Every place it acts in, and the way there: the directories that hold a
# name of the journal, the prefix, and what holds the prefix if the
# install made it.
set(way "")
profile_startup_way("${root}" way)
set(places "${root}")
foreach(entry IN LISTS files temps kept dirs)
  if(entry MATCHES "^[0-9a-f]+ (.*)$")
    set(entry "${CMAKE_MATCH_1}")
  endif()
  get_filename_component(holder "${entry}" DIRECTORY)
  profile_startup_unlinked("${root}" "${holder}" unlinked)
  if(unlinked AND IS_DIRECTORY "${root}/${holder}")
    list(APPEND places "${root}/${holder}")
  endif()
endforeach()
list(REMOVE_DUPLICATES places)
profile_startup_check_trust("${way};${places}" "${places}" why)
if(why)
  profile_startup_refuse("${why}")
endif()

# The checksums that the journal lists for each name.
set(names "")
foreach(entry IN LISTS files)
  profile_startup_file_entry("${entry}" sum name)
  string(MD5 key "${name}")
  if(NOT DEFINED sums_${key})
    list(APPEND names "${name}")
    set(sums_${key} "")
  endif()
  list(APPEND sums_${key} "${sum}")
endforeach()

# Removes NAME if it is still a regular file of the prefix as an install
# put it there; says what it did.
function(profile_startup_take_back name)
  set(path "${root}/${name}")
  profile_startup_regular_file("${root}" "${name}" regular)
  if(regular)
    string(MD5 key "${name}")
    file(SHA256 "${path}" now)
    set(ours FALSE)
    if(now IN_LIST sums_${key})
      set(ours TRUE)
    elseif(name MATCHES "^share/emacs/site-lisp/site-start\\.elc?$")
      profile_startup_marked_site_start("${path}" "${released}" ours)
    endif()
    if(ours)
      file(REMOVE "${path}")
      message(STATUS "Removed: ${path}")
    else()
      message(WARNING "profile-startup: ${path} changed since it was installed: kept")
    endif()
  elseif(EXISTS "${path}" OR IS_SYMLINK "${path}")
    message(WARNING "profile-startup: ${path} is no longer a file of the prefix "
      "(a directory, a symbolic link, or reached through one): kept")
  endif()
endfunction()

foreach(file site-start.el site-start.elc)
  if("${site}/${file}" IN_LIST names)
    profile_startup_take_back("${site}/${file}")
  endif()
endforeach()
foreach(name IN LISTS names)
  if(NOT name MATCHES "^share/emacs/site-lisp/site-start\\.elc?$")
    profile_startup_take_back("${name}")
  endif()
endforeach()
foreach(name IN LISTS temps)
  profile_startup_regular_file("${root}" "${name}" regular)
  if(regular)
    file(REMOVE "${root}/${name}")
    message(STATUS "Removed: ${root}/${name}, a copy that an install left halfway")
  endif()
endforeach()

foreach(name IN LISTS kept)
  set(path "${root}/${name}")
  set(keep "${path}${PROFILE_STARTUP_KEPT_SUFFIX}")
  profile_startup_unlinked("${root}" "${name}" unlinked)
  # The kept file as it was: a regular file, or a link, never followed.
  if(unlinked AND (IS_SYMLINK "${keep}" OR (EXISTS "${keep}" AND NOT IS_DIRECTORY "${keep}")))
    # CMake's NO_REPLACE leaves the old name in place too: the place is
    # tested first.
    if(EXISTS "${path}" OR IS_SYMLINK "${path}")
      message(WARNING "profile-startup: ${path} is there again, so the site-start that the "
        "install kept stays as ${keep}")
    else()
      file(RENAME "${keep}" "${path}")
      message(STATUS "Put back: ${path}, the site-start that the install had kept")
    endif()
  endif()
endforeach()

foreach(name ${PROFILE_STARTUP_MANIFEST_NEW} ${PROFILE_STARTUP_MANIFEST})
  profile_startup_regular_file("${root}" "${name}" regular)
  if(regular)
    file(REMOVE "${root}/${name}")
    message(STATUS "Removed: ${root}/${name}")
  endif()
endforeach()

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
