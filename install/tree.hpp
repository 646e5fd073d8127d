// Copyright (C) 2026 The profile-startup developers
//
// This file is part of profile-startup, free software under the GNU
// General Public License, version 3 or later; see COPYING.

// What the install and the uninstall may trust, and how they act on it.
//
// A directory is trusted when nobody but the user who runs them, or root,
// can change it: it belongs to one of them, and neither others nor its
// group (unless that group is root's or staff, which may change the
// system anyway) nor an entry of its access control list lets anyone
// else write in it.  A sticky directory that others may write in (/tmp)
// is trusted on the way to a place, where nobody can rename or remove
// what another owns, but is never itself a place where they act.  A
// symbolic link is followed only on the way to the prefix as given, and
// only where it belongs to the user or root.
//
// Every act opens its directory afresh from /, one name at a time,
// following no link and judging each directory as it is opened; it then
// acts on that descriptor by a single name.  What it acts in is what was
// judged: nobody else can swap a name on the way between the check and
// the act.

#ifndef PROFILE_STARTUP_INSTALL_TREE_HPP
#define PROFILE_STARTUP_INSTALL_TREE_HPP

#include <sys/types.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace install {

// Why the work stops, in words for the user: what, why, what to do.
class Stop : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::string errno_text(int error);

// An open descriptor, closed with its owner.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd();
  int get() const { return fd_; }
  int release();
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// The components of an absolute NAME, "." and empty ones left out.
std::vector<std::string> components(const std::string& name);
// NAME made absolute against the working directory, with "." and ".."
// taken as written.
std::string absolute(const std::string& name);
// DIR joined with the relative NAME ("." for DIR itself).
std::string join(const std::string& dir, const std::string& name);
std::string parent_of(const std::string& name);
std::string base_of(const std::string& name);

// Who runs the work, and whom that lets it trust.
class Trust {
 public:
  Trust();
  // Why the directory open as FD, named PATH, is not to be trusted, as a
  // place to act in (PLACE) or on the way to one; "" when it is.
  std::string judge(int fd, const std::string& path, bool place) const;
  // PATH, given, by its true name: each link on the way resolved, where it
  // belongs to the user or root, and each directory on the way judged.
  // The part of PATH that does not exist yet follows the true name of
  // what does.  Sets THROUGH_LINK when a link was met.
  std::string true_name(const std::string& path, bool& through_link) const;
  uid_t user() const { return me_; }

 private:
  bool trusted_group(gid_t group) const;
  uid_t me_;
  std::string me_name_;
  std::vector<gid_t> groups_;
};

enum class Kind { none, file, directory, link, other };

// The directories of a tree whose every name from / down is judged: PLACE
// (the prefix) and what lies below it as places, what lies above it as
// the way there.
class Tree {
 public:
  Tree(const Trust& trust, const std::string& place);
  const Trust& trust() const { return trust_; }
  // The directory PATH (absolute), opened from /, each name on the way a
  // directory that is no link and is trusted.
  Fd open(const std::string& path) const;
  // What NAME in the directory DIR is, looked at without following it.
  static Kind kind(int dir, const std::string& name);
  // The deepest directory on the way to PATH that exists, and whether one
  // name on the way is something other than a directory (a link among
  // them).
  std::string deepest_existing(const std::string& path, Kind& blocked) const;
  // The acts, each on a name in an open, judged directory; PATH names it
  // for what is said.
  void make_directory(int dir, const std::string& name, const std::string& path) const;
  // A new file NAME (none may be there), holding BYTES, with MODE.
  void write_new(int dir, const std::string& name, const std::string& bytes, mode_t mode,
                 const std::string& path) const;
  // Renames FROM to TO in DIR; with NO_REPLACE, only where TO is not there.
  static void rename(int dir, const std::string& from, const std::string& to,
                     bool no_replace, const std::string& path);
  // The bytes of NAME, a regular file; nothing where it is none.
  static std::optional<std::string> read_file(int dir, const std::string& name);
  static void remove_file(int dir, const std::string& name, const std::string& path);
  // Whether the empty directory NAME went.
  static bool remove_directory(int dir, const std::string& name);
  // The names in the open directory DIR.
  static std::vector<std::string> entries(int dir);

 private:
  const Trust& trust_;
  size_t place_depth_;
};

std::string sha256_hex(const std::string& bytes);

}  // namespace install

#endif
