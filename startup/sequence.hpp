// Copyright (C) 2026 The profile-startup developers
//
// This file is part of profile-startup, free software under the GNU
// General Public License, version 3 or later; see COPYING.

// The stages of the start-up sequence, in their fixed order, and which
// revision runs each.  The benchmarks time them one by one from here.
#pragma once

#include "unit.hpp"

namespace startup {

struct Stage {
  int number;
  const char* name;
  void (*run)(const Env&);
  bool in_earlier_revision;
};

inline constexpr Stage stages[] = {
    {1, "profile library paths", profile_library_paths, true},
    {2, "library path hand-off", library_path_handoff, true},
    {3, "native path hand-off", native_path_handoff, true},
    {4, "invocation directory restore", invocation_directory_restore, false},
    {5, "invocation name restore", invocation_name_restore, false},
    {6, "profile native-code paths", profile_native_code_paths, true},
    {7, "deferred package settings", deferred_package_settings, true},
    {8, "host source directory", host_source_directory, true},
};

#ifdef PROFILE_STARTUP_EARLIER_REVISION
inline constexpr bool earlier_revision = true;
#else
inline constexpr bool earlier_revision = false;
#endif

constexpr bool in_this_revision(const Stage& stage) {
  return stage.in_earlier_revision || !earlier_revision;
}

}  // namespace startup
