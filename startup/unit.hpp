// Copyright (C) 2026 The profile-startup developers
//
// This file is part of profile-startup, free software under the GNU
// General Public License, version 3 or later; see COPYING.

// The unit: its load entries, the functions it makes known, the stages of
// the start-up sequence.  Each group of stages lives in a file of its own,
// named after what it does, and touches only the host variables and
// environment variables named there.
#pragma once

#include <optional>
#include <string_view>

#include "host/host.hpp"
#include "names.hpp"

namespace startup {

using host::Args;
using host::Env;

// The function objects of the unit: the four anonymous functions, made
// known in this order before `vok--profile-paths'.  They are made once per
// process, by the first load, and every later load makes the same objects
// known again.  So the host, which keeps one of `equal' bodies waiting for
// a package, keeps one body per package however often the unit loads; and
// since these global references are never freed, a body or stage that
// holds one keeps a live object whatever loads, in advice or in another
// thread, in the middle of its host calls.
struct Functions {
  emacs_value native_code_directory;
  emacs_value manual_page_directory;
  emacs_value manual_page_body;
  emacs_value remote_path_body;
  emacs_value profile_paths;
};

// The unit's function objects, made on the first call in this process.
const Functions& functions(const Env& env);

// The rule for every directory that the unit puts on a list or in
// `invocation-directory' (local_directory.cpp).  What the text of a name
// shows: it does not count, it counts if no file-name handler takes it,
// or only `substitute-in-file-name' can say.
enum class Proof { not_local, local, substitute };
// Of a whole name, in directory form, and of one component of it.
Proof prove(const Env& env, std::string_view name, bool raw);
Proof prove_component(const Env& env, std::string_view component, bool raw);
// Whether DIR, the host's string of a name that PROOF has proved as far
// as its text can show, counts: asks the host what only it knows.
bool confirmed(const Env& env, emacs_value dir, Proof proof, bool raw);
// Whether DIR, a host string in directory form, counts (given its TEXT).
bool local_directory(const Env& env, emacs_value dir);
bool local_directory(const Env& env, emacs_value dir, const host::Text& text);
// Whether NAME names a program in a directory: not empty, not "." or "..",
// no slash, no "~" first, no control character.
bool program_name(const Env& env, emacs_value name);

// The profile list: `vok--profile-paths' and its documentation; a root as
// every stage reads it (once, as stage 1 reads it: expanded as the host
// expands it, its trailing slashes dropped), or none for a root that is
// not absolute; whether a directory that the unit builds from a root, the
// root as read followed by "/SUFFIX", counts; and the roots of a profile
// list, as read, whose directory does, most specific first.
emacs_value profile_paths(const Env& env, Args args);
extern const char profile_paths_doc[];
struct RootReading {
  emacs_value value;  // the host's string
  host::Text text;    // its text
};
std::optional<RootReading> read_root(const Env& env, emacs_value root);
bool root_directory_counts(const Env& env, const RootReading& root, std::string_view suffix);
emacs_value roots_whose_directory_counts(const Env& env, emacs_value profiles,
                                         std::string_view suffix);

// Search paths from the profiles: stages 1 and 6, and the function that
// stage 6 hands to the host.
emacs_value native_code_directory(const Env& env, Args args);
void profile_library_paths(const Env& env);      // stage 1
void refresh_library_paths(const Env& env);      // stage 1's walk again, published by Lisp
void profile_native_code_paths(const Env& env);  // stage 6
emacs_value profile_native_code_directories(const Env& env);

// The launcher's hand-off: stages 2 to 5.
void library_path_handoff(const Env& env);          // stage 2
void native_path_handoff(const Env& env);           // stage 3
void invocation_directory_restore(const Env& env);  // stage 4
void invocation_name_restore(const Env& env);       // stage 5

// Deferred package settings: stage 7 and the two bodies it hands over.
emacs_value manual_page_directory(const Env& env, Args args);
emacs_value manual_page_body(const Env& env, Args args);
emacs_value remote_path_body(const Env& env, Args args);
void deferred_package_settings(const Env& env);  // stage 7

// The host's source directory: stage 8.
void host_source_directory(const Env& env);  // stage 8

// The start-up sequence of this build's revision.
void run_startup_sequence(const Env& env);

// Whether the code that loads the unit binds VARIABLE non-nil around the
// load (void counts as nil): how it asks for the late load, the refresh,
// and what the walk finds of the packages.  The unit defines none of them.
bool requested(const Env& env, const host::Name& variable);

// The load entries.
void top_level_run(const Env& env);
void late_top_level_run(const Env& env);
void refresh_run(const Env& env);

}  // namespace startup
