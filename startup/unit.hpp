// Copyright (C) 2026 The profile-startup developers
//
// This file is part of profile-startup, free software under the GNU
// General Public License, version 3 or later; see COPYING.

// The unit: its load entries, the functions it makes known, the stages of
// the start-up sequence.  Each group of stages lives in a file of its own,
// named after what it does, and touches only the host variables and
// environment variables named there.
#pragma once

#include "host/host.hpp"

namespace startup {

using host::Args;
using host::Env;

// The function objects of the unit: the four anonymous functions, made
// known in this order before `vok--profile-paths', and stage 1's walk.
// They are made once per process, by the first load, and every later load
// makes the same objects known again.  So the host, which keeps one of
// `equal' bodies waiting for a package, keeps one body per package however
// often the unit loads; and since these global references are never
// freed, a body or stage that holds one keeps a live object whatever
// loads, in advice or in another thread, in the middle of its host calls.
struct Functions {
  emacs_value native_code_directory;
  emacs_value manual_page_directory;
  emacs_value manual_page_body;
  emacs_value remote_path_body;
  emacs_value profile_paths;
  emacs_value library_tree_walk;
};

// The unit's function objects, made on the first call in this process.
const Functions& functions(const Env& env);

// The rule for every directory that the unit puts on a list or in
// `invocation-directory': DIR, in directory form, names an absolute, local
// directory as the host will take it later (local_directory.cpp).
bool local_directory(const Env& env, emacs_value dir);

// The profile list: `vok--profile-paths' and its documentation; whether a
// root counts for the lists that the unit writes (the directories built
// from it pass the rule), and the roots that count, most specific first.
emacs_value profile_paths(const Env& env, Args args);
extern const char profile_paths_doc[];
bool local_root(const Env& env, emacs_value root);
emacs_value local_roots(const Env& env, emacs_value profiles);

// What one run of the start-up sequence knows of itself beyond the host's
// state and the environment: the profile list that stage 1 was given and
// the roots of it that count, most specific first, so that stage 6, given
// the same list, tests no root again.
struct Run {
  emacs_value profiles = nullptr;
  emacs_value local_roots = nullptr;
};

// Search paths from the profiles: stages 1 and 6, and the functions that
// they hand to the host.
emacs_value native_code_directory(const Env& env, Args args);
emacs_value library_tree_walk(const Env& env, Args args);
void profile_library_paths(const Env& env, Run& run);      // stage 1
void profile_native_code_paths(const Env& env, Run& run);  // stage 6

// The launcher's hand-off: stages 2 to 5.
void library_path_handoff(const Env& env, Run& run);          // stage 2
void native_path_handoff(const Env& env, Run& run);           // stage 3
void invocation_directory_restore(const Env& env, Run& run);  // stage 4
void invocation_name_restore(const Env& env, Run& run);       // stage 5

// Deferred package settings: stage 7 and the two bodies it hands over.
emacs_value manual_page_directory(const Env& env, Args args);
emacs_value manual_page_body(const Env& env, Args args);
emacs_value remote_path_body(const Env& env, Args args);
void deferred_package_settings(const Env& env, Run& run);  // stage 7

// The host's source directory: stage 8.
void host_source_directory(const Env& env, Run& run);  // stage 8

// The start-up sequence of this build's revision, each stage given the
// run.  A stage that hands one of the unit's functions to the host takes
// it from functions().
void run_startup_sequence(const Env& env);

// The load entries.
void top_level_run(const Env& env);
void late_top_level_run(const Env& env);

}  // namespace startup
