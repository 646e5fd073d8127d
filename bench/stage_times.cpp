// Copyright (C) 2026 The profile-startup developers
//
// This file is part of profile-startup, free software under the GNU
// General Public License, version 3 or later; see COPYING.

// The start-up sequence of the unit, each stage timed: in place of
// startup/sequence.cpp, for `make bench'.  After the load the variable
// `vok-bench-stage-times' holds a list of (NUMBER NAME . NANOSECONDS), in
// the order the stages ran.
#include <chrono>

#include "host/symbols.hpp"
#include "startup/sequence.hpp"

namespace startup {

namespace sym = host::sym;

void run_startup_sequence(const Env& env) {
  emacs_value times = env.nil();
  for (const Stage& stage : stages) {
    if (!in_this_revision(stage)) continue;
    auto start = std::chrono::steady_clock::now();
    stage.run(env);
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                  std::chrono::steady_clock::now() - start)
                  .count();
    emacs_value entry = env.call(sym::cons, {env.string(stage.name), env.integer(ns)});
    times = env.call(sym::cons, {env.call(sym::cons, {env.integer(stage.number), entry}), times});
  }
  static constexpr host::Name result{"vok-bench-stage-times"};
  env.set(result, env.call(sym::reverse, {times}));
}

}  // namespace startup
