// The unit: its load entries, the functions it makes known, the stages of
// the start-up sequence.  Each stage lives in the file named after it and
// touches only the host variables and environment variables named there.
#pragma once

#include "host/host.hpp"

namespace startup {

using host::Args;
using host::Env;

// The four anonymous functions, made known on every load in this order
// before `vok--profile-paths'.  The stages hand them to host operations.
struct Functions {
  emacs_value native_code_directory;  // search_paths.cpp
  emacs_value manual_page_directory;  // deferred_settings.cpp
  emacs_value manual_page_body;       // deferred_settings.cpp
  emacs_value remote_path_body;       // deferred_settings.cpp
};

// profile_list.cpp
emacs_value profile_paths(const Env& env, Args args);
extern const char profile_paths_doc[];

// search_paths.cpp
emacs_value native_code_directory(const Env& env, Args args);
void profile_library_paths(const Env& env, const Functions& fns);      // stage 1
void profile_native_code_paths(const Env& env, const Functions& fns);  // stage 6

// launcher_handoff.cpp
void library_path_handoff(const Env& env, const Functions& fns);          // stage 2
void native_path_handoff(const Env& env, const Functions& fns);           // stage 3
void invocation_directory_restore(const Env& env, const Functions& fns);  // stage 4
void invocation_name_restore(const Env& env, const Functions& fns);       // stage 5

// deferred_settings.cpp
emacs_value manual_page_directory(const Env& env, Args args);
emacs_value manual_page_body(const Env& env, Args args);
emacs_value remote_path_body(const Env& env, Args args);
void deferred_package_settings(const Env& env, const Functions& fns);  // stage 7

// source_directory.cpp
void host_source_directory(const Env& env, const Functions& fns);  // stage 8

// sequence.cpp: the start-up sequence of this build's revision.
void run_startup_sequence(const Env& env, const Functions& fns);

// entries.cpp
void top_level_run(const Env& env);
void late_top_level_run(const Env& env);

}  // namespace startup
