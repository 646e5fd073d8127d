// Copyright (C) 2026 The profile-startup developers
//
// This file is part of profile-startup, free software under the GNU
// General Public License, version 3 or later; see COPYING.

// The unit's own names: its function, the variable that asks for its late
// load, the packages whose variables it extends, and where a profile keeps
// what the unit looks for.  The last two, with the environment's names,
// are the facts that lisp/profile-startup-facts.el holds for every side.
#pragma once

#include <string_view>

#include "host/host.hpp"
#include "startup/facts.hpp"

namespace startup::name {

using host::Name;

inline constexpr Name vok_profile_paths{"vok--profile-paths"};
inline constexpr Name vok_late_load{"vok-late-load"};
inline constexpr Name vok_autoloads{"vok-autoloads"};
inline constexpr Name vok_listings{"vok-listings"};
inline constexpr Name vok_refresh{"vok-refresh"};
inline constexpr Name woman{facts::package::woman};
inline constexpr Name woman_manpath{facts::package::woman_manpath};
inline constexpr Name tramp{facts::package::tramp};
inline constexpr Name tramp_remote_path{facts::package::tramp_remote_path};

}  // namespace startup::name

namespace startup {

// Relative to a profile's root.
namespace layout = facts::layout;

}  // namespace startup
