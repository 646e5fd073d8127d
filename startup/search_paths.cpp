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

// The host's subdirectory scan, `normal-top-level-add-subdirs-to-load-path'
// in its startup.el: breadth first, it puts each directory of the tree on
// the list once it has listed it, and descends into the entries of a
// directory that
namespace scan_rules {
// - begin with a letter or digit,
constexpr char leading[] = "\\`[[:alnum:]]";
// - are none of these (the lower-case ones for DOS and Windows),
constexpr const char* skipped[] = {"RCS", "CVS", "rcs", "cvs"};
// - are directories that hold no file of this name,
constexpr char nosearch[] = ".nosearch";
// unless it has descended into the same directory before: it keeps each
// directory's (INODE . DEVICE), the tail from this position of its
// `file-attributes', in `normal-top-level-add-subdirs-inode-list'.
constexpr int identity = 10;
}  // namespace scan_rules

// The identity of DIR as the scan records it: the name's own, a link's
// if DIR is one.
emacs_value identity(const Env& env, emacs_value dir) {
  return env.call(Sym::nthcdr,
                  {env.integer(scan_rules::identity), env.call(Sym::file_attributes, {dir})});
}

// The identity of the directory that DIR names, through a link: with a
// trailing slash, the system resolves the name before it looks.
emacs_value target_identity(const Env& env, emacs_value dir) {
  return identity(env, env.call(Sym::concat, {dir, env.string("/")}));
}

// The identities of the directories that hold TOP, up to the root.
emacs_value identities_above(const Env& env, emacs_value top) {
  emacs_value ids = env.nil();
  emacs_value dir = top;
  for (;;) {
    emacs_value up = env.call(Sym::file_name_directory, {env.call(Sym::directory_file_name, {dir})});
    if (env.is_nil(up) || !env.is_nil(env.call(Sym::equal, {up, dir}))) return ids;
    emacs_value id = target_identity(env, up);
    if (!env.is_nil(id)) ids = env.call(Sym::cons, {id, ids});
    dir = up;
  }
}

// The host's scan signals a file error on the first directory of the tree
// that it cannot list (a package left at mode 0700 by an install under
// umask 077, a link to one, or /proc/self/map_files), and then adds
// nothing of the tree.  For such a tree this walks it by the scan's rules,
// passes over each directory whose listing fails, with all below it, and
// has the host put what it found behind TOP, as its scan would.  It never
// descends into a directory that holds TOP (a link to / or to an
// ancestor), through which the host's scan would walk the whole file
// system; every other link is followed as the scan follows it.
void walk_listable_subdirs(const Env& env, emacs_value top) {
  emacs_value leading = env.string(scan_rules::leading);
  std::vector<emacs_value> names;
  for (const char* name : scan_rules::skipped) names.push_back(env.string(name));
  emacs_value skipped = env.list(names);
  emacs_value nosearch = env.string(scan_rules::nosearch);
  emacs_value above = identities_above(env, top);
  std::vector<emacs_value> queue{top};
  std::vector<emacs_value> found;
  for (std::size_t next = 0; next < queue.size(); ++next) {
    emacs_value dir = queue[next];
    if (next > 0 && (!listable_directory(env, dir) ||
                     !env.is_nil(env.call(Sym::member, {target_identity(env, dir), above}))))
      continue;
    emacs_value contents = nullptr;
    if (!env.try_call(Sym::file_error, Sym::directory_files, {dir}, &contents)) continue;
    if (next > 0) found.push_back(dir);
    emacs_value id = identity(env, dir);
    emacs_value seen = env.value(Sym::subdirs_inode_list);
    if (!env.is_nil(env.call(Sym::member, {id, seen}))) continue;
    env.set(Sym::subdirs_inode_list, env.call(Sym::cons, {id, seen}));
    for (; !env.is_nil(contents); contents = env.call(Sym::cdr, {contents})) {
      emacs_value file = env.call(Sym::car, {contents});
      if (env.is_nil(env.call(Sym::string_match_p, {leading, file})) ||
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

// The scan puts what it found right behind the first entry of `load-path',
// in front of OLD, the list as it was before the turn put that entry in.
// Each of those entries must pass the rule, or it is taken back, with
// every entry below it: a package directory named "foo.tar", or holding
// a newline, would do at every later load what such a root would.  The
// list is assigned afresh only when one goes.
void keep_local_entries(const Env& env, emacs_value old) {
  emacs_value path = env.value(Sym::load_path);
  if (env.eq(path, old)) return;
  std::vector<emacs_value> added;
  emacs_value tail = env.call(Sym::cdr, {path});
  for (; !env.is_nil(tail) && !env.eq(tail, old); tail = env.call(Sym::cdr, {tail}))
    added.push_back(env.call(Sym::car, {tail}));
  // Something other than the scan changed the list meanwhile: what the
  // scan added cannot be told apart.
  if (!env.eq(tail, old)) return;
  emacs_value slash = env.string("/");
  std::vector<emacs_value> kept;
  std::vector<emacs_value> gone;  // in directory form
  for (emacs_value entry : added) {
    emacs_value dir = env.call(Sym::concat, {entry, slash});
    bool below = false;
    for (emacs_value above : gone)
      below = below || !env.is_nil(env.call(Sym::string_prefix_p, {above, dir}));
    if (below || !local_directory(env, dir))
      gone.push_back(dir);
    else
      kept.push_back(entry);
  }
  if (gone.empty()) return;
  env.set(Sym::load_path,
          env.call(Sym::cons, {env.call(Sym::car, {path}),
                               env.call(Sym::append, {env.list(kept), old})}));
}

}  // namespace

// The walk that replaces the host's scan after a file error, run as the
// scan is: of the directory in `default-directory', with the file-name
// handlers out of play.
emacs_value library_tree_walk(const Env& env, Args) {
  walk_listable_subdirs(env, env.value(Sym::default_directory));
  return env.nil();
}

// Stage 1.  Walks the roots least specific first, so the most specific
// profile's directory ends up in front.  For each root that counts, its
// library directory goes in front of `load-path' if the host can list it,
// and the host's scan adds its subdirectories, with `default-directory'
// bound to the directory meanwhile and the file-name handlers out of play:
// the directory is local, and so is what lies in it, which the scan then
// takes for what it is on disk, whatever handler its name would call later
// (a package directory named "foo.tar" is a directory, not an archive).
// The scan fails only on a directory that cannot be listed; the host's
// record of the directories it has scanned then loses what the failed
// scan put there, and the tree is walked again without such directories.
// What the scan or the walk added is then held to the rule, with the
// handlers back in play.  The roots that count are the run's, for stage 6.
void profile_library_paths(const Env& env, Run& run) {
  run.profiles = env.call(Sym::vok_profile_paths, {});
  run.local_roots = env.nil();
  emacs_value roots = env.call(Sym::reverse, {run.profiles});
  if (env.is_nil(roots)) return;
  emacs_value subdir = env.string("share/emacs/site-lisp/");
  for (; !env.is_nil(roots); roots = env.call(Sym::cdr, {roots})) {
    emacs_value root = env.call(Sym::car, {roots});
    if (!local_root(env, root)) continue;
    run.local_roots = env.call(Sym::cons, {root, run.local_roots});
    emacs_value dir = env.call(Sym::directory_file_name,
                               {env.call(Sym::expand_file_name, {subdir, root})});
    if (!listable_directory(env, dir)) continue;
    emacs_value old = env.value(Sym::load_path);
    env.set(Sym::load_path, env.call(Sym::cons, {dir, old}));
    emacs_value scanned = env.value(Sym::subdirs_inode_list);
    if (!env.contained(Sym::file_error, [&] {
          env.in_local_directory(dir, env[Sym::add_subdirs_to_load_path]);
        })) {
      env.set(Sym::subdirs_inode_list, scanned);
      env.in_local_directory(dir, functions(env).library_tree_walk);
    }
    keep_local_entries(env, old);
  }
}

// Stage 6.  The old first entry stays first; the profiles' directories,
// most specific first, follow it; the old rest is the tail, uncopied.
// The list is read once, and the roots are tested again only if the
// profile list is not the one that stage 1 tested.
void profile_native_code_paths(const Env& env, Run& run) {
  if (env.is_nil(env.call(Sym::featurep, {env[Sym::native_compile]}))) return;
  // The first entry is where the host writes the code it compiles.  An
  // empty list has none to keep, and a profile's directory, which belongs
  // to the profile, must not become it: the list stays empty.
  emacs_value old = env.value(Sym::native_comp_eln_load_path);
  if (env.is_nil(old)) return;
  emacs_value head = env.call(Sym::list, {env.call(Sym::car, {old})});
  emacs_value profiles = env.call(Sym::vok_profile_paths, {});
  emacs_value roots = run.profiles && !env.is_nil(env.call(Sym::equal, {profiles, run.profiles}))
                          ? run.local_roots
                          : local_roots(env, profiles);
  emacs_value added = env.call(Sym::mapcar, {functions(env).native_code_directory, roots});
  env.set(Sym::native_comp_eln_load_path,
          env.call(Sym::append, {head, added, env.call(Sym::cdr, {old})}));
}

}  // namespace startup
