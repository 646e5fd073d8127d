// The start-up sequence: the stages in their fixed order, each to its end
// before the next.  The earlier revision lacks stages 4 and 5.
#include "unit.hpp"

#ifdef PROFILE_STARTUP_STAGE_TIMES
#include <chrono>
#endif

namespace startup {

namespace {

using Stage = void (*)(const Env&, const Functions&);

constexpr Stage later_revision[] = {
    profile_library_paths,         // 1
    library_path_handoff,          // 2
    native_path_handoff,           // 3
    invocation_directory_restore,  // 4
    invocation_name_restore,       // 5
    profile_native_code_paths,     // 6
    deferred_package_settings,     // 7
    host_source_directory,         // 8
};

constexpr Stage earlier_revision[] = {
    profile_library_paths,      // 1
    library_path_handoff,       // 2
    native_path_handoff,        // 3
    profile_native_code_paths,  // 6
    deferred_package_settings,  // 7
    host_source_directory,      // 8
};

#ifdef PROFILE_STARTUP_EARLIER_REVISION
constexpr auto& sequence = earlier_revision;
#else
constexpr auto& sequence = later_revision;
#endif

}  // namespace

#ifndef PROFILE_STARTUP_STAGE_TIMES

void run_startup_sequence(const Env& env, const Functions& fns) {
  for (Stage stage : sequence) stage(env, fns);
}

#else

// Benchmark build only: each stage's time in nanoseconds, left after the
// load in the variable `vok-bench-stage-times' as a list.
void run_startup_sequence(const Env& env, const Functions& fns) {
  constexpr std::size_t n = sizeof sequence / sizeof sequence[0];
  long long times[n];
  for (std::size_t i = 0; i < n; ++i) {
    auto start = std::chrono::steady_clock::now();
    sequence[i](env, fns);
    times[i] = std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now() - start)
                   .count();
  }
  emacs_env* raw = env.raw();
  emacs_value list = host::sym.nil;
  for (std::size_t i = n; i-- > 0;)
    list = env.call(host::sym.cons, {raw->make_integer(raw, times[i]), list});
  env.set(raw->intern(raw, "vok-bench-stage-times"), list);
}

#endif

}  // namespace startup
