// The profile list: the roots of VOK_PROFILES, most specific first.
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

}  // namespace startup
