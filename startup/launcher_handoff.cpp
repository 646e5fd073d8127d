// Copyright (C) 2026 The profile-startup developers
//
// This file is part of profile-startup, free software under the GNU
// General Public License, version 3 or later; see COPYING.

// Launcher hand-off: the environment variables quillBundle_* that a
// launcher leaves for the unit.  Each is read once, applied, and cleared
// (removed, never left empty).
#include <string>

#include "host/symbols.hpp"
#include "unit.hpp"

namespace startup {

namespace sym = host::sym;

namespace {

emacs_value getenv(const Env& env, emacs_value name) { return env.call(sym::getenv, {name}); }
void clear(const Env& env, emacs_value name) { env.call(sym::setenv, {name}); }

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
  if (env.is_nil(value) || env.empty_string(entry)) return;
  emacs_value colon = env.string(":");
  emacs_value fields = env.call(sym::delete_, {entry, env.call(sym::split_string, {value, colon})});
  if (env.is_nil(fields)) {
    clear(env, path_name);
  } else {
    emacs_value joined = env.call(sym::mapconcat, {env[sym::identity], fields, colon});
    env.call(sym::setenv, {path_name, joined});
  }
}

// Stages 4 and 5: if the hand-off variable HANDOFF is set, assign its
// value to VARIABLE when it counts (ACCEPT), then clear HANDOFF.  The host
// starts its native-compilation workers as
// `invocation-directory'/`invocation-name': a value that does not count
// is cleared, and the host's own value stays.
template <class Accept>
void restore_from_handoff(const Env& env, const char* handoff, const host::Name& variable,
                          Accept accept) {
  emacs_value name = env.string(handoff);
  emacs_value value = getenv(env, name);
  if (env.is_nil(value)) return;
  emacs_value accepted = accept(value);
  if (accepted) env.set(variable, accepted);
  clear(env, name);
}

}  // namespace

void library_path_handoff(const Env& env) {
  path_handoff(env, facts::environment::handoff_load_path, facts::environment::load_path);
}

void native_path_handoff(const Env& env) {
  path_handoff(env, facts::environment::handoff_native_load_path,
               facts::environment::native_load_path);
}

// `invocation-directory' in directory form, as the host's
// `file-name-as-directory' writes it ("./" for the empty name), if that
// names an absolute, local directory: a relative one ("bin", as a
// launcher started as bin/launcher finds itself) would start the workers
// from whatever directory is current then.
void invocation_directory_restore(const Env& env) {
  restore_from_handoff(
      env, facts::environment::handoff_invocation_directory, sym::invocation_directory,
      [&env](emacs_value value) -> emacs_value {
        host::Text text = env.text_of(value);
        if (text.bytes.empty()) return nullptr;  // "./", which is relative
        if (text.bytes.back() == '/')
          return local_directory(env, value, text) ? value : nullptr;
        text.bytes.push_back('/');
        emacs_value dir = text.raw ? env.call(sym::concat, {value, env.string("/")})
                                   : env.text(text.bytes);
        return local_directory(env, dir, text) ? dir : nullptr;
      });
}

// `invocation-name' exactly as handed off, if it names a program in that
// directory: not empty, not "." or "..", and without a slash or a control
// character, as the host's own never has.
void invocation_name_restore(const Env& env) {
  restore_from_handoff(env, facts::environment::handoff_invocation_name, sym::invocation_name,
                       [&env](emacs_value value) -> emacs_value {
                         return program_name(env, value) ? value : nullptr;
                       });
}

}  // namespace startup
