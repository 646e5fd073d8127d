// Copyright (C) 2026 The profile-startup developers
//
// This file is part of profile-startup, free software under the GNU
// General Public License, version 3 or later; see COPYING.

// The unit's load entries.  The host calls emacs_module_init on every load
// of the module; it runs the late entry when the loading code binds
// `vok-late-load' non-nil, the ordinary entry otherwise.
#include <cstddef>

#include "host/symbols.hpp"
#include "unit.hpp"

extern "C" {
__attribute__((visibility("default"))) int plugin_is_GPL_compatible;
__attribute__((visibility("default"))) int emacs_module_init(emacs_runtime* runtime) noexcept;
}

namespace startup {

namespace sym = host::sym;

namespace {

Functions made;  // the unit's function objects, all null until made

// `defalias', so that the host records the definition as the module file's.
void define_profile_paths(const Env& env, const Functions& fns) {
  env.call(sym::defalias, {env[name::vok_profile_paths], fns.profile_paths});
}

}  // namespace

// Making a function and a global reference runs no Lisp, so nothing can
// load the unit while they are made: the first load makes them all, in
// the order in which they are made known.  Should the host fail here (it
// is out of memory), the next load starts again.
const Functions& functions(const Env& env) {
  if (made.native_code_directory) return made;
  auto keep = [&env](emacs_value fn) { return env.global_ref(fn); };
  Functions fns;
  fns.native_code_directory =
      keep(host::make_function<native_code_directory>(env, 1, 1, "\n\n(fn PROFILE-DIR)"));
  fns.manual_page_directory =
      keep(host::make_function<manual_page_directory>(env, 1, 1, "\n\n(fn X)"));
  fns.manual_page_body = keep(host::make_function<manual_page_body>(env, 0, 0, nullptr));
  fns.remote_path_body = keep(host::make_function<remote_path_body>(env, 0, 0, nullptr));
  fns.profile_paths = keep(host::make_function<profile_paths>(env, 0, 0, profile_paths_doc));
  made = fns;
  return made;
}

namespace {

// The unit's own Lisp, which site-start carries: where the unit is loaded
// without it, from the facts library on `load-path', as installed beside
// the unit; a clear error where it is not there.
void have_own_lisp(const Env& env) {
  auto defined = [&env] { return !env.is_nil(env.call(sym::fboundp, {env[sym::publish]})); };
  if (defined()) return;
  env.call(sym::require, {env[sym::profile_startup_facts], env.nil(), env[sym::t]});
  if (!defined())
    env.call(sym::error, {env.string("profile-startup needs its library profile-startup-facts "
                                     "on load-path, which an install puts beside it")});
}

}  // namespace

bool requested(const Env& env, const host::Name& variable) {
  return !env.is_nil(env.call(sym::boundp, {env[variable]})) && !env.is_nil(env.value(variable));
}

void top_level_run(const Env& env) {
  define_profile_paths(env, functions(env));
  have_own_lisp(env);
  run_startup_sequence(env);
}

// The same definitions with their declared types, where the host keeps
// them, and nothing run.  The host keeps no declared type for an anonymous
// module function; `vok--profile-paths' carries its type as its
// `function-type' property.
void late_top_level_run(const Env& env) {
  define_profile_paths(env, functions(env));
  emacs_value type = env.call(sym::list, {env[sym::function], env.nil(), env[sym::sequence]});
  env.call(sym::put, {env[name::vok_profile_paths], env[sym::function_type], type});
}

// A load asked for by `profile-startup-refresh', which binds `vok-refresh'
// non-nil around it: the ordinary definitions, and stage 1's walk again,
// whose result it publishes itself.
void refresh_run(const Env& env) {
  define_profile_paths(env, functions(env));
  have_own_lisp(env);
  refresh_library_paths(env);
}

}  // namespace startup

namespace {

namespace sym = host::sym;

// What the unit needs of the host's module interface: that of Emacs 28,
// which makes unibyte strings.
#ifndef PROFILE_STARTUP_MIN_ENV_SIZE
#define PROFILE_STARTUP_MIN_ENV_SIZE sizeof(emacs_env_28)
#endif
constexpr std::size_t min_env_size = PROFILE_STARTUP_MIN_ENV_SIZE;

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
    if (startup::requested(env, startup::name::vok_late_load))
      startup::late_top_level_run(env);
    else if (startup::requested(env, startup::name::vok_refresh))
      startup::refresh_run(env);
    else
      startup::top_level_run(env);
    return env.nil();
  });
  return 0;
}
