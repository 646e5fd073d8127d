# Copyright (C) 2026 The profile-startup developers
#
# This file is part of profile-startup, free software under the GNU
# General Public License, version 3 or later; see COPYING.
#
# The install: puts each file of the plan (the build's install-plan.txt,
# "SOURCE|DIRECTORY|KIND" a line, DIRECTORY relative to the prefix, KIND
# module, program or data) in place, and keeps
# PREFIX/share/doc/profile-startup/install-manifest, the journal from which
# install/uninstall.cmake takes the install back.
#
# - It trusts only what nobody else can change: before it acts, every
#   directory from / down to each place it acts in, on the way to the
#   prefix as given and to its true name, must be one that only the user
#   running it, or root, can change (paths.cmake).  A prefix that is a
#   link is resolved once; the install acts on its true name.
# - It acts inside the prefix alone, and never through a symbolic link
#   there: each directory on the way to a file must be a directory of the
#   prefix, and a link where a file goes is replaced, not followed.
# - Every file reaches its place by a rename from a complete copy in the
#   same directory: a full disk or an interrupt leaves the old file or the
#   new one, never a part.  site-start comes last, so that an install
#   that stops halfway leaves no editor running a unit that is not all
#   there.
# - The journal lists each file, and each temporary copy, before it is
#   made or renamed into place, and says at its end that the install is
#   complete: however the install ends, a kill -9 included, `make
#   uninstall' can take back what it put in place, and an install again
#   completes it.
# - The editor loads the first site-start on its load path at every start,
#   and PREFIX/share/emacs/site-lisp/ is on the load path of every editor
#   of some systems (/usr/local on Debian): a site-start there that is not
#   the unit's stops the install before anything is put in place, unless
#   PROFILE_STARTUP_REPLACE_SITE_START (REPLACE_SITE_START for make
#   install) says to replace it.  It is then kept beside the unit's, as
#   site-start.el.before-profile-startup (a link as that link), the unit's
#   site-start loads it after the unit at every start, and the uninstall
#   puts it back.  The unit's own site-start, of this version or an
#   earlier one, is replaced without a word.
# - A file that an earlier install put in place and this one does not (a
#   library an older version had) goes once the new files are in place,
#   if it is still as that install left it.
#
# Set by the install rules: PROFILE_STARTUP_PLAN, PROFILE_STARTUP_RELEASED,
# PROFILE_STARTUP_STRIP and PROFILE_STARTUP_EMACS.

cmake_minimum_required(VERSION 3.21)
include(${CMAKE_CURRENT_LIST_DIR}/paths.cmake)

get_filename_component(prefix "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
get_filename_component(given "$ENV{DESTDIR}${prefix}" ABSOLUTE)
set(root "${given}")
set(site share/emacs/site-lisp)
set(doc share/doc/profile-startup)

# What this install has journaled: its files ("SUM NAME"), the temporary
# copies in the making, the directories it made, the site-starts it kept;
# the names it has renamed into place.
set(journaled FALSE)
set(installed "")
set(temps "")
set(made "")
set(kept "")
set(replaced "")
set(removed "")

# Stops the install, with the reason (ARGN, joined) and what it left.
function(profile_startup_stop)
  string(JOIN "" why ${ARGN})
  if(journaled)
    # Its temporary copies go; what it put in place stays, journaled.
    foreach(name IN LISTS temps)
      profile_startup_regular_file("${root}" "${name}" regular)
      if(regular)
        file(REMOVE "${root}/${name}")
      endif()
    endforeach()
    set(temps "")
    profile_startup_write_journal(FALSE)
    set(left "What it put in place is listed in ${root}/${PROFILE_STARTUP_MANIFEST}, "
      "from which `make uninstall' takes it back; installing again puts the rest in place.")
  else()
    set(left "Nothing was put in place.")
  endif()
  string(JOIN "" left ${left})
  message(FATAL_ERROR "profile-startup: the install into ${root} stopped: ${why}  ${left}")
endfunction()

# The journal, by a rename: this install's lines, an earlier one's that
# still held when it began (but for the names renamed into place since),
# and, with COMPLETE, the line that says the install is whole.
macro(profile_startup_write_journal complete)
  set(lines "")
  foreach(entry IN LISTS installed)
    string(APPEND lines "file ${entry}\n")
  endforeach()
  foreach(entry IN LISTS earlier_holding)
    profile_startup_file_entry("${entry}" sum name)
    if(NOT name IN_LIST replaced AND NOT name IN_LIST removed AND
       NOT "${entry}" IN_LIST installed)
      string(APPEND lines "file ${entry}\n")
    endif()
  endforeach()
  foreach(name IN LISTS temps)
    string(APPEND lines "temp ${name}\n")
  endforeach()
  set(all_dirs ${earlier_dirs} ${made})
  list(REMOVE_DUPLICATES all_dirs)
  foreach(dir IN LISTS all_dirs)
    string(APPEND lines "dir ${dir}\n")
  endforeach()
  set(all_kept ${earlier_kept} ${kept})
  list(REMOVE_DUPLICATES all_kept)
  foreach(name IN LISTS all_kept)
    if(EXISTS "${root}/${name}${PROFILE_STARTUP_KEPT_SUFFIX}" OR
       IS_SYMLINK "${root}/${name}${PROFILE_STARTUP_KEPT_SUFFIX}")
      string(APPEND lines "kept ${name}\n")
    endif()
  endforeach()
  if(${complete})
    string(APPEND lines "complete\n")
  endif()
  profile_startup_unlinked("${root}" "${doc}" doc_unlinked)
  if(doc_unlinked AND IS_DIRECTORY "${root}/${doc}")
    # The directory is trusted: no one else can put a link at this name.
    file(REMOVE "${root}/${PROFILE_STARTUP_MANIFEST_NEW}")
    file(WRITE "${root}/${PROFILE_STARTUP_MANIFEST_NEW}" "${lines}")
    file(RENAME "${root}/${PROFILE_STARTUP_MANIFEST_NEW}" "${root}/${PROFILE_STARTUP_MANIFEST}"
      RESULT renamed)
    if(NOT renamed STREQUAL "0")
      file(REMOVE "${root}/${PROFILE_STARTUP_MANIFEST_NEW}")
    endif()
  endif()
endmacro()

# Makes the directory DIR of the prefix ("." for the prefix itself), which
# is not there, readable by all and writable by its owner alone, whatever
# the umask; and checks that it is the install's.
function(profile_startup_make_directory dir)
  if(dir STREQUAL ".")
    set(path "${root}")
  else()
    set(path "${root}/${dir}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E make_directory "${path}" RESULT_VARIABLE failed)
  if(failed OR NOT IS_DIRECTORY "${path}" OR IS_SYMLINK "${path}")
    profile_startup_stop("cannot make the directory ${path}.")
  endif()
  file(CHMOD "${path}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
    GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  profile_startup_check_trust("${path}" "${path}" why)
  if(why)
    profile_startup_stop("${why}")
  endif()
endfunction()

# Whether the file at PATH is the unit's site-start (see paths.cmake), or
# one that the prefix's journal lists as it is now.
function(profile_startup_units_site_start path out)
  profile_startup_marked_site_start("${path}" "${PROFILE_STARTUP_RELEASED}" marked)
  file(SHA256 "${path}" sum)
  file(RELATIVE_PATH name "${root}" "${path}")
  if(marked OR "${sum} ${name}" IN_LIST earlier_files)
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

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

# Before anything is put in place: the build made every file; the prefix,
# its directories and the way to them are trusted; they are directories,
# reached through no link; and no site-start is in the way.
foreach(entry IN LISTS plan)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 source)
  if(NOT EXISTS "${source}")
    profile_startup_stop("${source} is not there: build first (make, or cmake --build).")
  endif()
endforeach()

set(places "${given}")
foreach(dir IN LISTS dirs)
  list(APPEND places "${given}/${dir}")
endforeach()
profile_startup_true_name("${given}" "${places}" true why)
if(why)
  profile_startup_stop("${why}")
endif()
if(NOT true STREQUAL given)
  message(STATUS "profile-startup: ${given} is ${true}; installing into ${true}")
  set(root "${true}")
endif()

profile_startup_read_manifest("${root}" earlier_files earlier_dirs earlier_kept earlier_temps
  earlier_complete)
# What an earlier install put in place, as it still is.
set(earlier_holding "")
foreach(entry IN LISTS earlier_files)
  profile_startup_file_entry("${entry}" sum name)
  profile_startup_regular_file("${root}" "${name}" regular)
  if(regular)
    file(SHA256 "${root}/${name}" now)
    if(now STREQUAL sum)
      list(APPEND earlier_holding "${entry}")
    endif()
  endif()
endforeach()

foreach(entry IN LISTS plan)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 source)
  list(GET fields 1 dir)
  get_filename_component(file "${source}" NAME)
  if(IS_DIRECTORY "${root}/${dir}/${file}" AND NOT IS_SYMLINK "${root}/${dir}/${file}")
    profile_startup_stop("${root}/${dir}/${file} is a directory, where a file of the unit goes.  "
      "Move it, then install again.")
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
      "which the install does not follow.  Remove the link, or install elsewhere: "
      "make install PREFIX=DIR.")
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
          "replace it, keeping it as ${path}${PROFILE_STARTUP_KEPT_SUFFIX}, which the unit's "
          "site-start then loads after the unit and make uninstall puts back: "
          "make install REPLACE_SITE_START=yes (or "
          "PROFILE_STARTUP_REPLACE_SITE_START=yes cmake --install ...).")
      elseif(EXISTS "${path}${PROFILE_STARTUP_KEPT_SUFFIX}" OR
             IS_SYMLINK "${path}${PROFILE_STARTUP_KEPT_SUFFIX}")
        profile_startup_stop("${path} is not the unit's site-start, and "
          "${path}${PROFILE_STARTUP_KEPT_SUFFIX}, where it would be kept, is taken.  Move one of "
          "them, then install again.")
      endif()
      list(APPEND foreign "${file}")
    endif()
  endif()
endforeach()

# An earlier install's temporary copies, left by a kill: its own, by the
# journal.
foreach(name IN LISTS earlier_temps)
  profile_startup_regular_file("${root}" "${name}" regular)
  if(regular)
    file(REMOVE "${root}/${name}")
  endif()
endforeach()

# The work, each step named in the journal before it is done: the
# directories, parents first (the journal's own before the first
# journal); the temporary copies; then every file of the install, with
# its checksum, before the first of them is renamed into place.
set(first "")
set(last "")
foreach(entry IN LISTS plan)
  if(entry MATCHES "/site-start\\.elc?\\|")
    list(APPEND last "${entry}")
  else()
    list(APPEND first "${entry}")
  endif()
endforeach()
set(work "")
foreach(entry IN LISTS first last)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 source)
  list(GET fields 1 dir)
  list(GET fields 2 kind)
  get_filename_component(file "${source}" NAME)
  string(RANDOM LENGTH 12 tag)
  # SOURCE|DIR|KIND|FILE|TEMPORARY, TEMPORARY relative to the prefix.
  list(APPEND work "${source}|${dir}|${kind}|${file}|${dir}/.${file}.${tag}")
  list(APPEND temps "${dir}/.${file}.${tag}")
endforeach()

set(journal_dirs "")
foreach(dir IN LISTS to_make)
  if(dir STREQUAL "." OR dir STREQUAL "share" OR dir STREQUAL "share/doc" OR dir STREQUAL doc)
    profile_startup_make_directory("${dir}")
  else()
    list(APPEND journal_dirs "${dir}")
  endif()
endforeach()
set(made ${to_make})
set(journaled TRUE)
profile_startup_write_journal(FALSE)
foreach(dir IN LISTS journal_dirs)
  profile_startup_make_directory("${dir}")
endforeach()

foreach(item IN LISTS work)
  string(REPLACE "|" ";" fields "${item}")
  list(GET fields 0 source)
  list(GET fields 1 dir)
  list(GET fields 2 kind)
  list(GET fields 3 file)
  list(GET fields 4 temporary)
  profile_startup_unlinked("${root}" "${dir}" unlinked)
  if(NOT unlinked OR NOT IS_DIRECTORY "${root}/${dir}")
    profile_startup_stop("${root}/${dir} is no longer a directory of the prefix.")
  endif()
  file(COPY_FILE "${source}" "${root}/${temporary}" RESULT copied)
  if(NOT copied STREQUAL "0")
    profile_startup_stop("cannot write ${root}/${dir}: ${copied}.")
  endif()
  if(kind STREQUAL "module" AND CMAKE_INSTALL_DO_STRIP AND PROFILE_STARTUP_STRIP)
    execute_process(COMMAND ${PROFILE_STARTUP_STRIP} "${root}/${temporary}" RESULT_VARIABLE failed)
    if(failed)
      profile_startup_stop("cannot strip ${root}/${temporary}.")
    endif()
  endif()
  if(kind STREQUAL "data")
    file(CHMOD "${root}/${temporary}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  else()
    file(CHMOD "${root}/${temporary}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
      GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endif()
  file(SHA256 "${root}/${temporary}" sum)
  list(APPEND installed "${sum} ${dir}/${file}")
  if(dir STREQUAL site AND file IN_LIST foreign)
    list(APPEND kept "${dir}/${file}")
  endif()
endforeach()
profile_startup_write_journal(FALSE)

# Each file by a rename; site-start last.
foreach(item IN LISTS work)
  string(REPLACE "|" ";" fields "${item}")
  list(GET fields 1 dir)
  list(GET fields 3 file)
  list(GET fields 4 temporary)
  set(name "${dir}/${file}")
  set(path "${root}/${name}")
  message(STATUS "Installing: ${path}")
  if(name IN_LIST kept)
    file(RENAME "${path}" "${path}${PROFILE_STARTUP_KEPT_SUFFIX}" RESULT moved)
    if(NOT moved STREQUAL "0")
      profile_startup_stop("cannot keep ${path} as ${path}${PROFILE_STARTUP_KEPT_SUFFIX}: ${moved}.")
    endif()
    message(STATUS "Kept: ${path}, which is not the unit's, as "
      "${path}${PROFILE_STARTUP_KEPT_SUFFIX}; the unit's site-start loads it after the unit at "
      "every start, and make uninstall puts it back")
  endif()
  file(RENAME "${root}/${temporary}" "${path}" RESULT renamed)
  if(NOT renamed STREQUAL "0")
    profile_startup_stop("cannot put ${path} in place: ${renamed}.")
  endif()
  list(REMOVE_ITEM temps "${temporary}")
  list(APPEND replaced "${name}")
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${path}")
endforeach()

# What an earlier install put in place and this one does not, as that
# install left it: removed before the journal stops listing it, so that a
# kill in between leaves a name the uninstall finds gone, not a file that
# no journal lists.
set(removed "")
foreach(entry IN LISTS earlier_holding)
  profile_startup_file_entry("${entry}" sum name)
  if(NOT name IN_LIST replaced)
    get_filename_component(dir "${name}" DIRECTORY)
    profile_startup_unlinked("${root}" "${dir}" unlinked)
    profile_startup_regular_file("${root}" "${name}" regular)
    if(unlinked AND regular)
      file(SHA256 "${root}/${name}" now)
      if(now STREQUAL sum)
        file(REMOVE "${root}/${name}")
        message(STATUS "Removed: ${root}/${name}, which an earlier install put in place "
          "and this one does not")
        list(APPEND removed "${name}")
      endif()
    endif()
  endif()
endforeach()

profile_startup_write_journal(TRUE)

# Whether this machine's editor loads the unit from here: it does when the
# site directory is on its load path.  A staged install is a package's,
# which goes elsewhere.
if("$ENV{DESTDIR}" STREQUAL "" AND PROFILE_STARTUP_EMACS)
  profile_startup_load_hint("${PROFILE_STARTUP_EMACS}" "${root}/${site}" hint)
  if(hint)
    message(STATUS "${hint}")
  endif()
endif()
