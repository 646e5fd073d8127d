// Copyright (C) 2026 The profile-startup developers
//
// This file is part of profile-startup, free software under the GNU
// General Public License, version 3 or later; see COPYING.

// The unit's own names: its function, the variable that asks for its late
// load, the packages whose variables it extends, and where a profile keeps
// what the unit looks for.
#pragma once

#include <string_view>

#include "host/host.hpp"

namespace startup::name {

using host::Name;

inline constexpr Name vok_profile_paths{"vok--profile-paths"};
inline constexpr Name vok_late_load{"vok-late-load"};
inline constexpr Name woman{"woman"};
inline constexpr Name woman_manpath{"woman-manpath"};
inline constexpr Name tramp{"tramp"};
inline constexpr Name tramp_remote_path{"tramp-remote-path"};

}  // namespace startup::name

namespace startup::layout {

// Relative to a profile's root.
inline constexpr std::string_view library = "share/emacs/site-lisp/";
inline constexpr std::string_view native_code = "share/emacs/native-lisp/";
inline constexpr std::string_view manual = "share/man/";

}  // namespace startup::layout
