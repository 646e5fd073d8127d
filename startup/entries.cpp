// The unit's load entries.  The host calls emacs_module_init on every load
// of the module; it runs the late entry when the loading code binds
// `vok-late-load' non-nil, the ordinary entry otherwise.
#include <cstddef>

#include "unit.hpp"

extern "C" {
__attribute__((visibility("default"))) int plugin_is_GPL_compatible;
__attribute__((visibility("default"))) int emacs_module_init(emacs_runtime* runtime) noexcept;
}

namespace startup {

using host::sym;

namespace {

// Makes the four anonymous functions known, in their fixed order.
Functions make_functions(const Env& env) {
  Functions fns;
  fns.native_code_directory =
      host::make_function<native_code_directory>(env, 1, 1, "\n\n(fn PROFILE-DIR)");
  fns.manual_page_directory = host::make_function<manual_page_directory>(env, 1, 1, "\n\n(fn X)");
  fns.manual_page_body = host::make_function<manual_page_body>(env, 0, 0, nullptr);
  fns.remote_path_body = host::make_function<remote_path_body>(env, 0, 0, nullptr);
  return fns;
}

// `defalias', so that the host records the definition as the module file's.
void define_profile_paths(const Env& env) {
  env.call(sym.defalias, {sym.vok_profile_paths,
                          host::make_function<profile_paths>(env, 0, 0, profile_paths_doc)});
}

}  // namespace

void top_level_run(const Env& env) {
  Functions fns = make_functions(env);
  define_profile_paths(env);
  run_startup_sequence(env, fns);
}

// The same definitions with their declared types, where the host keeps
// them, and nothing run.  The host keeps no declared type for an anonymous
// module function; `vok--profile-paths' carries its type as its
// `function-type' property.
void late_top_level_run(const Env& env) {
  make_functions(env);
  define_profile_paths(env);
  emacs_value type = env.call(sym.list, {sym.function, sym.nil, sym.sequence});
  env.call(sym.put, {sym.vok_profile_paths, sym.function_type, type});
}

}  // namespace startup

namespace {

using host::sym;

// What the unit needs of the host's module interface: that of Emacs 28,
// which makes unibyte strings.
#ifndef PROFILE_STARTUP_MIN_ENV_SIZE
#define PROFILE_STARTUP_MIN_ENV_SIZE sizeof(emacs_env_28)
#endif
constexpr std::size_t min_env_size = PROFILE_STARTUP_MIN_ENV_SIZE;

bool late_load_requested(const host::Env& env) {
  return !env.is_nil(env.call(sym.boundp, {sym.vok_late_load})) &&
         !env.is_nil(env.value(sym.vok_late_load));
}

}  // namespace

int emacs_module_init(emacs_runtime* runtime) noexcept {
  if (runtime->size < static_cast<ptrdiff_t>(sizeof *runtime)) return 1;
  emacs_env* raw = runtime->get_environment(runtime);
  if (raw->size < static_cast<ptrdiff_t>(min_env_size)) {
    host::signal_error(raw, {"profile-startup needs Emacs 28 or later",
                             "this host's module interface is too old"});
    return 0;
  }
  // A signal or throw from here on is left pending: the host raises it
  // from the load, unchanged.
  host::guarded(raw, [](const host::Env& env) {
    host::intern_symbols(env);
    if (late_load_requested(env))
      startup::late_top_level_run(env);
    else
      startup::top_level_run(env);
    return sym.nil;
  });
  return 0;
}
