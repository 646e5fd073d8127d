// Copyright (C) 2026 The profile-startup developers
//
// This file is part of profile-startup, free software under the GNU
// General Public License, version 3 or later; see COPYING.

// The floor for the benchmarks: a module that does nothing, built the
// same way as the unit.
#include <emacs-module.h>

extern "C" {
__attribute__((visibility("default"))) int plugin_is_GPL_compatible;
__attribute__((visibility("default"))) int emacs_module_init(emacs_runtime*) noexcept {
  return 0;
}
}
