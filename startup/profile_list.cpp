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

// The directories built from a root begin with the root and a slash, and
// go on with fixed names that no handler of the host matches and that no
// substitution rewrites: the root followed by a slash stands for them.
bool local_root(const Env& env, emacs_value root) {
  return local_directory(env, env.call(Sym::concat, {root, env.string("/")}));
}

// The roots of PROFILES, a profile list, that count, in its order: a new
// list.
emacs_value local_roots(const Env& env, emacs_value profiles) {
  emacs_value roots = env.call(Sym::reverse, {profiles});
  emacs_value kept = env.nil();
  for (; !env.is_nil(roots); roots = env.call(Sym::cdr, {roots})) {
    emacs_value root = env.call(Sym::car, {roots});
    if (local_root(env, root)) kept = env.call(Sym::cons, {root, kept});
  }
  return kept;
}

}  // namespace startup
