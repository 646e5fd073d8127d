// Copyright (C) 2026 The profile-startup developers
//
// This file is part of profile-startup, free software under the GNU
// General Public License, version 3 or later; see COPYING.

// The one rule for every directory that the unit puts on a list of the
// host's (`load-path', `native-comp-eln-load-path', `woman-manpath') or in
// `invocation-directory': built from a root of VOK_PROFILES or a hand-off
// variable, or found by the host's scan of a profile's library directory.
//
// The host takes those names again long after the unit ran: it resolves
// each entry of its lists at every later load, `woman' rewrites its path
// with `substitute-in-file-name', and the host starts its
// native-compilation workers from `invocation-directory'.  So a name
// counts only if, as the host will take it then, it is an absolute, local
// directory:
//
// - It holds no control character (C0, DEL, C1).  Once the remote-file
//   package has loaded, its patterns are anchored with "^", which matches
//   after a newline: "/p/a\n/ssh:host:" would connect at every `require'.
// - `file-name-absolute-p' holds: a relative name is resolved against the
//   directory that is current then, where anyone may have planted code.
// - No file-name handler takes it, as written or once "." and ".." are
//   resolved (`expand-file-name' with the handlers out of play): a remote
//   name connects, or hangs the editor on an unreachable host, at every
//   load of compiled code.  The handlers are those of
//   `file-name-handler-alist' as it stands, and the archive handler, which
//   the host registers only on `after-init-hook', after `site-start' has
//   run the unit: a name inside an archive ("/p.iso/...") recurses into it
//   at every load from then on.
// - All of that holds again once `substitute-in-file-name' has rewritten
//   it, as `woman' does: "//" starts the name afresh, so that
//   "/p//ssh:host:/y" becomes remote, and "$VAR" takes the environment's
//   value.
//
// Nothing here runs a handler or connects: `find-file-name-handler' only
// matches names, and the names are expanded and substituted with the
// handlers out of play.  The report holds a copy of this rule in Lisp
// (`profile-startup-report-record-local-directory-p'), which a test holds
// to this one.
#include "unit.hpp"

namespace startup {

using host::Sym;

namespace {

// A name that begins with a slash and holds none of these is absolute,
// needs neither expanding nor substituting (no "~", "$", "//", "." or
// ".." component), holds no control character, and has no archive's
// suffix, which always follows a dot.  Most names are such, and cost two
// host calls.
constexpr char suspect_text[] =
    "\\`[^/]\\|[\0-\37\177\302\200-\302\237~$]\\|//\\|\\.[^/]*/";
constexpr char control_text[] = "[\0-\37\177\302\200-\302\237]";

template <std::size_t N>
emacs_value pattern(const Env& env, const char (&text)[N]) {
  return env.text(std::string_view(text, N - 1));
}

bool matches(const Env& env, emacs_value regexp, emacs_value name) {
  return !env.is_nil(env.call(Sym::string_match_p, {regexp, name}));
}

bool handled(const Env& env, emacs_value name) {
  return !env.is_nil(env.call(Sym::find_file_name_handler, {name, env[Sym::file_remote_p]}));
}

// The archive handler's names, as tramp-archive.el's
// `tramp-archive-autoload-file-name-regexp' builds the pattern from the
// host's own lists of suffixes: an archive's suffix, then compression
// suffixes, then a slash.  Emacs 30 allows one compression suffix, Emacs
// 28 any number; this allows any number on every host.  The host builds
// its pattern with `regexp-opt', which takes 1.2 ms on Emacs 28, more
// than a whole load of the unit; alternatives of quoted suffixes match
// the same names.  Made on first use, kept for the life of the process
// (the suffixes are constants of the host), never freed.
emacs_value archive_pattern = nullptr;

emacs_value archive_names(const Env& env) {
  if (archive_pattern) return archive_pattern;
  if (env.is_nil(env.call(Sym::boundp, {env[Sym::tramp_archive_suffixes]})) ||
      env.is_nil(env.call(Sym::boundp, {env[Sym::tramp_archive_compression_suffixes]})))
    return nullptr;
  emacs_value either = env.string("\\|");
  auto alternatives = [&](Sym list) {
    return env.call(Sym::mapconcat, {env[Sym::regexp_quote], env.value(list), either});
  };
  emacs_value made = env.global_ref(env.call(
      Sym::concat, {env.string("\\.\\(?:"), alternatives(Sym::tramp_archive_suffixes),
                    env.string("\\)\\(?:\\.\\(?:"),
                    alternatives(Sym::tramp_archive_compression_suffixes),
                    env.string("\\)\\)*/")}));
  // The host calls above may have run a load of the unit that made one
  // meanwhile: keep that one, which may be in use.
  if (archive_pattern)
    env.free_global_ref(made);
  else
    archive_pattern = made;
  return archive_pattern;
}

// NAME as written (a directory name ending in a slash): no control
// character, absolute, and no handler takes it or its expansion.
bool local_as_written(const Env& env, emacs_value name) {
  if (matches(env, pattern(env, control_text), name)) return false;
  if (env.is_nil(env.call(Sym::file_name_absolute_p, {name}))) return false;
  emacs_value expanded =
      env.without_handlers(env[Sym::expand_file_name], name);
  if (handled(env, name) || handled(env, expanded)) return false;
  emacs_value archives = archive_names(env);
  return !archives || !(matches(env, archives, name) || matches(env, archives, expanded));
}

}  // namespace

bool local_directory(const Env& env, emacs_value dir) {
#ifdef PROFILE_STARTUP_BENCH_NO_RULE
  // The benchmarks' build that measures what the rule costs.
  return (void)env, (void)dir, true;
#endif
  if (!matches(env, pattern(env, suspect_text), dir)) return !handled(env, dir);
  if (!local_as_written(env, dir)) return false;
  emacs_value substituted = env.without_handlers(env[Sym::substitute_in_file_name], dir);
  return !env.is_nil(env.call(Sym::equal, {substituted, dir})) ||
         local_as_written(env, substituted);
}

}  // namespace startup
