// Copyright (C) 2026 The profile-startup developers
//
// This file is part of profile-startup, free software under the GNU
// General Public License, version 3 or later; see COPYING.

// A profile's library tree, as the host's subdirectory scan
// (`normal-top-level-add-subdirs-to-load-path') walks it: what stage 1
// puts on `load-path' for a profile, and the host's record of the
// directories scanned, which it keeps across roots and publishes at its end.
#pragma once

#include <dirent.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "unit.hpp"

namespace startup {

// A directory as the host's scan records it: the inode and device of the
// name by which it reaches the directory (a link's own for a link).
struct Identity {
  std::uint64_t inode;
  std::uint64_t device;
  bool operator==(const Identity& other) const {
    return inode == other.inode && device == other.device;
  }
};

// A set of identities, by open addressing: the record of a big tree holds
// tens of thousands.
class IdentitySet {
 public:
  bool contains(const Identity& id) const;
  void insert(const Identity& id);
  void clear() {
    slots_.clear();
    used_.clear();
    size_ = 0;
  }

 private:
  std::size_t slot(const Identity& id) const;

  std::vector<Identity> slots_;
  std::vector<bool> used_;
  std::size_t size_ = 0;
};

// `normal-top-level-add-subdirs-inode-list', the host's record of the
// directories that its scan has listed, (INODE DEVICE) each, newest
// first: read once, kept here as the walk adds to it, and given back to
// the host whole.
class ScanRecord {
 public:
  explicit ScanRecord(emacs_value value) : base_(value), value_(value) {}

  bool seen(const Env& env, const Identity& id);
  void add(const Identity& id);
  // The record as the host keeps it, with what was added.
  emacs_value value(const Env& env);
  // The record as a scan of the host's own left it.
  void replace(emacs_value value);
  // Whether it differs from the one read.
  bool changed() const { return changed_; }
  // The record to publish: with what was added in front of the host's
  // variable as it is now, which a load in the middle of a host call may
  // have changed.
  emacs_value published(const Env& env);

 private:
  void seed(const Env& env);

  emacs_value base_;
  emacs_value value_;
  std::vector<Identity> added_;
  IdentitySet set_;
  bool seeded_ = false;
  bool changed_ = false;
};

// A directory open for listing, as the walk opens it: through a link, and
// knowing whether it took one.  Closed with the object.
class OpenDirectory {
 public:
  OpenDirectory() = default;
  OpenDirectory(OpenDirectory&& other) noexcept
      : fd_(other.fd_), stream_(other.stream_), link_(other.link_) {
    other.fd_ = -1;
    other.stream_ = nullptr;
  }
  OpenDirectory& operator=(OpenDirectory&& other) noexcept;
  ~OpenDirectory();

  // PATH's directory, if the user can list it; LINK where the listing of
  // its parent said that PATH is a link.
  static OpenDirectory open(const std::string& path, bool link = false);
  // NAME in the directory open at DIR, the same way.
  static OpenDirectory open_at(int dir, const std::string& name, bool link);

  explicit operator bool() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  bool link() const { return link_; }
  // Its entries, read with readdir(3) from FD, which stays open: null if
  // the directory cannot be read so.
  DIR* stream();

 private:
  void close();

  int fd_ = -1;
  DIR* stream_ = nullptr;
  bool link_ = false;
};

// Whether S is plain ASCII, whose text is also its bytes for the system.
inline bool ascii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// NAME's bytes as the system takes it: its TEXT where that is plain
// ASCII, the host's encoding of the file name otherwise.
std::string system_name(const Env& env, emacs_value name, const host::Text& text);

// A profile's library directory, whose tree is scanned.
struct LibraryTree {
  emacs_value directory;  // as it goes on `load-path', in file form
  std::string path;       // as the system takes it
  bool ascii;             // PATH is also the directory's text
  OpenDirectory open;     // PATH, opened
};

// What a walk notes of the packages in a tree: for each directory that it
// puts on `load-path', by its place in the tree's list (0 the tree's own
// directory, I the Ith directory below it), the entries of its listing
// that may be a package's autoloads file (the set-up decides which are);
// and the directories whose listing the walk did not make (the host's
// scan made it), which the set-up lists itself.
//
// Where LISP asks (the report does, to find which libraries hide others
// without listing every directory again), also the Lisp libraries that
// each directory's listing names, with the directory's identity through
// a link: for each directory that the walk listed whose every name is
// printable ASCII (the same bytes and text in every coding of file
// names), by its place in the tree's list; the names of those that end
// in ".el", ".elc", ".el.gz" or ".elc.gz", as the host's own search for
// shadows lists them, none where the user cannot search the directory.
struct LispListing {
  std::size_t at;
  Identity identity;
  std::vector<std::string> files;
};

struct PackageNotes {
  std::vector<std::pair<std::size_t, std::string>> files;
  std::vector<std::size_t> unlisted;
  bool lisp = false;
  std::vector<LispListing> listings;
};

// Whether stage 1 walks the trees itself: the host's scan is the host's
// own function, of a version whose rules the walk follows.  Otherwise it
// calls the host's scan (advice on it, or a redefinition, then applies).
bool walks_as_the_host(const Env& env);

// The directories below TREE that go on `load-path' behind it, in the
// host's order, each a host string: by the unit's own walk (WALK), or by
// the host's scan.  Either way only those that count by the rule, and
// never a directory whose listing fails or that holds TREE.  None at all
// if TREE's own directory cannot be listed.  Where NOTES is given, what
// the walk finds of the packages goes there.
std::optional<std::vector<emacs_value>> library_subdirectories(const Env& env, LibraryTree& tree,
                                                               ScanRecord& record, bool walk,
                                                               PackageNotes* notes);

}  // namespace startup
