// Copyright (C) 2026 The profile-startup developers
//
// This file is part of profile-startup, free software under the GNU
// General Public License, version 3 or later; see COPYING.

// Search paths from the profiles: stage 1 puts each profile's library
// directory on `load-path', stage 6 puts each profile's native-code
// directory on `native-comp-eln-load-path'.
#include <cstddef>
#include <vector>

#include "unit.hpp"

namespace startup {

using host::Sym;

// The root followed by "/share/emacs/native-lisp/", nothing trimmed.
emacs_value native_code_directory(const Env& env, Args args) {
  return env.call(Sym::concat, {args[0], env.string("/share/emacs/native-lisp/")});
}

namespace {

// Whether the host can list DIR and look at what it holds.
bool listable_directory(const Env& env, emacs_value dir) {
  return !env.is_nil(env.call(Sym::file_accessible_directory_p, {dir})) &&
         !env.is_nil(env.call(Sym::file_readable_p, {dir}));
}

// The host's subdirectory scan signals a file error on the first directory
// of the tree that it cannot list (a package left at mode 0700 by an
// install under umask 077, or a link to one), and then adds nothing of the
// tree.  For such a tree this walks it as the host's scan does (breadth
// first; names that begin with a letter or digit, not RCS or CVS, no
// .nosearch inside; each directory once, by the host's own record of
// them), passes over each directory that it cannot list, with all below
// it, and has the host put what it found behind TOP, as its scan would.
void scan_listable_subdirs(const Env& env, emacs_value top) {
  emacs_value leading = env.string("\\`[[:alnum:]]");
  emacs_value skipped = env.list({env.string("RCS"), env.string("CVS"), env.string("rcs"),
                                  env.string("cvs")});
  emacs_value nosearch = env.string(".nosearch");
  std::vector<emacs_value> queue{top};
  std::vector<emacs_value> found;
  for (std::size_t next = 0; next < queue.size(); ++next) {
    emacs_value dir = queue[next];
    if (next > 0) {
      if (!listable_directory(env, dir)) continue;
      found.push_back(dir);
    }
    emacs_value contents = env.call(Sym::directory_files, {dir});
    emacs_value id = env.call(Sym::nthcdr, {env.integer(10), env.call(Sym::file_attributes, {dir})});
    emacs_value seen = env.value(Sym::subdirs_inode_list);
    if (!env.is_nil(env.call(Sym::member, {id, seen}))) continue;
    env.set(Sym::subdirs_inode_list, env.call(Sym::cons, {id, seen}));
    for (; !env.is_nil(contents); contents = env.call(Sym::cdr, {contents})) {
      emacs_value file = env.call(Sym::car, {contents});
      if (env.is_nil(env.call(Sym::string_match, {leading, file})) ||
          !env.is_nil(env.call(Sym::member, {file, skipped})))
        continue;
      emacs_value path = env.call(Sym::expand_file_name, {file, dir});
      if (!env.is_nil(env.call(Sym::file_directory_p, {path})) &&
          env.is_nil(env.call(Sym::file_exists_p,
                              {env.call(Sym::expand_file_name, {nosearch, path})})))
        queue.push_back(path);
    }
  }
  env.call(Sym::add_to_load_path, {env.list(found)});
}

}  // namespace

// One turn of stage 1, run inside the host's `let' of `default-directory'
// to DIR, the profile library directory: if the host can list it, put it
// in front of `load-path' and let the host add its subdirectories.  The
// scan fails only on a directory that cannot be listed; the host's record
// of the directories it has scanned then loses what the failed scan put
// there, and the tree is walked again without such directories.
emacs_value library_directory_turn(const Env& env, Args args) {
  emacs_value dir = args[0];
  if (!listable_directory(env, dir)) return env.nil();
  env.set(Sym::load_path, env.call(Sym::cons, {dir, env.value(Sym::load_path)}));
  emacs_value scanned = env.value(Sym::subdirs_inode_list);
  if (!env.call_containing(Sym::file_error, Sym::add_subdirs_to_load_path, {})) {
    env.set(Sym::subdirs_inode_list, scanned);
    scan_listable_subdirs(env, dir);
  }
  return env.nil();
}

// Stage 1.  Walks the roots least specific first, so the most specific
// profile's directory ends up in front.
void profile_library_paths(const Env& env) {
  emacs_value roots = env.call(Sym::reverse, {env.call(Sym::vok_profile_paths, {})});
  if (env.is_nil(roots)) return;
  emacs_value subdir = env.string("share/emacs/site-lisp/");
  for (; !env.is_nil(roots); roots = env.call(Sym::cdr, {roots})) {
    emacs_value root = env.call(Sym::car, {roots});
    if (!local_absolute_root(env, root)) continue;
    emacs_value dir = env.call(Sym::directory_file_name,
                               {env.call(Sym::expand_file_name, {subdir, root})});
    env.let(Env::Binding::default_directory, dir, functions(env).library_directory_turn, dir);
  }
}

// Stage 6.  The old first entry stays first; the profiles' directories,
// most specific first, follow it; the old rest is the tail, uncopied.
void profile_native_code_paths(const Env& env) {
  if (env.is_nil(env.call(Sym::featurep, {env[Sym::native_compile]}))) return;
  // The first entry is where the host writes the code it compiles.  An
  // empty list has none to keep, and a profile's directory, which belongs
  // to the profile, must not become it: the list stays empty.
  emacs_value old = env.value(Sym::native_comp_eln_load_path);
  if (env.is_nil(old)) return;
  emacs_value head = env.call(Sym::list, {env.call(Sym::car, {old})});
  emacs_value added =
      env.call(Sym::mapcar, {functions(env).native_code_directory, local_absolute_roots(env)});
  emacs_value rest = env.call(Sym::cdr, {env.value(Sym::native_comp_eln_load_path)});
  env.set(Sym::native_comp_eln_load_path, env.call(Sym::append, {head, added, rest}));
}

}  // namespace startup
