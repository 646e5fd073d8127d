// Copyright (C) 2026 The profile-startup developers
//
// This file is part of profile-startup, free software under the GNU
// General Public License, version 3 or later; see COPYING.

// The start-up sequence: the stages in their fixed order, each to its end
// before the next.  The earlier revision lacks stages 4 and 5.
#include "unit.hpp"

#ifdef PROFILE_STARTUP_STAGE_TIMES
#include <chrono>
#endif

namespace startup {

namespace {

struct Stage {
  int number;
  const char* name;
  void (*run)(const Env&, Run&);
  bool in_earlier_revision;
};

constexpr Stage stages[] = {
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
constexpr bool earlier_revision = true;
#else
constexpr bool earlier_revision = false;
#endif

constexpr bool in_this_revision(const Stage& stage) {
  return stage.in_earlier_revision || !earlier_revision;
}

}  // namespace

#ifndef PROFILE_STARTUP_STAGE_TIMES

void run_startup_sequence(const Env& env) {
  Run run;
  for (const Stage& stage : stages)
    if (in_this_revision(stage)) stage.run(env, run);
}

#else

// Benchmark build only: the time of each stage, left after the load in
// the variable `vok-bench-stage-times' as a list of (NUMBER NAME
// . NANOSECONDS), in the order the stages ran.
void run_startup_sequence(const Env& env) {
  using host::Sym;
  emacs_value times = env.nil();
  Run run;
  for (const Stage& stage : stages) {
    if (!in_this_revision(stage)) continue;
    auto start = std::chrono::steady_clock::now();
    stage.run(env, run);
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                  std::chrono::steady_clock::now() - start)
                  .count();
    emacs_value entry = env.call(Sym::cons, {env.string(stage.name), env.integer(ns)});
    times = env.call(Sym::cons, {env.call(Sym::cons, {env.integer(stage.number), entry}), times});
  }
  env.call(Sym::set, {env.call(Sym::intern, {env.string("vok-bench-stage-times")}),
                      env.call(Sym::reverse, {times})});
}

#endif

}  // namespace startup
