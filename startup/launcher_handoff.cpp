// Copyright (C) 2026 The profile-startup developers
//
// This file is part of profile-startup, free software under the GNU
// General Public License, version 3 or later; see COPYING.

// Launcher hand-off: the environment variables quillBundle_* that a
// launcher leaves for the unit.  Each is read once, applied, and cleared
// (removed, never left empty).
#include "unit.hpp"

namespace startup {

using host::Sym;

namespace {

emacs_value getenv(const Env& env, emacs_value name) { return env.call(Sym::getenv, {name}); }
void clear(const Env& env, emacs_value name) { env.call(Sym::setenv, {name}); }
bool empty(const Env& env, emacs_value value) {
  return !env.is_nil(env.call(Sym::equal, {value, env.string("")}));
}

// Stages 2 and 3: take the launcher's entry HANDOFF out of the colon path
// in PATH.  Both values are read before anything changes; every field equal
// to a non-empty entry goes, the rest keep their order, empty fields
// included.
void path_handoff(const Env& env, const char* handoff, const char* path) {
  emacs_value handoff_name = env.string(handoff);
  emacs_value path_name = env.string(path);
  emacs_value entry = getenv(env, handoff_name);
  emacs_value value = getenv(env, path_name);
  if (env.is_nil(entry)) return;
  clear(env, handoff_name);
  // An empty entry names no directory, while an empty field of the colon
  // path stands for the host's own directories: removing the empty fields
  // would leave every editor started afterwards without them.
  if (env.is_nil(value) || empty(env, entry)) return;
  emacs_value colon = env.string(":");
  emacs_value fields = env.call(Sym::delete_, {entry, env.call(Sym::split_string, {value, colon})});
  if (env.is_nil(fields)) {
    clear(env, path_name);
  } else {
    emacs_value joined = env.call(Sym::mapconcat, {env[Sym::identity], fields, colon});
    env.call(Sym::setenv, {path_name, joined});
  }
}

// Stages 4 and 5: assign VARIABLE from the hand-off variable HANDOFF, if it
// is set (in directory form, for a DIRECTORY), then clear HANDOFF.  An
// empty value names no program: the host starts its native-compilation
// workers as `invocation-directory'/`invocation-name', and "./" or "" would
// leave it compiling nothing.  It is cleared, and the host's value stays.
void restore_from_handoff(const Env& env, const char* handoff, Sym variable, bool directory) {
  emacs_value name = env.string(handoff);
  emacs_value value = getenv(env, name);
  if (env.is_nil(value)) return;
  if (!empty(env, value))
    env.set(variable, directory ? env.call(Sym::file_name_as_directory, {value}) : value);
  clear(env, name);
}

}  // namespace

void library_path_handoff(const Env& env) {
  path_handoff(env, "quillBundle_siteLisp", "EMACSLOADPATH");
}

void native_path_handoff(const Env& env) {
  path_handoff(env, "quillBundle_siteLispNative", "EMACSNATIVELOADPATH");
}

// `invocation-directory' in directory form, as the host writes it.
void invocation_directory_restore(const Env& env) {
  restore_from_handoff(env, "quillBundle_invocationDirectory", Sym::invocation_directory, true);
}

// `invocation-name' exactly as handed off.
void invocation_name_restore(const Env& env) {
  restore_from_handoff(env, "quillBundle_invocationName", Sym::invocation_name, false);
}

}  // namespace startup
