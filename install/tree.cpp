// Copyright (C) 2026 The profile-startup developers
//
// This file is part of profile-startup, free software under the GNU
// General Public License, version 3 or later; see COPYING.

#include "install/tree.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/xattr.h>
#endif

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <utility>

namespace install {

// Finds and opens directories, judges who besides the user and root could change them, and makes,
// writes, renames, reads, lists and removes entries in them. Trust::true_name resolves links by
// hand and judges the directories it passes; Tree::open walks a name from / and refuses links
// instead. The other file operations take an open directory and a name inside it, so what was
// judged stays what is acted on even if a path changes meanwhile. Refusals and most failures are
// thrown as Stop with a message for the user, while judge hands its message back.
std::string errno_text(int error) { return std::strerror(error); }

// Closes the descriptor held so far before taking the other's, which is left at -1, so each
// descriptor has one owner. The self test keeps an object moved onto itself from closing its own
// descriptor.
Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

// Gives up ownership without closing: the destructor then sees -1 and does nothing, and the caller
// must close what it gets.
int Fd::release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

// Empty parts and "." are dropped but ".." is kept for the caller to settle: "/a//b/./../c/" gives
// a, b, "..", c. Both "" and "/" give an empty list.
std::vector<std::string> components(const std::string& name) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    std::string part = name.substr(start, end - start);
    if (!part.empty() && part != ".") out.push_back(part);
    // When no slash is left, end is the size, so start becomes size + 1 and the loop ends.
    start = end + 1;
  }
  return out;
}

// Works on the text alone: ".." takes off the part before it without asking whether that part is a
// link, so "/a/b/../c" gives "/a/c". A ".." at the top is dropped, and the result has no trailing
// slash except for "/" itself.
std::string absolute(const std::string& name) {
  std::string whole = name;
  if (whole.empty() || whole[0] != '/') {
    std::vector<char> buffer(4096);
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
      if (errno != ERANGE) throw Stop("cannot tell the working directory: " + errno_text(errno));
      // ERANGE means that the name did not fit, so the buffer doubles, 4096 to 8192 and on; any
      // other error stops the work.
      buffer.resize(buffer.size() * 2);
    }
    whole = std::string(buffer.data()) + "/" + whole;
  }
  std::vector<std::string> kept;
  for (const std::string& part : components(whole)) {
    if (part == "..") {
      if (!kept.empty()) kept.pop_back();
    } else {
      kept.push_back(part);
    }
  }
  std::string out;
  for (const std::string& part : kept) out += "/" + part;
  return out.empty() ? "/" : out;
}

// The root is a case of its own, since it already ends in a slash: "/" and "a" give "/a", not
// "//a".
std::string join(const std::string& dir, const std::string& name) {
  if (name.empty() || name == ".") return dir;
  return dir == "/" ? "/" + name : dir + "/" + name;
}

// Expects a name as absolute leaves it, without a trailing slash: "/a/b" gives "/a", and "/a"
// gives "/".
std::string parent_of(const std::string& name) {
  size_t slash = name.rfind('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return name.substr(0, slash);
}

std::string base_of(const std::string& name) {
  size_t slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

namespace {

// Falls back to the number where the system has no entry for the id, so a message can still name
// the owner.
std::string user_name(uid_t uid) {
  struct passwd* entry = ::getpwuid(uid);
  return entry ? entry->pw_name : std::to_string(uid);
}

std::string group_name(gid_t gid) {
  struct group* entry = ::getgrgid(gid);
  return entry ? entry->gr_name : std::to_string(gid);
}

std::string octal_mode(mode_t mode) {
  char text[8];
  // Keeps the set-id and sticky bits along with the permissions, so a shared directory shows as
  // 1777 and a plain one as 0755.
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// An entry of an access control list that lets someone write.
struct Writer {
  bool user;  // a user's entry, or else a group's
  unsigned id;
  bool owning_group;  // the entry of the directory's own group
};

// The entries of the directory FD's access control list that let anyone
// write in it, beyond its owner and others (the mode bits say those);
// nothing on a file system without such lists.  Read from the
// system.posix_acl_access attribute, as the system stores it: a version
// (2), then entries of a tag, permissions and an id, little-endian.
std::vector<Writer> acl_writers(int fd, const std::string& path, bool& listed) {
  std::vector<Writer> writers;
  listed = false;
#if defined(__linux__)
  std::vector<unsigned char> bytes(256);
  ssize_t size;
  for (;;) {
    size = ::fgetxattr(fd, "system.posix_acl_access", bytes.data(), bytes.size());
    if (size < 0 && errno == EBADF) {
      // A descriptor opened for its name alone: through its own entry.
      std::string self = "/proc/self/fd/" + std::to_string(fd);
      size = ::getxattr(self.c_str(), "system.posix_acl_access", bytes.data(), bytes.size());
    }
    if (size >= 0) break;
    if (errno == ERANGE) {
      // The list was larger than the buffer: it grows from 256 to 1024 bytes and on, and the read
      // starts over, through /proc again if the descriptor needs that.
      bytes.resize(bytes.size() * 4);
      continue;
    }
    // No list here, or a file system without them: listed stays false and the caller goes by the
    // mode bits.
    if (errno == ENODATA || errno == ENOTSUP) return writers;
    throw Stop(path + ": cannot read its access control list (" + errno_text(errno) +
               "), so the work cannot tell who may change it.");
  }
  // Put together byte by byte, so the result depends neither on the machine's byte order nor on
  // alignment.
  auto u16 = [&](size_t at) { return unsigned(bytes[at]) | unsigned(bytes[at + 1]) << 8; };
  auto u32 = [&](size_t at) {
    return uint32_t(u16(at)) | uint32_t(u16(at + 2)) << 16;
  };
  // Four bytes of version, then eight for each entry: three entries make 28 bytes, and (28 - 4) %
  // 8 is 0. This check also keeps the reads in the loops below within the bytes received.
  if (size < 4 || (size - 4) % 8 != 0 || u32(0) != 2)
    throw Stop(path + ": its access control list is of a kind the work cannot read, so it "
               "cannot tell who may change it.");
  listed = true;
  // The mask entry caps what the entries for named users, named groups and the owning group grant.
  // It is looked for in a pass of its own, since it must be known before any entry is weighed;
  // without one, 7 leaves the permissions as they are.
  unsigned mask = 7;
  for (ssize_t at = 4; at < size; at += 8)
    if (u16(at) == 0x10) mask = u16(at + 2);
  for (ssize_t at = 4; at < size; at += 8) {
    // An entry of 6 (read and write) under a mask of 5 comes to 4, so it lets nobody write and is
    // skipped.
    unsigned tag = u16(at), perm = u16(at + 2) & mask;
    if (!(perm & 2)) continue;
    if (tag == 0x02) writers.push_back({true, u32(at + 4), false});
    if (tag == 0x04) writers.push_back({false, 0, true});
    if (tag == 0x08) writers.push_back({false, u32(at + 4), false});
  }
#else
  (void)fd;
  (void)path;
#endif
  return writers;
}

// FD's directory NAME, opened without following a link; for its name
// alone where it may not be read.
int open_directory_at(int fd, const std::string& name) {
  int flags = O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  int opened = ::openat(fd, name.c_str(), O_RDONLY | flags);
#if defined(O_PATH)
  // A directory that may be passed through but not listed, such as one of mode 0711 owned by
  // another, refuses O_RDONLY. An O_PATH descriptor is still enough for fstat and for opening
  // names below it.
  if (opened < 0 && errno == EACCES) opened = ::openat(fd, name.c_str(), O_PATH | flags);
#endif
  return opened;
}

}  // namespace

// Members are initialised in the order of their declaration, so me_ has to be declared ahead of
// me_name_, which is worked out from it.
Trust::Trust() : me_(::geteuid()), me_name_(install::user_name(me_)) {
  for (const char* name : {"root", "staff"}) {
    if (struct group* entry = ::getgrnam(name)) groups_.push_back(entry->gr_gid);
  }
  // Group 0 counts whatever its name is here, even where no group is called root. A repeated id
  // does no harm, as the list is only searched.
  groups_.push_back(0);
}

bool Trust::trusted_group(gid_t group) const {
  for (gid_t g : groups_)
    if (g == group) return true;
  return false;
}

// Returns an empty string when the directory passes, or else the whole message for the user. It
// looks at the open descriptor, and path serves the messages alone. With place set, the directory
// is one that files go into, which is held to a stricter rule than one merely passed through.
std::string Trust::judge(int fd, const std::string& path, bool place) const {
  struct stat st;
  if (::fstat(fd, &st) != 0) return path + " cannot be looked at: " + errno_text(errno) + ".";
  if (!S_ISDIR(st.st_mode))
    return path + " is no longer a directory: something changed it while the checks ran.";
  if (st.st_uid != me_ && st.st_uid != 0) {
    std::string owner = install::user_name(st.st_uid);
    return path + " is owned by " + owner + " (uid " + std::to_string(st.st_uid) +
           "), who is neither you (" + me_name_ + ", uid " + std::to_string(me_) +
           ") nor root: its owner could change it between the checks and the work, and "
           "make them act elsewhere.  Run this as " + owner +
           ", who owns it, or choose a directory that you or root own (PREFIX=DIR).";
  }
  // A directory of mode 1777 thus passes as a step on the way, but not as the place itself.
  bool sticky = st.st_mode & S_ISVTX;
  // Where nobody can rename or remove what another owns, others may write.
  bool counts = place || !sticky;
  std::string bits = octal_mode(st.st_mode);
  if ((st.st_mode & S_IWOTH) && counts) {
    if (place && sticky)
      return path + " is shared (mode " + bits + "): anyone can put files in it, and a file "
             "of the unit goes into no such directory.  Choose a directory of your own below "
             "it (PREFIX=" + path + "/NAME), which the install makes.";
    return path + " can be changed by any user (mode " + bits + "): anyone could make the work "
           "act elsewhere.  Make it writable by its owner alone (chmod o-w " + path +
           "), or choose another directory (PREFIX=DIR).";
  }
  bool listed;
  std::vector<Writer> writers = acl_writers(fd, path, listed);
  // With a list, the mode's group bits are its mask: the group's own entry
  // says what the group may do.
  bool group_writes = (st.st_mode & S_IWGRP) != 0;
  if (listed) {
    // For example, mode 0775 with an owning group entry of r-x and a mask of rwx shows a group
    // write bit, though the group cannot write. Only an entry marked owning_group, its mask
    // already applied, sets this again.
    group_writes = false;
    for (const Writer& w : writers) group_writes = group_writes || w.owning_group;
  }
  if (group_writes && !trusted_group(st.st_gid) && counts)
    return path + " can be changed by the members of its group " + group_name(st.st_gid) +
           " (mode " + bits + "), who could make the work act elsewhere; only root's group "
           "and staff are trusted so.  Make it writable by its owner alone (chmod g-w " + path +
           "), or choose another directory (PREFIX=DIR).";
  for (const Writer& w : writers) {
    if (w.owning_group || !counts) continue;
    // An entry for the directory's owner, root or the user adds nobody new, since the ownership
    // test above already accepts them; a group's entry is held to the same list as the owning
    // group.
    if (w.user ? (w.id == st.st_uid || w.id == 0 || w.id == me_) : trusted_group(w.id))
      continue;
    std::string who = w.user ? "the user " + install::user_name(w.id) + " (uid " +
                                   std::to_string(w.id) + ")"
                             : "the members of the group " + group_name(w.id);
    std::string entry = (w.user ? "u:" : "g:") + std::to_string(w.id);
    return path + " lets " + who + " write in it, by an entry of its access control list "
           "(getfacl " + path + " shows it): they could make the work act elsewhere.  "
           "Remove the entry (setfacl -x " + entry + " " + path +
           "), or choose another directory (PREFIX=DIR).";
  }
  return "";
}

// Walks the name part by part from /, keeping a stack of open directories, and puts a link's
// target in place of the link. With /a/l a link to "../b", "/a/l/x" leaves "..", "b", "x" to do
// after /a, and ends as /b/x. Parts that do not exist yet are kept at the end of the name. Throws
// where judge refuses a directory, or where another user's link is met.
std::string Trust::true_name(const std::string& path, bool& through_link) const {
  through_link = false;
  std::deque<std::string> todo;
  for (const std::string& part : components(path)) todo.push_back(part);
  // The directories reached, from /, each open and judged.
  std::vector<std::pair<std::string, Fd>> reached;
  auto name_of = [&]() {
    std::string name;
    // Starts at 1, because the first element is / itself, with an empty name.
    for (size_t i = 1; i < reached.size(); ++i) name += "/" + reached[i].first;
    return name.empty() ? std::string("/") : name;
  };
  auto start_at_root = [&]() {
    // Closes the descriptors of all directories reached so far, so a number taken from the stack
    // earlier must not be used after this.
    reached.clear();
    Fd root(open_directory_at(AT_FDCWD, "/"));
    if (!root) throw Stop("/ cannot be looked at: " + errno_text(errno) + ".");
    std::string why = judge(root.get(), "/", false);
    if (!why.empty()) throw Stop(why);
    reached.emplace_back("", std::move(root));
  };
  start_at_root();
  std::vector<std::string> missing;
  int links = 0;
  while (!todo.empty()) {
    std::string part = todo.front();
    todo.pop_front();
    // Below a missing part there is nothing to look up, so the rest is settled as text. A ".."
    // removes the last missing part, and once none is left the walk goes on from the disk:
    // "/a/none/../b" looks up b in /a.
    if (!missing.empty()) {
      if (part == "..")
        missing.pop_back();
      else
        missing.push_back(part);
      continue;
    }
    if (part == "..") {
      // The stack gives the true parent even after a link was followed. The root stays, since its
      // parent is itself.
      if (reached.size() > 1) reached.pop_back();
      continue;
    }
    // Borrowed from the stack, which still owns and closes it.
    int holder = reached.back().second.get();
    std::string here = join(name_of(), part);
    struct stat st;
    if (::fstatat(holder, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) throw Stop(here + " cannot be looked at: " + errno_text(errno) + ".");
      missing.push_back(part);
      continue;
    }
    if (S_ISLNK(st.st_mode)) {
      if (st.st_uid != me_ && st.st_uid != 0)
        throw Stop(here + " is a symbolic link that " + install::user_name(st.st_uid) +
                   " (uid " + std::to_string(st.st_uid) + ") made, who is neither you (" +
                   me_name_ + ") nor root: its owner can point it anywhere, at any time, "
                   "whatever it points to now.  Give the directory by a name that passes "
                   "through nobody else's link (PREFIX=DIR).");
      // Counts over the whole walk, not for each part, so links that point at each other end with
      // a message instead of looping.
      if (++links > 40) throw Stop(here + ": too many symbolic links on the way.");
      // One byte more than the size reported, so a full buffer shows that the link grew since it
      // was looked at. Some file systems report 0 for a link, which gets 4096 bytes instead.
      std::vector<char> target(st.st_size > 0 ? size_t(st.st_size) + 1 : 4096);
      ssize_t n = ::readlinkat(holder, part.c_str(), target.data(), target.size());
      if (n < 0 || size_t(n) >= target.size())
        throw Stop(here + " cannot be read, or changed while it was read.");
      std::string to(target.data(), size_t(n));
      through_link = true;
      std::vector<std::string> parts = components(to);
      // The target's parts go in front of what is left, so they are walked first, and in order. A
      // relative target goes on from the directory that holds the link, which is still the top of
      // the stack; an absolute one starts again at /.
      todo.insert(todo.begin(), parts.begin(), parts.end());
      if (!to.empty() && to[0] == '/') start_at_root();
      continue;
    }
    if (!S_ISDIR(st.st_mode)) throw Stop(here + " is not a directory.");
    // Opened without following links, so a directory swapped for a link since the look above makes
    // this fail. The judging is then done on what was opened, not on the name.
    Fd dir(open_directory_at(holder, part));
    if (!dir) throw Stop(here + " cannot be looked at: " + errno_text(errno) + ".");
    std::string why = judge(dir.get(), here, false);
    if (!why.empty()) throw Stop(why);
    reached.emplace_back(part, std::move(dir));
  }
  std::string name = name_of();
  for (const std::string& part : missing) name = join(name, part);
  return name;
}

// Only the number of parts in place is kept. For /home/u/.local that is 3: open judges /, /home
// and /home/u as steps on the way, and from the third part down as directories that files go into.
Tree::Tree(const Trust& trust, const std::string& place)
    : trust_(trust), place_depth_(components(place).size()) {}

// Each part is opened from its parent's descriptor and judged before the next, so a rename higher
// up cannot lead the walk elsewhere. The caller owns the descriptor returned; any refusal throws.
Fd Tree::open(const std::string& path) const {
  Fd dir(open_directory_at(AT_FDCWD, "/"));
  if (!dir) throw Stop("/ cannot be looked at: " + errno_text(errno) + ".");
  std::string why = trust_.judge(dir.get(), "/", place_depth_ == 0);
  if (!why.empty()) throw Stop(why);
  std::string here = "/";
  size_t depth = 0;
  for (const std::string& part : components(path)) {
    here = join(here, part);
    ++depth;
    Fd next(open_directory_at(dir.get(), part));
    if (!next) {
      // Saved first, because the call to kind below may change errno.
      int error = errno;
      // With O_DIRECTORY and O_NOFOLLOW together, a link may be refused with either error, so kind
      // is asked which message fits.
      if (error == ELOOP || error == ENOTDIR) {
        if (kind(dir.get(), part) == Kind::link)
          throw Stop(here + " is a symbolic link, which the work does not follow.  Remove the "
                     "link, or choose another directory (PREFIX=DIR).");
        throw Stop(here + " is not a directory.");
      }
      throw Stop(here + " cannot be opened: " + errno_text(error) + ".");
    }
    why = trust_.judge(next.get(), here, depth >= place_depth_);
    if (!why.empty()) throw Stop(why);
    // The move closes the parent, which is no longer needed once its child is open.
    dir = std::move(next);
  }
  return dir;
}

// Looks at the entry itself, so a link to a directory is a link here, not a directory.
Kind Tree::kind(int dir, const std::string& name) {
  struct stat st;
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return Kind::none;
  if (S_ISLNK(st.st_mode)) return Kind::link;
  if (S_ISDIR(st.st_mode)) return Kind::directory;
  if (S_ISREG(st.st_mode)) return Kind::file;
  return Kind::other;
}

// Returns the last directory that exists on the way to path, with blocked left at none. If
// something other than a directory is in the way, it returns that entry's name instead, and
// blocked says what it is. Each step goes through open, so the directories it looks into are
// judged and a refusal throws.
std::string Tree::deepest_existing(const std::string& path, Kind& blocked) const {
  blocked = Kind::none;
  std::string here = "/";
  for (const std::string& part : components(path)) {
    Fd dir = open(here);
    Kind k = kind(dir.get(), part);
    if (k == Kind::none) return here;
    if (k != Kind::directory) {
      blocked = k;
      return join(here, part);
    }
    here = join(here, part);
  }
  return here;
}

namespace {

// What to do where the system said no to a write: EACCES and EPERM.
std::string denied_hint(int error) {
  return error == EACCES || error == EPERM
             ? "  You may not write there: run this as the one who may, or choose a "
               "directory of your own (PREFIX=$HOME/.local)."
             : "";
}

}  // namespace

// The name must not exist yet, as mkdirat fails on one that does. The directory starts as 0700, so
// nobody else can enter it before it is opened again and its owner checked; only then is the mode
// widened, through the descriptor.
void Tree::make_directory(int dir, const std::string& name, const std::string& path) const {
  if (::mkdirat(dir, name.c_str(), 0700) != 0) {
    int error = errno;
    throw Stop("cannot make the directory " + path + ": " + errno_text(error) + "." +
               denied_hint(error));
  }
  Fd made(open_directory_at(dir, name));
  struct stat st;
  if (!made || ::fstat(made.get(), &st) != 0 || st.st_uid != trust_.user())
    throw Stop(path + " is not the directory that the work made: something changed it.");
  // Readable by all, writable by its owner alone, whatever the umask.
  if (::fchmod(made.get(), 0755) != 0)
    throw Stop("cannot set the mode of " + path + ": " + errno_text(errno) + ".");
}

// O_EXCL makes this fail on a name that exists, even a link, so nothing is overwritten. The file
// stays 0600 while it is filled and gets its mode at the end, through fchmod, which the umask does
// not alter.
void Tree::write_new(int dir, const std::string& name, const std::string& bytes, mode_t mode,
                     const std::string& path) const {
  Fd file(::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                   0600));
  if (!file) {
    int error = errno;
    throw Stop("cannot write " + path + ": " + errno_text(error) + "." + denied_hint(error));
  }
  size_t done = 0;
  int error = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(file.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    // A write may take fewer bytes than asked, so the next one goes on from there.
    done += size_t(n);
  }
  if (!error && ::fchmod(file.get(), mode) != 0) error = errno;
  // Forces the bytes to the disk before the caller is told of success; fsync and close can both
  // report a write that failed late.
  if (!error && ::fsync(file.get()) != 0) error = errno;
  // release keeps the destructor from closing the same number again. After an earlier error this
  // is skipped, and the destructor closes the file.
  if (!error && ::close(file.release()) != 0) error = errno;
  // The first error is the one reported. The half-written file can be removed, as O_EXCL showed
  // that this call made it.
  if (error) {
    ::unlinkat(dir, name.c_str(), 0);
    throw Stop("cannot write " + path + ": " + errno_text(error) + ".");
  }
}

// Both names are in the same directory. Without no_replace an existing file is replaced in one
// step, so its name has either the old content or the new.
void Tree::rename(int dir, const std::string& from, const std::string& to, bool no_replace,
                  const std::string& path) {
  int result;
#if defined(RENAME_NOREPLACE)
  result = no_replace ? ::renameat2(dir, from.c_str(), dir, to.c_str(), RENAME_NOREPLACE)
                      : ::renameat(dir, from.c_str(), dir, to.c_str());
#else
  if (no_replace && kind(dir, to) != Kind::none) {
    // Set by hand so that the message below reads as it would from the system call.
    errno = EEXIST;
    result = -1;
  } else {
    result = ::renameat(dir, from.c_str(), dir, to.c_str());
  }
#endif
  if (result != 0)
    throw Stop("cannot put " + path + " in place: " + errno_text(errno) + ".");
}

// Gives nothing for a missing name, a link, anything but a regular file, or a failed read; an
// empty file gives an empty string, which is a different answer.
std::optional<std::string> Tree::read_file(int dir, const std::string& name) {
  // O_NONBLOCK keeps the open from waiting on a named pipe that has no writer; the test for a
  // regular file then turns the pipe away.
  Fd file(::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st;
  if (!file || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  std::string bytes;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(file.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    bytes.append(buffer, size_t(n));
  }
  return bytes;
}

void Tree::remove_file(int dir, const std::string& name, const std::string& path) {
  // A file already gone counts as removed, so the call can be repeated.
  if (::unlinkat(dir, name.c_str(), 0) != 0 && errno != ENOENT)
    throw Stop("cannot remove " + path + ": " + errno_text(errno) + ".");
}

// Does not throw: a directory that still has entries stays and gives false, for the caller to
// weigh.
bool Tree::remove_directory(int dir, const std::string& name) {
  return ::unlinkat(dir, name.c_str(), AT_REMOVEDIR) == 0;
}

std::vector<std::string> Tree::entries(int dir) {
  std::vector<std::string> names;
  // closedir closes the descriptor that the stream was given, so the stream gets one of its own
  // and dir stays open for the caller. Opening "." afresh also starts the listing at its
  // beginning.
  int copy = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (copy < 0) return names;
  DIR* stream = ::fdopendir(copy);
  if (!stream) {
    ::close(copy);
    return names;
  }
  while (struct dirent* entry = ::readdir(stream)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(stream);
  return names;
}

// SHA-256 (FIPS 180-4), for the sums that the journal keeps.
std::string sha256_hex(const std::string& bytes) {
  static const uint32_t k[64] = {
      0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4,
      0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe,
      0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f,
      0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7,
      0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc,
      0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
      0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116,
      0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
      0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
      0xc67178f2};
  uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                   0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::string data = bytes;
  uint64_t bits = uint64_t(bytes.size()) * 8;
  // Pads to whole blocks of 64 bytes with 0x80, zeros and the length in bits as eight bytes,
  // highest first. Three bytes grow to 4, 56 and then 64; 56 bytes no longer leave room for the
  // length and take two blocks, 128.
  data += char(0x80);
  while (data.size() % 64 != 56) data += char(0);
  for (int i = 7; i >= 0; --i) data += char((bits >> (8 * i)) & 0xff);
  auto rotr = [](uint32_t x, int n) { return (x >> n) | (x << (32 - n)); };
  for (size_t block = 0; block < data.size(); block += 64) {
    uint32_t w[64];
    for (int i = 0; i < 16; ++i) {
      // Read as unsigned, since a plain char of 0x80 or more could be negative and spill ones into
      // the higher bits.
      const unsigned char* p = reinterpret_cast<const unsigned char*>(data.data() + block + 4 * i);
      w[i] = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    }
    for (int i = 16; i < 64; ++i) {
      uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
      uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
    for (int i = 0; i < 64; ++i) {
      // The sums are meant to wrap at 32 bits, which uint32_t does by definition.
      uint32_t t1 = hh + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + k[i] + w[i];
      uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
      hh = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    // The sums carry over into the next block, so blocks must be taken in order.
    h[0] += a; h[1] += b; h[2] += c; h[3] += d; h[4] += e; h[5] += f; h[6] += g; h[7] += hh;
  }
  std::string out;
  char hex[9];
  for (uint32_t v : h) {
    // Zeros in front are kept, so the result has 64 digits whatever the values; the ninth byte of
    // hex holds the terminator.
    std::snprintf(hex, sizeof hex, "%08x", v);
    out += hex;
  }
  return out;
}

}  // namespace install
