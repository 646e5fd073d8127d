// Search paths from the profiles: stage 1 puts each profile's library
// directory on `load-path', stage 6 puts each profile's native-code
// directory on `native-comp-eln-load-path'.
#include "unit.hpp"

namespace startup {

using host::Sym;

// The root followed by "/share/emacs/native-lisp/", nothing trimmed.
emacs_value native_code_directory(const Env& env, Args args) {
  return env.call(Sym::concat, {args[0], env.string("/share/emacs/native-lisp/")});
}

namespace {

bool remote(const Env& env, emacs_value name) {
  return !env.is_nil(env.call(Sym::file_remote_p, {name}));
}

// Whether the host's subdirectory scan can read DIR, here on this machine.
// It fails on a plain file or an unreadable directory, and that error would
// end the whole start; on a remote name it opens a connection or starts a
// program (an unreachable host hangs the start).  `file-remote-p' says so
// from the name alone, and loads nothing for a local name.
bool scannable_local_directory(const Env& env, emacs_value dir) {
  return !remote(env, dir) &&
         !env.is_nil(env.call(Sym::file_accessible_directory_p, {dir})) &&
         !env.is_nil(env.call(Sym::file_readable_p, {dir}));
}

}  // namespace

// One turn of stage 1, run inside the host's `let' of `default-directory'
// to the profile library directory: if it is a directory the scan can read,
// put it in front of `load-path' and let the host add its subdirectories.
emacs_value library_directory_turn(const Env& env, Args) {
  emacs_value dir = env.value(Sym::default_directory);
  if (!scannable_local_directory(env, dir)) return env.nil();
  env.set(Sym::load_path, env.call(Sym::cons, {dir, env.value(Sym::load_path)}));
  env.call(Sym::add_subdirs_to_load_path, {});
  return env.nil();
}

// Stage 1.  Walks the roots least specific first, so the most specific
// profile's directory ends up in front.
void profile_library_paths(const Env& env, const Functions& fns) {
  emacs_value roots = env.call(Sym::reverse, {env.call(Sym::vok_profile_paths, {})});
  if (env.is_nil(roots)) return;
  emacs_value subdir = env.string("share/emacs/site-lisp/");
  for (; !env.is_nil(roots); roots = env.call(Sym::cdr, {roots})) {
    emacs_value root = env.call(Sym::car, {roots});
    // A remote root is passed over before its name is expanded: expanding
    // some remote names ("/ssh:host:", a "~" there) connects already.
    if (remote(env, root)) continue;
    emacs_value dir = env.call(Sym::directory_file_name,
                               {env.call(Sym::expand_file_name, {subdir, root})});
    env.with_default_directory(dir, fns.library_directory_turn);
  }
}

// Stage 6.  The old first entry stays first; the profiles' directories,
// most specific first, follow it; the old rest is the tail, uncopied.
void profile_native_code_paths(const Env& env, const Functions& fns) {
  if (env.is_nil(env.call(Sym::featurep, {env[Sym::native_compile]}))) return;
  // The first entry is where the host writes the code it compiles.  An
  // empty list has none to keep, and a profile's directory, which belongs
  // to the profile, must not become it: the list stays empty.
  emacs_value old = env.value(Sym::native_comp_eln_load_path);
  if (env.is_nil(old)) return;
  emacs_value head = env.call(Sym::list, {env.call(Sym::car, {old})});
  emacs_value added = env.call(Sym::mapcar, {fns.native_code_directory,
                                            env.call(Sym::vok_profile_paths, {})});
  emacs_value rest = env.call(Sym::cdr, {env.value(Sym::native_comp_eln_load_path)});
  env.set(Sym::native_comp_eln_load_path, env.call(Sym::append, {head, added, rest}));
}

}  // namespace startup
