// Copyright (C) 2026 The profile-startup developers
//
// This file is part of profile-startup, free software under the GNU
// General Public License, version 3 or later; see COPYING.

// The profile list: the roots of VOK_PROFILES, most specific first, and
// which of them the stages and bodies put on the host's lists.
#include "unit.hpp"

namespace startup {

using host::Sym;

const char profile_paths_doc[] =
    "Return a list of all paths in VOK_PROFILES.\n"
    "The list is ordered from more-specific (the user profile) to the\n"
    "least specific (the system profile)";

// VOK_PROFILES lists the roots least specific first, separated by
// whitespace.  The host splits it (no empty pieces) and reverses it; every
// call reads the variable again and returns a new list of new strings.
emacs_value profile_paths(const Env& env, Args) {
  emacs_value value = env.call(Sym::getenv, {env.string("VOK_PROFILES")});
  if (env.is_nil(value)) value = env.string("");
  return env.call(Sym::reverse, {env.call(Sym::split_string, {value})});
}

// The host later resolves every entry of its lists again: a relative one
// against whatever directory is current then (a visited directory can
// plant code that the next `require' runs), and a name that a file-name
// handler takes through that handler, at every load of compiled code (a
// remote one connects, or hangs the editor on an unreachable host).  So a
// root counts only if its name is absolute and no handler takes it, as
// written or once its "." and ".." are resolved.  The directories built
// from it begin with the root and a slash, and so does the name tested.
// Nothing here runs a handler: `find-file-name-handler' only matches names,
// and the name is expanded with the handlers out of play.
bool local_absolute_root(const Env& env, emacs_value root) {
#ifdef PROFILE_STARTUP_BENCH_NO_ROOT_TEST
  // The benchmarks' build that measures what the test costs.
  return (void)env, (void)root, true;
#endif
  if (env.is_nil(env.call(Sym::file_name_absolute_p, {root}))) return false;
  auto handled = [&env](emacs_value name) {
    return !env.is_nil(env.call(Sym::find_file_name_handler, {name, env[Sym::file_remote_p]}));
  };
  emacs_value dir = env.call(Sym::concat, {root, env.string("/")});
  if (handled(dir)) return false;
  return !handled(env.let(Env::Binding::file_name_handler_alist, env.nil(),
                          env[Sym::expand_file_name], dir));
}

// The roots that count, in the profile list's order: a new list.
emacs_value local_absolute_roots(const Env& env) {
  emacs_value roots = env.call(Sym::reverse, {env.call(Sym::vok_profile_paths, {})});
  emacs_value kept = env.nil();
  for (; !env.is_nil(roots); roots = env.call(Sym::cdr, {roots})) {
    emacs_value root = env.call(Sym::car, {roots});
    if (local_absolute_root(env, root)) kept = env.call(Sym::cons, {root, kept});
  }
  return kept;
}

}  // namespace startup
