# Copyright (C) 2026 The profile-startup developers
#
# This file is part of profile-startup, free software under the GNU
# General Public License, version 3 or later; see COPYING.
#
# The install: puts each file of the plan (the build's install-plan.txt,
# "SOURCE|DIRECTORY|KIND" a line, DIRECTORY relative to the prefix, KIND
# module, program or data) in place, then writes
# PREFIX/share/doc/profile-startup/install-manifest, from which
# install/uninstall.cmake takes the install back.
#
# - It acts inside the prefix alone, and never through a symbolic link
#   there: each directory on the way to a file must be a directory of the
#   prefix, and a link where a file goes is replaced, not followed.
# - Every file reaches its place by a rename from a complete copy in the
#   same directory, under a name no one can guess beforehand: a full disk
#   or an interrupt leaves the old file or the new one, never a part.
#   site-start comes last, so that an install that stops halfway leaves
#   no editor running a unit that is not all there.
# - The editor loads the first site-start on its load path at every start,
#   and PREFIX/share/emacs/site-lisp/ is on the load path of every editor
#   of some systems (/usr/local on Debian): a site-start there that is not
#   the unit's stops the install before anything is put in place, unless
#   PROFILE_STARTUP_REPLACE_SITE_START (REPLACE_SITE_START for make
#   install) says to replace it.  It is then kept beside the unit's, as
#   site-start.el.before-profile-startup, and the uninstall puts it back.
#   The unit's own site-start, of this version or an earlier one, is
#   replaced without a word.
# - The manifest is written last: "file SHA256 NAME" for each file in
#   place, "dir NAME" for each directory that this install or an earlier
#   one into the prefix made ("." for the prefix itself), "kept NAME" for
#   each site-start kept.  An install that fails says what it left in
#   place, and writes a manifest of that, so that the uninstall can take
#   it back; a rerun writes a whole one.
#
# Set by the install rules: PROFILE_STARTUP_PLAN, PROFILE_STARTUP_RELEASED
# and PROFILE_STARTUP_STRIP.

cmake_minimum_required(VERSION 3.21)
include(${CMAKE_CURRENT_LIST_DIR}/paths.cmake)

get_filename_component(prefix "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
get_filename_component(root "$ENV{DESTDIR}${prefix}" ABSOLUTE)
set(site share/emacs/site-lisp)

# What the install left when it stops, in the manifest and in one message.
set(installed "")
set(made "")
set(kept "")
function(profile_startup_stop why)
  profile_startup_write_manifest()
  if(installed OR made OR kept)
    set(left "What it put in place is listed in ${root}/${PROFILE_STARTUP_MANIFEST}, "
      "from which `make uninstall' takes it back; installing again puts the rest in place.")
  else()
    set(left "Nothing was put in place.")
  endif()
  message(FATAL_ERROR "profile-startup: the install into ${root} stopped: ${why}  ${left}")
endfunction()

# The manifest, by a rename: this install's lines, and an earlier one's
# that still hold.
macro(profile_startup_write_manifest)
  set(lines "")
  set(names "")
  foreach(entry IN LISTS installed)
    string(APPEND lines "file ${entry}\n")
    profile_startup_file_entry("${entry}" sum name)
    list(APPEND names "${name}")
  endforeach()
  foreach(entry IN LISTS earlier_files)
    profile_startup_file_entry("${entry}" sum name)
    profile_startup_regular_file("${root}" "${name}" regular)
    if(regular AND NOT name IN_LIST names)
      file(SHA256 "${root}/${name}" now)
      if(now STREQUAL sum)
        string(APPEND lines "file ${entry}\n")
      endif()
    endif()
  endforeach()
  set(all_dirs ${earlier_dirs} ${made})
  list(REMOVE_DUPLICATES all_dirs)
  foreach(dir IN LISTS all_dirs)
    string(APPEND lines "dir ${dir}\n")
  endforeach()
  set(all_kept ${earlier_kept} ${kept})
  list(REMOVE_DUPLICATES all_kept)
  foreach(name IN LISTS all_kept)
    if(EXISTS "${root}/${name}${PROFILE_STARTUP_KEPT_SUFFIX}")
      string(APPEND lines "kept ${name}\n")
    endif()
  endforeach()
  if(lines AND IS_DIRECTORY "${root}/share/doc/profile-startup")
    profile_startup_unlinked("${root}" share/doc/profile-startup doc_unlinked)
    if(doc_unlinked)
      string(RANDOM LENGTH 12 tag)
      set(temporary "${root}/share/doc/profile-startup/.install-manifest.${tag}")
      file(WRITE "${temporary}" "${lines}")
      file(RENAME "${temporary}" "${root}/${PROFILE_STARTUP_MANIFEST}" RESULT renamed)
      if(NOT renamed STREQUAL "0")
        file(REMOVE "${temporary}")
      endif()
    endif()
  endif()
endmacro()

# Whether the file at PATH is the unit's site-start: it carries the line
# that marks the unit's (in source and compiled alike), or it is one that
# a released version installed, or the prefix's manifest lists it as it is.
function(profile_startup_units_site_start path out)
  set(${out} FALSE PARENT_SCOPE)
  file(STRINGS "${path}" marks
    REGEX "^\\(defconst profile-startup-site-start \"[0-9.]+\"\\)$" LIMIT_COUNT 1)
  file(SHA256 "${path}" sum)
  file(STRINGS "${PROFILE_STARTUP_RELEASED}" released REGEX "^${sum} ")
  file(RELATIVE_PATH name "${root}" "${path}")
  if(marks OR released OR "${sum} ${name}" IN_LIST earlier_files)
    set(${out} TRUE PARENT_SCOPE)
  endif()
endfunction()

profile_startup_read_manifest("${root}" earlier_files earlier_dirs earlier_kept)

# The plan, and the directories on its way.
file(STRINGS "${PROFILE_STARTUP_PLAN}" plan)
set(dirs "")
foreach(entry IN LISTS plan)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 1 dir)
  while(dir)
    list(APPEND dirs "${dir}")
    get_filename_component(dir "${dir}" DIRECTORY)
  endwhile()
endforeach()
list(REMOVE_DUPLICATES dirs)
list(SORT dirs)

# Before anything is put in place: the build made every file, the prefix
# and its directories are directories, reached through no link, and no
# site-start is in the way.
foreach(entry IN LISTS plan)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 source)
  if(NOT EXISTS "${source}")
    profile_startup_stop("${source} is not there: build first (make, or cmake --build).")
  endif()
endforeach()
set(to_make "")
if(NOT EXISTS "${root}")
  list(APPEND to_make ".")
elseif(NOT IS_DIRECTORY "${root}")
  profile_startup_stop("${root} is not a directory.")
endif()
foreach(dir IN LISTS dirs)
  profile_startup_unlinked("${root}" "${dir}" unlinked)
  if(NOT unlinked)
    profile_startup_stop("${root}/${dir}, or a directory on the way to it, is a symbolic link, "
      "which the install does not follow.")
  elseif(NOT EXISTS "${root}/${dir}")
    list(APPEND to_make "${dir}")
  elseif(NOT IS_DIRECTORY "${root}/${dir}")
    profile_startup_stop("${root}/${dir} is not a directory.")
  endif()
endforeach()

set(replace FALSE)
if("$ENV{PROFILE_STARTUP_REPLACE_SITE_START}" MATCHES "^([1yY]|[yY][eE][sS]|[oO][nN]|[tT][rR][uU][eE])$")
  set(replace TRUE)
endif()
set(foreign "")
foreach(file site-start.el site-start.elc)
  set(path "${root}/${site}/${file}")
  if(EXISTS "${path}" OR IS_SYMLINK "${path}")
    set(units FALSE)
    if(NOT IS_SYMLINK "${path}" AND NOT IS_DIRECTORY "${path}")
      profile_startup_units_site_start("${path}" units)
    endif()
    if(NOT units)
      if(NOT replace)
        profile_startup_stop("${path} is not the unit's site-start.  Installing would replace it, "
          "and every editor that has ${root}/${site} on its load path would then run the unit as "
          "it starts.  It stays as it is.  To install elsewhere: make install PREFIX=DIR.  To "
          "replace it, keeping it as ${path}${PROFILE_STARTUP_KEPT_SUFFIX} for make uninstall to "
          "put back: make install REPLACE_SITE_START=yes (or "
          "PROFILE_STARTUP_REPLACE_SITE_START=yes cmake --install ...).")
      elseif(EXISTS "${path}${PROFILE_STARTUP_KEPT_SUFFIX}" OR
             IS_SYMLINK "${path}${PROFILE_STARTUP_KEPT_SUFFIX}")
        profile_startup_stop("${path} is not the unit's site-start, and "
          "${path}${PROFILE_STARTUP_KEPT_SUFFIX}, where it would be kept, is taken: move one of "
          "them.")
      endif()
      list(APPEND foreign "${file}")
    endif()
  endif()
endforeach()

# The directories, parents first.
foreach(dir IN LISTS to_make)
  if(dir STREQUAL ".")
    set(path "${root}")
  else()
    set(path "${root}/${dir}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E make_directory "${path}" RESULT_VARIABLE failed)
  if(failed OR NOT IS_DIRECTORY "${path}" OR IS_SYMLINK "${path}")
    profile_startup_stop("cannot make the directory ${path}.")
  endif()
  list(APPEND made "${dir}")
endforeach()

# The files, each by a rename; site-start last.
set(first "")
set(last "")
foreach(entry IN LISTS plan)
  if(entry MATCHES "/site-start\\.elc?\\|")
    list(APPEND last "${entry}")
  else()
    list(APPEND first "${entry}")
  endif()
endforeach()
foreach(entry IN LISTS first last)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 source)
  list(GET fields 1 dir)
  list(GET fields 2 kind)
  get_filename_component(file "${source}" NAME)
  set(name "${dir}/${file}")
  set(path "${root}/${name}")
  profile_startup_unlinked("${root}" "${dir}" unlinked)
  if(NOT unlinked OR NOT IS_DIRECTORY "${root}/${dir}")
    profile_startup_stop("${root}/${dir} is no longer a directory of the prefix.")
  endif()
  if(IS_DIRECTORY "${path}" AND NOT IS_SYMLINK "${path}")
    profile_startup_stop("${path} is a directory, where a file of the unit goes.")
  endif()
  message(STATUS "Installing: ${path}")
  string(RANDOM LENGTH 12 tag)
  set(temporary "${root}/${dir}/.${file}.${tag}")
  file(COPY_FILE "${source}" "${temporary}" RESULT copied)
  if(NOT copied STREQUAL "0")
    file(REMOVE "${temporary}")
    profile_startup_stop("cannot write ${root}/${dir}: ${copied}.")
  endif()
  if(kind STREQUAL "module" AND CMAKE_INSTALL_DO_STRIP AND PROFILE_STARTUP_STRIP)
    execute_process(COMMAND ${PROFILE_STARTUP_STRIP} "${temporary}" RESULT_VARIABLE failed)
    if(failed)
      file(REMOVE "${temporary}")
      profile_startup_stop("cannot strip ${temporary}.")
    endif()
  endif()
  if(kind STREQUAL "data")
    file(CHMOD "${temporary}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  else()
    file(CHMOD "${temporary}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
      GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endif()
  if(dir STREQUAL site AND file IN_LIST foreign)
    file(RENAME "${path}" "${path}${PROFILE_STARTUP_KEPT_SUFFIX}" RESULT moved)
    if(NOT moved STREQUAL "0")
      file(REMOVE "${temporary}")
      profile_startup_stop("cannot keep ${path} as ${path}${PROFILE_STARTUP_KEPT_SUFFIX}: ${moved}.")
    endif()
    list(APPEND kept "${name}")
    message(STATUS "Kept: ${path}, which is not the unit's, as "
      "${path}${PROFILE_STARTUP_KEPT_SUFFIX}; make uninstall puts it back")
  endif()
  file(RENAME "${temporary}" "${path}" RESULT renamed)
  if(NOT renamed STREQUAL "0")
    file(REMOVE "${temporary}")
    profile_startup_stop("cannot put ${path} in place: ${renamed}.")
  endif()
  file(SHA256 "${path}" sum)
  list(APPEND installed "${sum} ${name}")
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${path}")
endforeach()

profile_startup_write_manifest()
