// The start-up sequence: the stages in their fixed order, each to its end
// before the next.  The earlier revision lacks stages 4 and 5.
#include "unit.hpp"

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

void run_startup_sequence(const Env& env, const Functions& fns) {
  for (Stage stage : sequence) stage(env, fns);
}

}  // namespace startup
