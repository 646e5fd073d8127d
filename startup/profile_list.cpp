// Copyright (C) 2026 The profile-startup developers
//
// This file is part of profile-startup, free software under the GNU
// General Public License, version 3 or later; see COPYING.

// The profile list: the roots of VOK_PROFILES, most specific first, and
// which of them the stages and bodies put on the host's lists.
#include <string>

#include "host/symbols.hpp"
#include "unit.hpp"

namespace startup {

namespace sym = host::sym;

const char profile_paths_doc[] =
    "Return a list of all paths in VOK_PROFILES.\n"
    "The list is ordered from more-specific (the user profile) to the\n"
    "least specific (the system profile)";

// VOK_PROFILES lists the roots least specific first, separated by
// whitespace.  The host splits it (no empty pieces) and reverses it; every
// call reads the variable again and returns a new list of new strings.
emacs_value profile_paths(const Env& env, Args) {
  emacs_value value = env.call(sym::getenv, {env.string(facts::environment::profiles)});
  if (env.is_nil(value)) value = env.string("");
  return env.call(sym::reverse, {env.call(sym::split_string, {value})});
}

// The root followed by "/" and SUFFIX, by plain concatenation, as the
// stages and bodies build it, held to the rule.  A root written with a
// trailing slash gives "//" there, which `woman' reads as a name of its
// own: such a directory does not count.
bool root_directory_counts(const Env& env, emacs_value root, std::string_view suffix) {
  host::Text text = env.text_of(root);
  std::string name = text.bytes;
  name.append("/").append(suffix);
  Proof proof = prove(env, name, text.raw);
  if (proof == Proof::not_local) return false;
  emacs_value dir = text.raw ? env.call(sym::concat, {root, env.string("/"), env.string(suffix)})
                             : env.text(name);
  return confirmed(env, dir, proof, text.raw);
}

// The roots of PROFILES, a profile list, whose directory ROOT/SUFFIX
// counts, in its order: a new list.
emacs_value roots_whose_directory_counts(const Env& env, emacs_value profiles,
                                         std::string_view suffix) {
  emacs_value roots = env.call(sym::vconcat, {profiles});
  std::vector<emacs_value> kept;
  for (std::ptrdiff_t i = 0, n = env.size(roots); i < n; ++i) {
    emacs_value root = env.at(roots, i);
    if (root_directory_counts(env, root, suffix)) kept.push_back(root);
  }
  return env.call(sym::list, kept);
}

}  // namespace startup
