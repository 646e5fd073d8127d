// Copyright (C) 2026 The profile-startup developers
//
// This file is part of profile-startup, free software under the GNU
// General Public License, version 3 or later; see COPYING.

// The profile list: the roots of VOK_PROFILES, most specific first, and
// which of them the stages and bodies put on the host's lists.
#include <optional>
#include <string>
#include <vector>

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

std::optional<RootReading> read_root(const Env& env, emacs_value root) {
  host::Text text = env.text_of(root);
  // A root that the text shows to be absolute and plain, without a
  // trailing slash, is read as it is written.
  if (!text.raw && prove(env, text.bytes + "/", false) == Proof::local)
    return RootReading{root, std::move(text)};
  emacs_value read = env.call(sym::root_reading, {root});
  if (env.is_nil(read)) return std::nullopt;
  return RootReading{read, env.text_of(read)};
}

// The root, as it is read, followed by "/" and SUFFIX, by plain
// concatenation, as the stages and bodies build it, held to the rule.
bool root_directory_counts(const Env& env, const RootReading& root, std::string_view suffix) {
  std::string name = root.text.bytes;
  name.append("/").append(suffix);
  Proof proof = prove(env, name, root.text.raw);
  if (proof == Proof::not_local) return false;
  emacs_value dir = root.text.raw
                        ? env.call(sym::concat, {root.value, env.string("/"), env.string(suffix)})
                        : env.text(name);
  return confirmed(env, dir, proof, root.text.raw);
}

// The roots of PROFILES, a profile list, each as it is read, whose
// directory ROOT/SUFFIX counts, in its order: a new list.
emacs_value roots_whose_directory_counts(const Env& env, emacs_value profiles,
                                         std::string_view suffix) {
  emacs_value roots = env.call(sym::vconcat, {profiles});
  std::vector<emacs_value> kept;
  for (std::ptrdiff_t i = 0, n = env.size(roots); i < n; ++i) {
    std::optional<RootReading> root = read_root(env, env.at(roots, i));
    if (root && root_directory_counts(env, *root, suffix)) kept.push_back(root->value);
  }
  return env.call(sym::list, kept);
}

}  // namespace startup
