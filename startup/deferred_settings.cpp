// Copyright (C) 2026 The profile-startup developers
//
// This file is part of profile-startup, free software under the GNU
// General Public License, version 3 or later; see COPYING.

// Deferred package settings: stage 7 hands one body to the host for
// `woman' and one for `tramp'; the host runs each when its package loads,
// or at once if it has loaded already.
#include "host/symbols.hpp"
#include "unit.hpp"

namespace startup {

namespace sym = host::sym;

// The root followed by "/share/man/", nothing trimmed.
emacs_value manual_page_directory(const Env& env, Args args) {
  return env.call(sym::concat, {args[0], env.string("/"), env.string(layout::manual)});
}

// Puts each profile's manual-page directory, most specific first, in front
// of `woman-manpath'.  The profile list is asked for by name when the body
// runs, so it reflects VOK_PROFILES as it stands then; only the roots
// whose directory counts go on the list.
emacs_value manual_page_body(const Env& env, Args) {
  emacs_value roots =
      roots_whose_directory_counts(env, env.call(name::vok_profile_paths, {}), layout::manual);
  emacs_value added = env.call(sym::mapcar, {functions(env).manual_page_directory, roots});
  emacs_value manpath = env.call(sym::append, {added, env.value(name::woman_manpath)});
  env.set(name::woman_manpath, manpath);
  return manpath;
}

// Makes sure that the two system program directories are on
// `tramp-remote-path'; what is there already stays where it is.
emacs_value remote_path_body(const Env& env, Args) {
  for (std::string_view dir : facts::remote_path) {
    emacs_value path = env.value(name::tramp_remote_path);
    emacs_value entry = env.string(dir);
    if (env.is_nil(env.call(sym::member, {entry, path})))
      env.set(name::tramp_remote_path, env.call(sym::cons, {entry, path}));
  }
  return env.value(name::tramp_remote_path);
}

// Stage 7.
void deferred_package_settings(const Env& env) {
  const Functions& fns = functions(env);
  env.call(sym::eval_after_load, {env[name::woman], fns.manual_page_body});
  env.call(sym::eval_after_load, {env[name::tramp], fns.remote_path_body});
}

}  // namespace startup
