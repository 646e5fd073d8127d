# Copyright (C) 2026 The profile-startup developers
#
# This file is part of profile-startup, free software under the GNU
# General Public License, version 3 or later; see COPYING.
#
# What the install and the uninstall may touch, and how they name it: the
# names of install-manifest, each relative to the prefix, and the paths
# they stand for, inside the prefix, reached through no symbolic link.
# Nothing here globs: a prefix may hold any character.

# Where the manifest, the install's journal, lies in the prefix, and what
# it is called; and the name under which each new journal is written
# before it is renamed into place.
set(PROFILE_STARTUP_MANIFEST share/doc/profile-startup/install-manifest)
set(PROFILE_STARTUP_MANIFEST_NEW share/doc/profile-startup/install-manifest.new)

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

# The lines of the manifest at ROOT, as lists in the caller: FILES ("SUM
# NAME" each; a name may stand with more than one sum while an install
# replaces it), DIRS, KEPT and TEMPS (names), and COMPLETE, whether the
# install that wrote it finished.  A manifest that is not a regular file
# of the prefix, reached through no link, is none; a line whose name may
# not stand in it is passed over, and said.  Where an install was killed
# before it first put its journal in place, the one it was writing is the
# journal.
function(profile_startup_journal root out)
  set(${out} "" PARENT_SCOPE)
  foreach(name ${PROFILE_STARTUP_MANIFEST} ${PROFILE_STARTUP_MANIFEST_NEW})
    profile_startup_regular_file("${root}" "${name}" regular)
    if(regular)
      set(${out} "${name}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
endfunction()

function(profile_startup_read_manifest root files dirs kept temps complete)
  profile_startup_journal("${root}" M_JOURNAL)
  if(NOT M_JOURNAL)
    set(M_JOURNAL "${PROFILE_STARTUP_MANIFEST}")
  endif()
  set(f "")
  set(d "")
  set(k "")
  set(t "")
  set(c FALSE)
  profile_startup_regular_file("${root}" "${M_JOURNAL}" regular)
  if(regular)
    file(STRINGS "${root}/${M_JOURNAL}" lines)
    foreach(line IN LISTS lines)
      if(line STREQUAL "complete")
        set(c TRUE)
        continue()
      elseif(line MATCHES "^file ([0-9a-f]+) (.+)$")
        set(sum "${CMAKE_MATCH_1}")
        set(name "${CMAKE_MATCH_2}")
        set(kind f)
      elseif(line MATCHES "^(dir|kept|temp) (.+)$")
        set(kind "${CMAKE_MATCH_1}")
        set(name "${CMAKE_MATCH_2}")
      else()
        continue()
      endif()
      profile_startup_valid_name("${name}" valid)
      # "." is the prefix itself, which an install may have made.
      if(kind STREQUAL "dir" AND name STREQUAL ".")
        set(valid TRUE)
      endif()
      if(NOT valid)
        message(WARNING "profile-startup: ${root}/${M_JOURNAL} names ${name}, "
          "which is not a name inside the prefix: passed over")
      elseif(kind STREQUAL "f")
        list(APPEND f "${sum} ${name}")
      elseif(kind STREQUAL "dir")
        list(APPEND d "${name}")
      elseif(kind STREQUAL "kept")
        list(APPEND k "${name}")
      else()
        list(APPEND t "${name}")
      endif()
    endforeach()
  elseif(EXISTS "${root}/${M_JOURNAL}" OR IS_SYMLINK "${root}/${M_JOURNAL}")
    message(WARNING "profile-startup: ${root}/${M_JOURNAL} is not a file of the "
      "prefix (a symbolic link, or reached through one): not read")
  endif()
  set(${files} "${f}" PARENT_SCOPE)
  set(${dirs} "${d}" PARENT_SCOPE)
  set(${kept} "${k}" PARENT_SCOPE)
  set(${temps} "${t}" PARENT_SCOPE)
  set(${complete} "${c}" PARENT_SCOPE)
endfunction()

# Sets OUT to TRUE if the file at PATH is the unit's site-start: it
# carries the line made for that, in source and compiled alike, or it is
# one that a released version installed before site-start carried that
# line (the checksums in RELEASED).
function(profile_startup_marked_site_start path released out)
  file(STRINGS "${path}" marks
    REGEX "^\\(defconst profile-startup-site-start \"[0-9.]+\"\\)$" LIMIT_COUNT 1)
  file(SHA256 "${path}" sum)
  file(STRINGS "${released}" known REGEX "^${sum} ")
  if(marks OR known)
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# Sets OUT to what to say when EMACS, this machine's editor, does not
# search DIR, where the unit's site-start lies: the line for the
# environment, and the line for early-init.el, that make it; "" when it
# searches DIR, or cannot be asked.
function(profile_startup_load_hint emacs dir out)
  set(${out} "" PARENT_SCOPE)
  execute_process(COMMAND "${emacs}" -Q --batch --eval
    "(progn (princ (if (member (file-truename (car command-line-args-left)) (mapcar (lambda (d) (directory-file-name (file-truename d))) load-path)) \"searched\" \"not searched\")) (setq command-line-args-left nil))"
    "${dir}"
    OUTPUT_VARIABLE answer RESULT_VARIABLE failed ERROR_QUIET)
  if(failed OR NOT answer STREQUAL "not searched")
    return()
  endif()
  string(REPLACE "'" "'\\''" shell "${dir}")
  string(REPLACE "\\" "\\\\" lisp "${dir}")
  string(REPLACE "\"" "\\\"" lisp "${lisp}")
  set(${out} "profile-startup: this machine's editor (${emacs}) does not look in ${dir}, so it does not run the unit as it starts.  To have it run it, start the editor with this in its environment (the colon at the end keeps the editor's own directories):
    EMACSLOADPATH='${shell}':
or put this line in your early-init.el:
    (push \"${lisp}\" load-path)" PARENT_SCOPE)
endfunction()

# Whom the install and the uninstall trust: the directories on the way to
# each place they act in must be such that nobody but the user who runs
# them, or root, can change them; otherwise another user could change,
# between a check and the work, what the check saw.  A directory is
# trusted when it is owned by that user or by root, and can be written by
# no one else: not by others, and by its group only where that group may
# change the system anyway (root's group, and Debian's staff, which owns
# /usr/local on systems set up that way).  A sticky directory that others
# can write in (/tmp) counts on the way to a place, where nobody can
# remove or rename what another owns, but is never a place where a file
# of the unit goes.
set(PROFILE_STARTUP_TRUSTED_GROUPS root staff)

# Sets UID and NAME in the caller to the user who runs this.
function(profile_startup_user uid name)
  execute_process(COMMAND id -u OUTPUT_VARIABLE u OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND id -un OUTPUT_VARIABLE n OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(${uid} "${u}" PARENT_SCOPE)
  set(${name} "${n}" PARENT_SCOPE)
endfunction()

# Appends to the list OUT the directories from / down to DIR, a name that
# holds no link.
function(profile_startup_way dir out)
  set(way "${${out}}")
  set(path "")
  string(REPLACE "/" ";" components "${dir}")
  list(APPEND way "/")
  foreach(component IN LISTS components)
    if(NOT component STREQUAL "")
      string(APPEND path "/${component}")
      list(APPEND way "${path}")
    endif()
  endforeach()
  set(${out} "${way}" PARENT_SCOPE)
endfunction()

# Sets OUT to the first existing name among PATH and the directories that
# hold it, and REST to what follows it in PATH ("" for PATH itself).
function(profile_startup_existing path out rest)
  set(here "${path}")
  set(tail "")
  while(NOT (EXISTS "${here}" OR IS_SYMLINK "${here}") AND NOT here STREQUAL "/")
    get_filename_component(name "${here}" NAME)
    get_filename_component(here "${here}" DIRECTORY)
    if(tail STREQUAL "")
      set(tail "${name}")
    else()
      set(tail "${name}/${tail}")
    endif()
  endwhile()
  set(${out} "${here}" PARENT_SCOPE)
  set(${rest} "${tail}" PARENT_SCOPE)
endfunction()

# Checks DIRS, each a directory that holds no link; PLACES, those of them
# where the caller writes or removes.  Sets WHY in the caller to why one of
# them is not to be trusted, and how to go on; to "" if all are.
function(profile_startup_check_trust dirs places why)
  set(${why} "" PARENT_SCOPE)
  list(REMOVE_DUPLICATES dirs)
  if(NOT dirs)
    return()
  endif()
  profile_startup_user(me me_name)
  execute_process(COMMAND stat --printf "%u %g %f %U %G\\n" -- ${dirs}
    OUTPUT_VARIABLE out RESULT_VARIABLE failed ERROR_VARIABLE err)
  string(REGEX REPLACE "\n$" "" out "${out}")
  string(REPLACE "\n" ";" lines "${out}")
  list(LENGTH lines n)
  list(LENGTH dirs m)
  if(failed OR NOT n EQUAL m)
    # One of them has gone or cannot be looked at: each on its own, so
    # that a directory above it that is not to be trusted, whose owner may
    # be the one changing things below, is named as the reason.
    set(lines "")
    foreach(dir IN LISTS dirs)
      execute_process(COMMAND stat --printf "%u %g %f %U %G" -- "${dir}"
        OUTPUT_VARIABLE line RESULT_VARIABLE failed ERROR_VARIABLE err)
      if(failed)
        string(STRIP "${err}" err)
        set(line "(${err})")
      endif()
      list(APPEND lines "${line}")
    endforeach()
  endif()
  # Why a directory was not what a check can judge (gone, or changed into
  # something else while the checks ran): said only if no directory is
  # untrusted.
  set(changed "")
  foreach(dir IN LISTS dirs)
    list(POP_FRONT lines line)
    if(NOT line MATCHES "^([0-9]+) ([0-9]+) ([0-9a-f]+) ([^ ]*) (.*)$")
      if(changed STREQUAL "")
        set(changed "${dir} could not be looked at ${line}.")
      endif()
      continue()
    endif()
    set(uid "${CMAKE_MATCH_1}")
    set(gid "${CMAKE_MATCH_2}")
    math(EXPR mode "0x${CMAKE_MATCH_3}" OUTPUT_FORMAT DECIMAL)
    set(owner "${CMAKE_MATCH_4}")
    set(group "${CMAKE_MATCH_5}")
    math(EXPR type "${mode} & 61440")        # S_IFMT
    math(EXPR others "${mode} & 2")          # S_IWOTH
    math(EXPR members "${mode} & 16")        # S_IWGRP
    math(EXPR sticky "${mode} & 512")        # S_ISVTX
    # The permission bits in octal, as chmod takes them.
    set(bits "")
    foreach(shift 9 6 3 0)
      math(EXPR digit "(${mode} >> ${shift}) & 7")
      string(APPEND bits "${digit}")
    endforeach()
    set(place FALSE)
    if(dir IN_LIST places)
      set(place TRUE)
    endif()
    if(NOT type EQUAL 16384)                 # S_IFDIR
      if(changed STREQUAL "")
        set(changed "${dir} is no longer a directory: something changed it while the checks ran.")
      endif()
      continue()
    endif()
    if(NOT uid STREQUAL me AND NOT uid STREQUAL "0")
      set(${why} "${dir} is owned by ${owner} (uid ${uid}), who is neither you (${me_name}, uid ${me}) nor root: its owner could change it between the checks and the work, and make them act elsewhere.  Run this as ${owner}, who owns it, or choose a directory that you or root own (PREFIX=DIR)."
        PARENT_SCOPE)
      return()
    endif()
    if(others AND (place OR NOT sticky))
      if(place AND sticky)
        set(${why} "${dir} is shared (mode ${bits}): anyone can put files in it, and a file of the unit goes into no such directory.  Choose a directory of your own below it (PREFIX=${dir}/NAME), which the install makes."
          PARENT_SCOPE)
      else()
        set(${why} "${dir} can be changed by any user (mode ${bits}): anyone could make the work act elsewhere.  Make it writable by its owner alone (chmod o-w ${dir}), or choose another directory (PREFIX=DIR)."
          PARENT_SCOPE)
      endif()
      return()
    endif()
    if(members AND NOT group IN_LIST PROFILE_STARTUP_TRUSTED_GROUPS AND (place OR NOT sticky))
      set(${why} "${dir} can be changed by the members of its group ${group} (mode ${bits}), who could make the work act elsewhere; only root's group and staff are trusted so.  Make it writable by its owner alone (chmod g-w ${dir}), or choose another directory (PREFIX=DIR)."
        PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${why} "${changed}" PARENT_SCOPE)
endfunction()

# Sets TRUE in the caller to the true name of PATH, an absolute name: the
# name that holds no link of the first existing name among PATH and its
# directories, followed by the rest of PATH.  Sets WHY to why PATH is not
# to be trusted on its way there, or "": each link on the way lies in a
# trusted directory, and so does every directory of the true name.  PLACES
# (names below the true name) are checked as places.
function(profile_startup_true_name path places true why)
  profile_startup_existing("${path}" existing rest)
  file(REAL_PATH "${existing}" real)
  if(NOT IS_DIRECTORY "${real}")
    set(${true} "" PARENT_SCOPE)
    set(${why} "${existing} is not a directory." PARENT_SCOPE)
    return()
  endif()
  set(dirs "")
  profile_startup_way("${real}" dirs)
  # The directories that hold a link on the way as given.
  set(given "")
  string(REPLACE "/" ";" components "${existing}")
  foreach(component IN LISTS components)
    if(NOT component STREQUAL "")
      set(holder "${given}")
      string(APPEND given "/${component}")
      if(IS_SYMLINK "${given}")
        if(holder STREQUAL "")
          set(holder "/")
        endif()
        file(REAL_PATH "${holder}" holder_real)
        profile_startup_way("${holder_real}" dirs)
      endif()
    endif()
  endforeach()
  if(rest STREQUAL "")
    set(name "${real}")
  elseif(real STREQUAL "/")
    set(name "/${rest}")
  else()
    set(name "${real}/${rest}")
  endif()
  set(place_dirs "")
  foreach(place IN LISTS places)
    if(IS_DIRECTORY "${place}" AND NOT IS_SYMLINK "${place}")
      list(APPEND dirs "${place}")
      list(APPEND place_dirs "${place}")
    endif()
  endforeach()
  profile_startup_check_trust("${dirs}" "${place_dirs}" reason)
  set(${true} "${name}" PARENT_SCOPE)
  set(${why} "${reason}" PARENT_SCOPE)
endfunction()
