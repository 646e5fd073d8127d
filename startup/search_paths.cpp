// Copyright (C) 2026 The profile-startup developers
//
// This file is part of profile-startup, free software under the GNU
// General Public License, version 3 or later; see COPYING.

// Search paths from the profiles: stage 1 puts each profile's library
// directory, and the directories of its tree, on `load-path'; stage 6 puts
// each profile's native-code directory on `native-comp-eln-load-path'.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/symbols.hpp"
#include "library_tree.hpp"
#include "unit.hpp"

namespace startup {

namespace sym = host::sym;

// The root followed by "/share/emacs/native-lisp/", nothing trimmed.
emacs_value native_code_directory(const Env& env, Args args) {
  return env.call(sym::concat,
                  {args[0], env.string("/"), env.string(layout::native_code)});
}

namespace {

// ROOT's library directory, if it can be listed and counts by the rule:
// the root as every stage reads it, "/" and the library's place.  What
// the text and the system show comes first: a root whose directory is not
// there costs the host no more questions.
std::optional<LibraryTree> library_tree(const Env& env, emacs_value root) {
  std::optional<RootReading> read = read_root(env, root);
  if (!read) return std::nullopt;
  host::Text text = std::move(read->text);
  bool raw = text.raw;
  std::string name = std::move(text.bytes);
  name.append("/").append(layout::library.substr(0, layout::library.size() - 1));
  Proof proof = prove(env, name + "/", raw);
  if (proof == Proof::not_local) return std::nullopt;
  bool plain = !raw && ascii(name);
  emacs_value directory = nullptr;
  if (raw)
    directory = env.call(sym::concat,
                         {read->value, env.string("/"),
                          env.string(layout::library.substr(0, layout::library.size() - 1))});
  else if (!plain)
    directory = env.text(name);
  std::string path = plain ? name : system_name(env, directory, host::Text{name, raw});
  OpenDirectory open = OpenDirectory::open(path);
  if (!open) return std::nullopt;
  if (!directory) directory = env.text(name);
  emacs_value in_directory_form =
      raw ? env.call(sym::concat, {directory, env.string("/")}) : env.text(name + "/");
  if (!confirmed(env, in_directory_form, proof, raw)) return std::nullopt;
  return LibraryTree{directory, std::move(path), plain, std::move(open)};
}

}  // namespace

namespace {


// What stage 1 finds: the directories of the profiles' trees, most
// specific profile first, each tree's directory before those below it;
// the host's record of scanned directories with what the walk added;
// and, where asked for, what the walk found of the packages.
struct LibraryPaths {
  std::vector<emacs_value> front;
  std::optional<ScanRecord> record;
  std::vector<std::pair<std::size_t, PackageNotes>> notes;  // by the first index in FRONT
};

// Walks the roots least specific first, so the most specific profile's
// directory ends up in front.  For each root whose library directory
// counts by the rule and can be listed, that directory goes on the list,
// followed by the directories of its tree in the order of the host's scan.
LibraryPaths library_paths(const Env& env, bool packages, bool listings) {
  LibraryPaths paths;
  emacs_value roots = env.call(sym::reverse, {env.call(name::vok_profile_paths, {})});
  if (env.is_nil(roots)) return paths;
  roots = env.call(sym::vconcat, {roots});
  std::optional<bool> walk;
  std::vector<std::vector<emacs_value>> groups;
  std::vector<PackageNotes> notes;
  for (std::ptrdiff_t i = 0, n = env.size(roots); i < n; ++i) {
    std::optional<LibraryTree> tree = library_tree(env, env.at(roots, i));
    if (!tree) continue;
    if (!paths.record) paths.record.emplace(env.value(sym::subdirs_inode_list));
    if (!walk) walk = walks_as_the_host(env);
    PackageNotes found;
    found.lisp = listings;
    // A tree whose directory cannot be listed is passed over, as one that
    // is not there.
    std::optional<std::vector<emacs_value>> below = library_subdirectories(
        env, *tree, *paths.record, *walk, packages || listings ? &found : nullptr);
    if (!below) continue;
    below->insert(below->begin(), tree->directory);
    groups.push_back(std::move(*below));
    notes.push_back(std::move(found));
  }
  for (std::size_t g = groups.size(); g-- > 0;) {
    if (packages || listings) paths.notes.emplace_back(paths.front.size(), std::move(notes[g]));
    paths.front.insert(paths.front.end(), groups[g].begin(), groups[g].end());
  }
  return paths;
}

// What the walk found of the packages, for the set-up, in the order of
// FRONT: (DIRECTORY FILE...) for each directory that holds files that may
// be autoloads files, DIRECTORY alone for one whose listing the walk did
// not make.  DIRECTORY is the string that goes on `load-path'; each FILE
// is the entry's name as the system gives it.
emacs_value package_notes(const Env& env, const LibraryPaths& paths) {
  std::vector<emacs_value> items;
  for (const auto& [first, notes] : paths.notes) {
    std::size_t u = 0, f = 0;
    while (u < notes.unlisted.size() || f < notes.files.size()) {
      std::size_t at = std::min(u < notes.unlisted.size() ? notes.unlisted[u] : SIZE_MAX,
                                f < notes.files.size() ? notes.files[f].first : SIZE_MAX);
      emacs_value dir = paths.front[first + at];
      if (u < notes.unlisted.size() && notes.unlisted[u] == at) {
        items.push_back(dir);
        ++u;
        continue;
      }
      std::vector<emacs_value> files{dir};
      for (; f < notes.files.size() && notes.files[f].first == at; ++f)
        files.push_back(env.string(notes.files[f].second));
      items.push_back(env.call(sym::list, files));
    }
  }
  return env.call(sym::list, items);
}

// What the walk listed of the Lisp libraries, for the report, in the
// order of FRONT: (DIRECTORY INODE DEVICE FILE...) for each directory
// that it listed and vouches for (see PackageNotes), DIRECTORY the string
// that goes on `load-path', (INODE DEVICE) the directory's identity as
// `file-attributes' gives it, each FILE the name of a Lisp library there.
emacs_value lisp_listings(const Env& env, const LibraryPaths& paths) {
  std::vector<emacs_value> items;
  for (const auto& [first, notes] : paths.notes)
    for (const LispListing& listing : notes.listings) {
      std::vector<emacs_value> item{paths.front[first + listing.at],
                                    env.natural(listing.identity.inode),
                                    env.natural(listing.identity.device)};
      for (const std::string& file : listing.files) item.push_back(env.string(file));
      items.push_back(env.call(sym::list, item));
    }
  return env.call(sym::list, items);
}

}  // namespace

// Stage 1.  The whole result is made first, and `load-path' and the
// host's record of scanned directories are each assigned once, at the
// end: whatever ends the stage before (an error, a quit, a throw from
// advice or a hook) leaves neither a part of a profile nor an entry that
// the rule did not pass.  Where the loading code binds `vok-autoloads'
// non-nil, it gets what the walk found of the packages first; where it
// binds `vok-listings' non-nil, what the walk listed of the libraries.
void profile_library_paths(const Env& env) {
  bool packages = requested(env, name::vok_autoloads);
  bool listings = requested(env, name::vok_listings);
  LibraryPaths paths = library_paths(env, packages, listings);
  if (packages) env.set(name::vok_autoloads, package_notes(env, paths));
  if (listings) env.set(name::vok_listings, lisp_listings(env, paths));
  if (paths.front.empty()) return;
  emacs_value record = paths.record->changed() ? paths.record->published(env) : env.nil();
  env.call(sym::publish, {env.call(sym::list, paths.front), record});
}

// The profiles' native-code directories as stage 6 puts them on the list,
// most specific first: those of the roots, as read, whose directory counts.
emacs_value profile_native_code_directories(const Env& env) {
  emacs_value roots = roots_whose_directory_counts(env, env.call(name::vok_profile_paths, {}),
                                                   layout::native_code);
  return env.call(sym::mapcar, {functions(env).native_code_directory, roots});
}

// The walk of stage 1 again, for a running editor, publishing nothing:
// `vok-refresh' gets (ENTRIES RECORD NATIVE-CODE), the directories that
// stage 1 would put in front of `load-path', the record of scanned
// directories that it would leave, from the one bound around the load,
// and the directories that stage 6 would put on
// `native-comp-eln-load-path' (nil without native compilation);
// `vok-autoloads', where bound non-nil, what the walk found of the
// packages.
void refresh_library_paths(const Env& env) {
  bool packages = requested(env, name::vok_autoloads);
  LibraryPaths paths = library_paths(env, packages, false);
  if (packages) env.set(name::vok_autoloads, package_notes(env, paths));
  emacs_value record = paths.record && paths.record->changed() ? paths.record->published(env)
                                                              : env.value(sym::subdirs_inode_list);
  emacs_value native = env.is_nil(env.call(sym::featurep, {env[sym::native_compile]}))
                            ? env.nil()
                            : profile_native_code_directories(env);
  env.set(name::vok_refresh, env.call(sym::list, {env.call(sym::list, paths.front), record, native}));
}

// Stage 6.  The old first entry stays first; the profiles' directories,
// most specific first, follow it; the old rest is the tail, uncopied.
void profile_native_code_paths(const Env& env) {
  if (env.is_nil(env.call(sym::featurep, {env[sym::native_compile]}))) return;
  // The first entry is where the host writes the code it compiles.  An
  // empty list has none to keep, and a profile's directory, which belongs
  // to the profile, must not become it: the list stays empty.
  emacs_value old = env.value(sym::native_comp_eln_load_path);
  if (env.is_nil(old)) return;
  emacs_value head = env.call(sym::list, {env.call(sym::car, {old})});
  emacs_value added = profile_native_code_directories(env);
  emacs_value rest = env.call(sym::cdr, {env.value(sym::native_comp_eln_load_path)});
  env.set(sym::native_comp_eln_load_path, env.call(sym::append, {head, added, rest}));
}

}  // namespace startup
