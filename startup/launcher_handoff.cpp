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

// Stages 4 and 5: if the hand-off variable HANDOFF is set, assign its
// value to VARIABLE when it counts (ACCEPT), then clear HANDOFF.  The host
// starts its native-compilation workers as
// `invocation-directory'/`invocation-name': a value that does not count
// is cleared, and the host's own value stays.
template <class Accept>
void restore_from_handoff(const Env& env, const char* handoff, Sym variable, Accept accept) {
  emacs_value name = env.string(handoff);
  emacs_value value = getenv(env, name);
  if (env.is_nil(value)) return;
  emacs_value accepted = accept(value);
  if (accepted) env.set(variable, accepted);
  clear(env, name);
}

}  // namespace

void library_path_handoff(const Env& env, Run&) {
  path_handoff(env, "quillBundle_siteLisp", "EMACSLOADPATH");
}

void native_path_handoff(const Env& env, Run&) {
  path_handoff(env, "quillBundle_siteLispNative", "EMACSNATIVELOADPATH");
}

// `invocation-directory' in directory form, as the host writes it, if that
// names an absolute, local directory: a relative one ("bin", as a
// launcher started as bin/launcher finds itself) would start the workers
// from whatever directory is current then; an empty one is "./".  The
// directory form is taken with the handlers out of play, before the rule
// has cleared the name.
void invocation_directory_restore(const Env& env, Run&) {
  restore_from_handoff(env, "quillBundle_invocationDirectory", Sym::invocation_directory,
                       [&env](emacs_value value) -> emacs_value {
                         emacs_value dir = env.without_handlers(env[Sym::file_name_as_directory],
                                                   value);
                         return local_directory(env, dir) ? dir : nullptr;
                       });
}

// `invocation-name' exactly as handed off, if it names a program in that
// directory: not empty, and without a slash, as the host's own never has.
void invocation_name_restore(const Env& env, Run&) {
  restore_from_handoff(env, "quillBundle_invocationName", Sym::invocation_name,
                       [&env](emacs_value value) -> emacs_value {
                         bool program = !env.is_nil(
                             env.call(Sym::string_match_p, {env.string("\\`[^/]+\\'"), value}));
                         return program ? value : nullptr;
                       });
}

}  // namespace startup
