// Copyright (C) 2026 The profile-startup developers
//
// This file is part of profile-startup, free software under the GNU
// General Public License, version 3 or later; see COPYING.

// A floor for the unit's first load: a module whose init makes host calls
// and nothing else, 300 calls of `identity', each on a string made for
// it, built the same way as the unit.  Its first load against the empty
// module's is what that many calls cost an editor that has made none yet.
#include <emacs-module.h>

extern "C" {
__attribute__((visibility("default"))) int plugin_is_GPL_compatible;
__attribute__((visibility("default"))) int emacs_module_init(emacs_runtime* runtime) {
  emacs_env* env = runtime->get_environment(runtime);
  emacs_value identity = env->intern(env, "identity");
  for (int i = 0; i < 300; ++i) {
    emacs_value s = env->make_string(env, "abc", 3);
    env->funcall(env, identity, 1, &s);
  }
  return 0;
}
}
