// Copyright (C) 2026 The profile-startup developers
//
// This file is part of profile-startup, free software under the GNU
// General Public License, version 3 or later; see COPYING.

// The start-up sequence: the stages in their fixed order, each to its end
// before the next.  The earlier revision lacks stages 4 and 5.
#include "sequence.hpp"

namespace startup {

void run_startup_sequence(const Env& env) {
  for (const Stage& stage : stages)
    if (in_this_revision(stage)) stage.run(env);
}

}  // namespace startup
