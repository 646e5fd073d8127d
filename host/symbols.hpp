// Copyright (C) 2026 The profile-startup developers
//
// This file is part of profile-startup, free software under the GNU
// General Public License, version 3 or later; see COPYING.

// The symbols that the unit names: the host's functions it calls, the
// variables it reads and assigns, the features it asks for, and the
// unit's own names (its function, the variable that asks for the late
// load, the packages and their variables).  Those are here too, in one
// table, because the host layer finds and keeps every symbol the same way,
// whichever side names it: a symbol is interned when a call from the host
// first uses it and kept for the rest of that call (see Env::symbol).
// Functions are always called through their symbol, never through a
// cached function object, so that advice and redefinition apply as in
// Lisp.
#pragma once

// X(member, "lisp-name")
#define HOST_SYMBOLS(X)                                                     \
  /* constants */                                                           \
  X(nil, "nil")                                                             \
  /* lists */                                                               \
  X(car, "car")                                                             \
  X(cdr, "cdr")                                                             \
  X(cons, "cons")                                                           \
  X(list, "list")                                                           \
  X(append, "append")                                                       \
  X(reverse, "reverse")                                                     \
  X(mapcar, "mapcar")                                                       \
  X(member, "member")                                                       \
  X(equal, "equal")                                                         \
  X(delete_, "delete")                                                      \
  X(memq, "memq")                                                           \
  X(nthcdr, "nthcdr")                                                       \
  /* strings */                                                             \
  X(concat, "concat")                                                       \
  X(split_string, "split-string")                                           \
  X(mapconcat, "mapconcat")                                                 \
  X(identity, "identity")                                                   \
  X(string_match_p, "string-match-p")                                       \
  X(regexp_quote, "regexp-quote")                                           \
  X(string_prefix_p, "string-prefix-p")                                     \
  /* environment */                                                         \
  X(getenv, "getenv")                                                       \
  X(setenv, "setenv")                                                       \
  /* file names and files */                                                \
  X(expand_file_name, "expand-file-name")                                   \
  X(directory_file_name, "directory-file-name")                             \
  X(file_name_as_directory, "file-name-as-directory")                       \
  X(file_name_directory, "file-name-directory")                             \
  X(file_name_absolute_p, "file-name-absolute-p")                           \
  X(substitute_in_file_name, "substitute-in-file-name")                     \
  X(find_file_name_handler, "find-file-name-handler")                       \
  X(file_remote_p, "file-remote-p")                                         \
  X(file_accessible_directory_p, "file-accessible-directory-p")             \
  X(file_readable_p, "file-readable-p")                                     \
  X(file_directory_p, "file-directory-p")                                   \
  X(file_exists_p, "file-exists-p")                                         \
  X(file_attributes, "file-attributes")                                     \
  X(directory_files, "directory-files")                                     \
  X(add_subdirs_to_load_path, "normal-top-level-add-subdirs-to-load-path")  \
  X(add_to_load_path, "normal-top-level-add-to-load-path")                  \
  /* definitions, features, evaluation */                                   \
  X(defalias, "defalias")                                                   \
  X(put, "put")                                                             \
  X(get, "get")                                                             \
  X(featurep, "featurep")                                                   \
  X(eval_after_load, "eval-after-load")                                     \
  X(symbol_value, "symbol-value")                                           \
  X(set, "set")                                                             \
  X(boundp, "boundp")                                                       \
  X(vector, "vector")                                                       \
  X(make_byte_code, "make-byte-code")                                       \
  X(intern, "intern")                                                       \
  X(function_type, "function-type")                                         \
  X(function, "function")                                                   \
  X(sequence, "sequence")                                                   \
  X(error_conditions, "error-conditions")                                   \
  X(file_error, "file-error")                                               \
  /* variables */                                                           \
  X(default_directory, "default-directory")                                 \
  X(file_name_handler_alist, "file-name-handler-alist")                     \
  X(subdirs_inode_list, "normal-top-level-add-subdirs-inode-list")          \
  X(load_path, "load-path")                                                 \
  X(native_comp_eln_load_path, "native-comp-eln-load-path")                 \
  X(invocation_directory, "invocation-directory")                           \
  X(invocation_name, "invocation-name")                                     \
  X(woman_manpath, "woman-manpath")                                         \
  X(tramp_remote_path, "tramp-remote-path")                                 \
  X(find_function_C_source_directory, "find-function-C-source-directory")   \
  X(load_file_name, "load-file-name")                                       \
  X(emacs_version, "emacs-version")                                         \
  X(tramp_archive_suffixes, "tramp-archive-suffixes")                       \
  X(tramp_archive_compression_suffixes, "tramp-archive-compression-suffixes") \
  X(vok_late_load, "vok-late-load")                                         \
  /* features */                                                            \
  X(native_compile, "native-compile")                                       \
  X(woman, "woman")                                                         \
  X(tramp, "tramp")                                                         \
  /* the unit's own function */                                             \
  X(vok_profile_paths, "vok--profile-paths")

namespace host {

// Sym::car and so on, in the order of the table.
enum class Sym : unsigned {
#define HOST_SYMBOL_ENUM(member, name) member,
  HOST_SYMBOLS(HOST_SYMBOL_ENUM)
#undef HOST_SYMBOL_ENUM
  count
};

}  // namespace host
