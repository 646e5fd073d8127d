// Copyright (C) 2026 The profile-startup developers
//
// This file is part of profile-startup, free software under the GNU
// General Public License, version 3 or later; see COPYING.

// The host's own symbols that the unit names: the functions it calls and
// the variables it reads and assigns.  The unit's own names (its function,
// the packages it waits for and their variables) live beside the unit.
// Functions are always called through their symbol, never through a cached
// function object, so that advice and redefinition apply as in Lisp.
#pragma once

#include "host.hpp"

namespace host::sym {

// Constants and conditions.
inline constexpr Name nil{"nil"};
inline constexpr Name t{"t"};
inline constexpr Name error{"error"};
inline constexpr Name error_conditions{"error-conditions"};
inline constexpr Name file_error{"file-error"};
inline constexpr Name quit{"quit"};
inline constexpr Name string{"string"};
inline constexpr Name integer{"integer"};

// Lists and strings.
inline constexpr Name car{"car"};
inline constexpr Name cdr{"cdr"};
inline constexpr Name cons{"cons"};
inline constexpr Name list{"list"};
inline constexpr Name append{"append"};
inline constexpr Name nconc{"nconc"};
inline constexpr Name butlast{"butlast"};
inline constexpr Name length{"length"};
inline constexpr Name reverse{"reverse"};
inline constexpr Name vconcat{"vconcat"};
inline constexpr Name mapcar{"mapcar"};
inline constexpr Name member{"member"};
inline constexpr Name memq{"memq"};
inline constexpr Name equal{"equal"};
inline constexpr Name delete_{"delete"};
inline constexpr Name identity{"identity"};
inline constexpr Name concat{"concat"};
inline constexpr Name split_string{"split-string"};
inline constexpr Name mapconcat{"mapconcat"};
inline constexpr Name string_lessp{"string-lessp"};
inline constexpr Name string_match_p{"string-match-p"};

// The environment.
inline constexpr Name getenv{"getenv"};
inline constexpr Name setenv{"setenv"};

// File names.
inline constexpr Name expand_file_name{"expand-file-name"};
inline constexpr Name directory_file_name{"directory-file-name"};
inline constexpr Name file_name_as_directory{"file-name-as-directory"};
inline constexpr Name file_name_directory{"file-name-directory"};
inline constexpr Name substitute_in_file_name{"substitute-in-file-name"};
inline constexpr Name find_file_name_handler{"find-file-name-handler"};
inline constexpr Name file_remote_p{"file-remote-p"};
inline constexpr Name add_subdirs_to_load_path{"normal-top-level-add-subdirs-to-load-path"};

// Definitions, features, evaluation, functions.
inline constexpr Name defalias{"defalias"};
inline constexpr Name put{"put"};
inline constexpr Name get{"get"};
inline constexpr Name featurep{"featurep"};
inline constexpr Name eval_after_load{"eval-after-load"};
inline constexpr Name symbol_value{"symbol-value"};
inline constexpr Name symbol_function{"symbol-function"};
inline constexpr Name set{"set"};
inline constexpr Name boundp{"boundp"};
inline constexpr Name fboundp{"fboundp"};
inline constexpr Name eval{"eval"};
inline constexpr Name read_from_string{"read-from-string"};
inline constexpr Name function{"function"};
inline constexpr Name sequence{"sequence"};
inline constexpr Name function_type{"function-type"};
inline constexpr Name aref{"aref"};
inline constexpr Name byte_code_function_p{"byte-code-function-p"};
inline constexpr Name subr_native_elisp_p{"subr-native-elisp-p"};
inline constexpr Name subr_native_comp_unit{"subr-native-comp-unit"};
inline constexpr Name native_comp_unit_file{"native-comp-unit-file"};

// Variables.
inline constexpr Name quit_flag{"quit-flag"};
inline constexpr Name default_directory{"default-directory"};
inline constexpr Name file_name_handler_alist{"file-name-handler-alist"};
inline constexpr Name subdirs_inode_list{"normal-top-level-add-subdirs-inode-list"};
inline constexpr Name load_path{"load-path"};
inline constexpr Name native_comp_eln_load_path{"native-comp-eln-load-path"};
inline constexpr Name invocation_directory{"invocation-directory"};
inline constexpr Name invocation_name{"invocation-name"};
inline constexpr Name find_function_C_source_directory{"find-function-C-source-directory"};
inline constexpr Name load_file_name{"load-file-name"};
inline constexpr Name emacs_version{"emacs-version"};
inline constexpr Name emacs_major_version{"emacs-major-version"};
inline constexpr Name tramp_archive_suffixes{"tramp-archive-suffixes"};
inline constexpr Name tramp_archive_compression_suffixes{"tramp-archive-compression-suffixes"};

// The unit's own Lisp, for the few things that the module API cannot do
// (a `let', decoding a file name as the host does): the facts library's,
// compiled and carried in site-start; called by name, as any function.
inline constexpr Name raw_text{"profile-startup-facts--raw-text"};
inline constexpr Name decode_names{"profile-startup-facts--decode-names"};
inline constexpr Name host_scan{"profile-startup-facts--host-scan"};
inline constexpr Name file_name_bytes{"profile-startup-facts--file-name-bytes"};
inline constexpr Name without_handlers{"profile-startup-facts--without-handlers"};
inline constexpr Name root_reading{"profile-startup-facts-root-reading"};
inline constexpr Name publish{"profile-startup-facts--publish"};
inline constexpr Name require{"require"};
inline constexpr Name profile_startup_facts{"profile-startup-facts"};

// Features.
inline constexpr Name native_compile{"native-compile"};

}  // namespace host::sym
