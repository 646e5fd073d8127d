// Copyright (C) 2026 The profile-startup developers
//
// This file is part of profile-startup, free software under the GNU
// General Public License, version 3 or later; see COPYING.

// A profile's library tree, walked as the host's subdirectory scan walks
// it, by the rules of `normal-top-level-add-subdirs-to-load-path' in the
// host's startup.el (the same in Emacs 28, 29 and 30).  Breadth first, the
// scan puts each directory on the list once it reaches it, and descends
// into the entries of a directory that
namespace startup::scan_rules {
// - begin with a letter or digit ("\\`[[:alnum:]]"; for a name that is
//   not ASCII, the host says),
// - are none of these (the lower-case ones for DOS and Windows),
constexpr const char* skipped[] = {"RCS", "CVS", "rcs", "cvs"};
// - are directories, through links, that hold no file of this name,
constexpr char nosearch[] = ".nosearch";
// taken in the order of the directory's listing, which the host sorts by
// `string-lessp' of the names as it decodes them; unless it has reached
// the same directory before (its identity is in the record): then the
// directory goes on the list, and is not listed again.
// The host versions whose scan this describes.
constexpr int first_version = 28;
constexpr int last_version = 30;
}  // namespace startup::scan_rules

// The walk does it with the POSIX directory functions, as few per
// directory as the listing allows: an open relative to the directory that
// listed it (openat), an fstat, the listing (fdopendir, readdir), one
// close, the entry types that the listing gives, and a look at the name
// itself only for a link; `.nosearch' is looked up only when the listing
// names it.  The host is asked only what only it knows:
// how it decodes a name that is not ASCII, whether that begins with a
// letter or digit and how it sorts, and, by the rule, what its file-name
// handlers make of each directory put on the list.
//
// Where the host's scan would fail or do harm, the walk does the sound
// thing instead:
// - a directory whose listing fails (a package left at mode 0700 by a root
//   install under umask 077, a link to one, /proc/self/map_files) is
//   passed over with all below it; the host's scan stops there with a
//   file error and adds nothing of the tree;
// - it never descends into a directory that holds the library directory
//   (a link to / or to an ancestor), through which the host's scan would
//   walk the whole file system; every other link is followed as the scan
//   follows it;
// - a directory whose name does not count by the rule is passed over with
//   all below it, and is not recorded.
#include "library_tree.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <unordered_set>

#include "host/symbols.hpp"

namespace startup {

namespace sym = host::sym;

// The sets of identities.

std::size_t IdentitySet::slot(const Identity& id) const {
  std::size_t mask = slots_.size() - 1;
  std::size_t i = static_cast<std::size_t>((id.inode * 0x9e3779b97f4a7c15ULL) ^ id.device) & mask;
  while (used_[i] && !(slots_[i] == id)) i = (i + 1) & mask;
  return i;
}

bool IdentitySet::contains(const Identity& id) const {
  return size_ > 0 && used_[slot(id)];
}

void IdentitySet::insert(const Identity& id) {
  if (2 * (size_ + 1) > slots_.size()) {
    std::vector<Identity> old;
    old.swap(slots_);
    std::vector<bool> old_used;
    old_used.swap(used_);
    std::size_t capacity = old.empty() ? 16 : 2 * old.size();
    slots_.assign(capacity, Identity{});
    used_.assign(capacity, false);
    size_ = 0;
    for (std::size_t i = 0; i < old.size(); ++i)
      if (old_used[i]) insert(old[i]);
  }
  std::size_t i = slot(id);
  if (used_[i]) return;
  used_[i] = true;
  slots_[i] = id;
  ++size_;
}

// The record.

void ScanRecord::seed(const Env& env) {
  seeded_ = true;
  if (env.is_nil(value_)) return;
  emacs_value entries = env.call(sym::vconcat, {value_});
  for (std::ptrdiff_t i = 0, n = env.size(entries); i < n; ++i) {
    emacs_value entry = env.at(entries, i);
    // Only a list of two integers is `equal' to an identity that the scan
    // makes; whatever else someone put there stays, and matches nothing.
    if (!env.eq(env.type_of(entry), env[sym::cons])) continue;
    emacs_value pair = nullptr;
    if (env.fails_with(sym::error, [&] { pair = env.call(sym::vconcat, {entry}); })) continue;
    Identity id{};
    if (env.size(pair) == 2 && env.natural(env.at(pair, 0), &id.inode) &&
        env.natural(env.at(pair, 1), &id.device))
      set_.insert(id);
  }
}

bool ScanRecord::seen(const Env& env, const Identity& id) {
  if (!seeded_) seed(env);
  return set_.contains(id);
}

void ScanRecord::add(const Identity& id) {
  changed_ = true;
  set_.insert(id);
  added_.push_back(id);
}

emacs_value ScanRecord::value(const Env& env) {
  if (added_.empty()) return value_;
  std::vector<emacs_value> ids;
  ids.reserve(added_.size());
  for (auto id = added_.rbegin(); id != added_.rend(); ++id)
    ids.push_back(env.call(sym::list, {env.natural(id->inode), env.natural(id->device)}));
  value_ = env.call(sym::nconc, {env.call(sym::list, ids), value_});
  added_.clear();
  return value_;
}

emacs_value ScanRecord::published(const Env& env) {
  emacs_value mine = value(env);
  emacs_value now = env.value(sym::subdirs_inode_list);
  if (env.eq(now, base_)) return mine;
  emacs_value added = env.call(sym::butlast, {mine, env.call(sym::length, {base_})});
  return env.call(sym::nconc, {added, now});
}

void ScanRecord::replace(emacs_value value) {
  changed_ = true;
  value_ = value;
  added_.clear();
  set_.clear();
  seeded_ = false;
}

// Names as the system takes them.

std::string system_name(const Env& env, emacs_value name, const host::Text& text) {
  if (!text.raw && ascii(text.bytes)) return text.bytes;
  emacs_value bytes = env.call(sym::file_name_bytes, {name});
  std::string path(static_cast<std::size_t>(env.size(bytes)), '\0');
  for (std::size_t i = 0; i < path.size(); ++i) {
    std::uint64_t byte = 0;
    env.natural(env.at(bytes, static_cast<std::ptrdiff_t>(i)), &byte);
    path[i] = static_cast<char>(byte);
  }
  return path;
}

// Directories open for listing.

namespace {

// The directory's descriptor, or minus the error number.
long open_directory(int dir, const std::string& name, bool nofollow) {
  int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  if (nofollow) flags |= O_NOFOLLOW;
  long fd;
  do fd = ::openat(dir, name.c_str(), flags);
  while (fd < 0 && errno == EINTR);
  return fd < 0 ? -errno : fd;
}

}  // namespace

OpenDirectory OpenDirectory::open_at(int dir, const std::string& name, bool link) {
  OpenDirectory d;
  // Where it may be a directory, without following a link first: the
  // scan records a link's own identity, which needs a look at the name
  // once more.
  long fd = link ? -ENOTDIR : open_directory(dir, name, true);
  if (fd == -ENOTDIR) {
    d.link_ = true;
    fd = open_directory(dir, name, false);
  }
  d.fd_ = fd < 0 ? -1 : static_cast<int>(fd);
  return d;
}

OpenDirectory OpenDirectory::open(const std::string& path, bool link) {
  return open_at(AT_FDCWD, path, link);
}

OpenDirectory& OpenDirectory::operator=(OpenDirectory&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.fd_;
    stream_ = other.stream_;
    link_ = other.link_;
    other.fd_ = -1;
    other.stream_ = nullptr;
  }
  return *this;
}

OpenDirectory::~OpenDirectory() { close(); }

void OpenDirectory::close() {
  if (stream_)
    ::closedir(stream_);  // and FD with it
  else if (fd_ >= 0)
    ::close(fd_);
  stream_ = nullptr;
  fd_ = -1;
}

DIR* OpenDirectory::stream() {
  if (!stream_ && fd_ >= 0) stream_ = ::fdopendir(fd_);
  return stream_;
}

// Whether the host's scan is its own.

bool walks_as_the_host(const Env& env) {
  std::uint64_t version = 0;
  if (!env.natural(env.value(sym::emacs_major_version), &version) ||
      version < scan_rules::first_version || version > scan_rules::last_version)
    return false;
  emacs_value scan = env.call(sym::symbol_function, {env[sym::add_subdirs_to_load_path]});
  // Advice, and a redefinition, make another object.  The host's own is
  // native code of its preloaded startup.el where the host compiles to
  // native code, byte code with its documentation in the host's DOC file
  // otherwise.
  if (!env.is_nil(env.call(sym::featurep, {env[sym::native_compile]}))) {
    if (env.is_nil(env.call(sym::subr_native_elisp_p, {scan}))) return false;
    std::string file;
    return env.utf8(env.call(sym::native_comp_unit_file,
                             {env.call(sym::subr_native_comp_unit, {scan})}),
                    &file) &&
           file.find("/preloaded/startup-") != std::string::npos;
  }
  if (env.is_nil(env.call(sym::byte_code_function_p, {scan}))) return false;
  emacs_value doc = nullptr;
  return !env.fails_with(sym::error, [&] { doc = env.call(sym::aref, {scan, env.integer(4)}); }) &&
         env.eq(env.type_of(doc), env[sym::integer]);
}

namespace {

// The system's side.

Identity identity_of(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_ino), static_cast<std::uint64_t>(st.st_dev)};
}

// One entry of a listing that may be a directory to descend into.
struct Entry {
  std::size_t at, size;       // its name, in the listing's names
  std::uint64_t inode;        // as the listing gives it
  unsigned char type;         // DT_DIR, DT_LNK or DT_UNKNOWN
  emacs_value decoded;        // its name as the host decodes it, where not ASCII
  std::string text;           // the decoded name's UTF-8, or its raw text
  bool raw;
  bool substitute;            // the rule needs `substitute-in-file-name'
  bool passed_over;           // its decoded name begins with no letter or digit
};

struct Listing {
  std::string names;
  std::vector<Entry> entries;
  std::vector<std::string> autoloads;  // where asked for: see PackageNotes
  std::vector<std::string> lisp;       // the same
  bool nosearch = false;  // the listing names `.nosearch'
  bool foreign = false;   // an entry's name is not ASCII
  bool unprintable = false;  // where LISP is asked for: a name is not printable ASCII
};

// What a listing notes beyond the walk's own needs: see PackageNotes.
struct Wanted {
  bool autoloads = false;
  bool lisp = false;
};

bool alnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool skipped(std::string_view name) {
  for (const char* s : scan_rules::skipped)
    if (name == s) return true;
  return false;
}

// Whether an entry of a listing, by its NAME and its TYPE as the listing
// gives it, may be a package's autoloads file: "NAME-autoloads." and a
// suffix, anything but a directory; the set-up decides which are.
bool autoloads_candidate(std::string_view name, unsigned char type) {
  return type != DT_DIR && name.find("-autoloads.") != std::string_view::npos;
}

// Whether NAME, an entry's name of printable ASCII, names a Lisp library
// as the host's search for shadows takes it: "\\.elc?\\(?:\\.gz\\)?\\'",
// whatever the entry is.
bool lisp_library(std::string_view name) {
  auto ends = [&](std::string_view suffix) {
    return name.size() >= suffix.size() && name.substr(name.size() - suffix.size()) == suffix;
  };
  return ends(".el") || ends(".elc") || ends(".el.gz") || ends(".elc.gz");
}

bool printable(std::string_view name) {
  for (char c : name) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte > 0x7e) return false;
  }
  return true;
}

// Reads the directory DIR into LISTING, with what WANTED asks for; false
// if the listing fails.
bool list_directory(OpenDirectory& dir, Listing* listing, Wanted wanted) {
  DIR* stream = dir.stream();
  if (!stream) return false;
  for (;;) {
    errno = 0;
    const struct dirent* d = ::readdir(stream);
    if (!d) return errno == 0;
    std::string_view name(d->d_name);
    if (name == scan_rules::nosearch) listing->nosearch = true;
    if (wanted.autoloads && autoloads_candidate(name, d->d_type))
      listing->autoloads.emplace_back(name);
    if (wanted.lisp) {
      if (!printable(name))
        listing->unprintable = true;
      else if (lisp_library(name))
        listing->lisp.emplace_back(name);
    }
    if (d->d_type != DT_DIR && d->d_type != DT_LNK && d->d_type != DT_UNKNOWN) continue;
    auto first = static_cast<unsigned char>(name.front());
    if (first < 0x80 && !alnum(first)) continue;
    if (skipped(name)) continue;
    listing->entries.push_back({listing->names.size(), name.size(),
                                static_cast<std::uint64_t>(d->d_ino), d->d_type, nullptr, {},
                                false, false, false});
    listing->names.append(name);
    if (!ascii(name)) listing->foreign = true;
  }
}


// The way to the directories of one tree, as the walk and the host's
// scan reach them: which directories hold the tree, and which names pass
// through a process-relative tree, each looked up once.
class Way {
 public:
  explicit Way(std::string tree) : tree_(std::move(tree)) {}
  bool holds_the_tree(const Identity& id);
  bool through_process_tree(const std::string& path);

 private:
  std::string tree_;
  IdentitySet above_;
  bool above_made_ = false;
  std::unordered_set<std::string> plain_;  // names resolved already that are no link
};

class Walk {
 public:
  Walk(const Env& env, LibraryTree& tree, ScanRecord& record, PackageNotes* notes)
      : env_(env), record_(record), notes_(notes), way_(tree.path), top_(std::move(tree.open)) {
    queue_.push_back({tree.path, 0, tree.directory, 0, DT_DIR, tree.ascii, false, false, {}});
  }

  // The directories below the tree, or none if its own cannot be listed.
  std::optional<std::vector<emacs_value>> run();

 private:
  // A directory that the walk has reached.
  struct Queued {
    std::string path;           // as the system takes it
    std::size_t parent;         // its index in the queue; the tree's own is 0
    emacs_value value;          // its name as a host string, once made
    std::uint64_t listed_inode; // as its parent's listing gives it
    unsigned char type;         // as its parent's listing gives it
    bool ascii;                 // PATH is its text
    bool raw;                   // its own name's text holds raw bytes
    bool substitute;            // the rule needs `substitute-in-file-name'
    std::string text;           // its own name's text, where not ASCII
    emacs_value decoded = nullptr;
    std::uint64_t device = 0;   // once reached
  };

  bool enter(std::size_t i, OpenDirectory& dir, Identity* own, Identity* reached, bool* seen,
             Listing* listing);
  void done_with(std::size_t i);
  bool counts(std::size_t i);
  emacs_value value_of(std::size_t i);
  void queue_entries(std::size_t i, Listing& listing);

  const Env& env_;
  ScanRecord& record_;
  PackageNotes* notes_;
  std::vector<Queued> queue_;
  Way way_;
  OpenDirectory top_;
  // The directories whose entries are opened relative to them, so that
  // nothing swapped after a listing redirects the walk: each kept open
  // until its last entry is, at most so many at once; the entries of
  // others are opened by their whole names.
  static constexpr std::size_t most_kept = 256;
  std::vector<OpenDirectory> kept_;     // by queue index, where kept
  std::vector<std::size_t> waiting_;    // entries of each not opened yet
  std::size_t kept_count_ = 0;  // the tree's own directory, opened already
};

namespace {

bool under_process_tree(const std::string& name) {
  for (std::string_view tree : facts::process_relative)
    if (name.size() + 1 >= tree.size() &&
        std::string_view(name).substr(0, tree.size() - 1) == tree.substr(0, tree.size() - 1) &&
        (name.size() + 1 == tree.size() || name[tree.size() - 1] == '/'))
      return true;
  return false;
}

}  // namespace

// Whether PATH, resolved link by link as the system resolves it, passes
// through a tree whose meaning depends on the process that looks
// (/proc/self/cwd is the current directory of whoever asks): a link
// there is passed over, as a name that fails the rule.  A name that does
// not resolve, or more links than the system follows, counts as passing.
// Names found to be no link are kept, so that the links of one tree cost
// a look at their own part of the way.
bool Way::through_process_tree(const std::string& path) {
  constexpr int most_links = 40;  // as Linux's own limit
  std::vector<std::string> todo;  // the components left, last first
  auto push = [&todo](std::string_view name) {
    std::vector<std::string> parts;
    for (std::size_t i = 0; i <= name.size();) {
      std::size_t end = name.find('/', i);
      if (end == std::string_view::npos) end = name.size();
      parts.emplace_back(name.substr(i, end - i));
      i = end + 1;
    }
    todo.insert(todo.end(), parts.rbegin(), parts.rend());
  };
  push(path);
  std::string done;  // resolved so far: "" for the root
  int links = 0;
  char target[4096];
  while (!todo.empty()) {
    std::string c = std::move(todo.back());
    todo.pop_back();
    if (c.empty() || c == ".") continue;
    if (c == "..") {
      done.resize(done.rfind('/') == std::string::npos ? 0 : done.rfind('/'));
      continue;
    }
    std::string next = done + "/" + c;
    if (under_process_tree(next)) return true;
    if (plain_.count(next)) {
      done = std::move(next);
      continue;
    }
    struct stat st;
    if (::lstat(next.c_str(), &st) != 0) return true;
    if (!S_ISLNK(st.st_mode)) {
      plain_.insert(next);
      done = std::move(next);
      continue;
    }
    long n = ::readlink(next.c_str(), target, sizeof target);
    if (n <= 0 || n >= static_cast<long>(sizeof target) || ++links > most_links) return true;
    std::string_view to(target, static_cast<std::size_t>(n));
    if (to.front() == '/') done.clear();
    push(to);
  }
  return false;
}

// Whether ID is that of a directory that holds the tree: one of the
// directories on the way to it, through links as the system resolves
// them.  Looked up once per tree, and only for a link or a mount point:
// a directory reached by an entry of its own parent holds nothing on the
// way there, unless its parent does.
bool Way::holds_the_tree(const Identity& id) {
  if (!above_made_) {
    above_made_ = true;
    std::string up = tree_;
    while (up.size() > 1) {
      std::size_t slash = up.find_last_of('/');
      up.resize(slash == 0 ? 1 : slash);
      struct stat st;
      if (::stat(up.c_str(), &st) == 0) above_.insert(identity_of(st));
    }
  }
  return above_.contains(id);
}

// Opens the directory I and reads what the walk needs of it: its identity
// as the scan records it (OWN) and that of the directory reached (through
// a link), whether the record holds the first, and its listing unless it
// does.  False if it is passed over: it is no directory, cannot
// be listed, holds `.nosearch' or holds the tree.
bool Walk::enter(std::size_t i, OpenDirectory& dir, Identity* own, Identity* reached, bool* seen,
                 Listing* listing) {
  const std::string& path = queue_[i].path;
  bool listed_link = queue_[i].type == DT_LNK;
  int at = AT_FDCWD;
  std::string name = path;
  if (i == 0) {
    dir = std::move(top_);
  } else {
    std::size_t parent = queue_[i].parent;
    if (parent < kept_.size() && kept_[parent]) {
      at = kept_[parent].fd();
      name = path.substr(queue_[parent].path.size() + 1);
    }
    dir = OpenDirectory::open_at(at, name, listed_link);
  }
  if (!dir) return false;
  struct stat st;
  int fd = dir.fd();
  bool link = dir.link();
  if (::fstat(fd, &st) != 0) return false;
  Identity target = identity_of(st);
  *own = target;
  *reached = target;
  if (link) {
    struct stat ls;
    if (::fstatat(at, name.c_str(), &ls, AT_SYMLINK_NOFOLLOW) != 0) return false;
    *own = identity_of(ls);
  }
  queue_[i].device = static_cast<std::uint64_t>(st.st_dev);
  if (i > 0) {
    const Queued& q = queue_[i];
    bool other_device = q.device != queue_[q.parent].device;
    bool other_inode = static_cast<std::uint64_t>(st.st_ino) != q.listed_inode;
    // Opened by its whole name, a directory that the listing gave as one
    // but that is another now, on the same device, is not the one listed:
    // a directory on the way changed since.
    if (!link && at == AT_FDCWD && q.type == DT_DIR && !other_device && other_inode) return false;
    if ((link || other_device || other_inode) && way_.holds_the_tree(target)) return false;
    if (link && way_.through_process_tree(path)) return false;
  }
  *seen = record_.seen(env_, *own);
  // A directory reached before is not listed for the walk again; where
  // the packages are asked for, it is for them, since it goes on the list.
  Wanted wanted{notes_ != nullptr, notes_ && notes_->lisp};
  if (!*seen) {
    if (!list_directory(dir, listing, wanted)) return false;
  } else if (notes_) {
    Listing packages;
    if (list_directory(dir, &packages, wanted)) {
      listing->autoloads = std::move(packages.autoloads);
      listing->lisp = std::move(packages.lisp);
      listing->unprintable = packages.unprintable;
    } else {
      listing->unprintable = true;  // not listed: nothing to vouch for
    }
  }
  // As `file-exists-p' asks: through a link, and not for one that the
  // user cannot reach.
  return i == 0 || !(*seen || listing->nosearch) ||
         ::faccessat(fd, scan_rules::nosearch, F_OK, AT_EACCESS) != 0;
}

emacs_value Walk::value_of(std::size_t i) {
  Queued& q = queue_[i];
  if (!q.value) {
    if (q.ascii)
      q.value = env_.text(q.path);
    else {
      const Queued& parent = queue_[q.parent];
      std::string_view own = std::string_view(q.path).substr(parent.path.size() + 1);
      q.value = env_.call(sym::concat, {value_of(q.parent), env_.string("/"),
                                        q.decoded ? q.decoded : env_.text(own)});
    }
  }
  return q.value;
}

// Whether the directory I counts by the rule, as the host will take it:
// its own name was proved when it was queued, below a directory that
// counts; what is left is the host's.
bool Walk::counts(std::size_t i) {
  const Queued& q = queue_[i];
  emacs_value dir = q.ascii ? env_.text(q.path + "/")
                            : env_.call(sym::concat, {value_of(i), env_.string("/")});
  return confirmed(env_, dir, q.substitute ? Proof::substitute : Proof::local, q.raw);
}

void Walk::queue_entries(std::size_t i, Listing& listing) {
  std::vector<Entry>& entries = listing.entries;
  // An entry's name as the listing gives it.
  auto own = [&](const Entry& e) { return std::string_view(listing.names).substr(e.at, e.size); };
  if (listing.foreign) {
    std::vector<emacs_value> names;
    for (const Entry& e : entries)
      if (!ascii(own(e))) names.push_back(env_.string(own(e)));
    emacs_value decoded = env_.call(sym::decode_names, {env_.call(sym::list, names)});
    std::ptrdiff_t k = 0;
    for (Entry& e : entries)
      if (!ascii(own(e))) {
        e.decoded = env_.at(decoded, k++);
        if (env_.is_nil(e.decoded)) {
          e.passed_over = true;
          continue;
        }
        host::Text text = env_.text_of(e.decoded);
        e.text = std::move(text.bytes);
        e.raw = text.raw;
      }
  }
  auto name = [&](const Entry& e) { return e.decoded ? std::string_view(e.text) : own(e); };
  // The rule, for the entry's own name; the rest of its name counts.
  entries.erase(std::remove_if(entries.begin(), entries.end(),
                               [&](Entry& e) {
                                 if (e.passed_over) return true;
                                 Proof proof = prove_component(env_, name(e), e.raw);
                                 e.substitute = proof == Proof::substitute;
                                 return proof == Proof::not_local;
                               }),
                entries.end());
  // The host's order: `string-lessp' of the decoded names, which is the
  // order of their UTF-8; for a name with raw bytes, the host compares.
  std::sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
    if (!a.raw && !b.raw) return name(a) < name(b);
    auto string = [&](const Entry& e) { return e.decoded ? e.decoded : env_.text(name(e)); };
    return !env_.is_nil(env_.call(sym::string_lessp, {string(a), string(b)}));
  });
  const std::string parent = queue_[i].path;
  bool parent_ascii = queue_[i].ascii;
  for (const Entry& e : entries) {
    std::string path;
    path.reserve(parent.size() + 1 + e.size);
    path.append(parent).append("/").append(own(e));
    queue_.push_back({std::move(path), i, nullptr, e.inode, e.type, parent_ascii && !e.decoded,
                      e.raw, e.substitute, e.decoded ? e.text : std::string(), e.decoded});
  }
}

std::optional<std::vector<emacs_value>> Walk::run() {
  std::vector<emacs_value> found;
  for (std::size_t i = 0; i < queue_.size(); ++i) {
    // A walk of a big tree takes a while: C-g ends it, and the stage.
    if (i % 64 == 63) env_.allow_quit();
    Identity own{}, reached{};
    bool seen = false;
    Listing listing;
    OpenDirectory dir;
    bool entered = enter(i, dir, &own, &reached, &seen, &listing);
    if (i > 0) done_with(queue_[i].parent);
    if (!entered) {
      if (i == 0) return std::nullopt;
      continue;
    }
    if (i > 0) {
      if (!counts(i)) continue;
      found.push_back(value_of(i));
    }
    if (notes_) {
      for (std::string& file : listing.autoloads) notes_->files.emplace_back(found.size(), std::move(file));
      if (notes_->lisp && !listing.unprintable) {
        // As `file-accessible-directory-p' asks before the host lists it.
        if (::faccessat(dir.fd(), ".", F_OK, AT_EACCESS) != 0) listing.lisp.clear();
        notes_->listings.push_back({found.size(), reached, std::move(listing.lisp)});
      }
    }
    if (seen) continue;
    record_.add(own);
    std::size_t before = queue_.size();
    queue_entries(i, listing);
    if (queue_.size() > before && kept_count_ < most_kept) {
      if (kept_.size() <= i) {
        kept_.resize(i + 1);
        waiting_.resize(i + 1);
      }
      kept_[i] = std::move(dir);
      waiting_[i] = queue_.size() - before;
      ++kept_count_;
    }
  }
  return found;
}

// One entry of the directory I has been opened: I is closed after its last.
void Walk::done_with(std::size_t i) {
  if (i >= kept_.size() || !kept_[i] || --waiting_[i] > 0) return;
  kept_[i] = OpenDirectory();
  --kept_count_;
}


// What the host's scan added to the list that it was given, held to the
// rule: an entry that does not count goes, with every entry below it.
// So is a directory that holds the tree (the scan walks up a link to
// ".."), and one reached through a link that passes through a
// process-relative tree, as the walk passes them over.
std::vector<emacs_value> scanned_entries(const Env& env, const LibraryTree& tree,
                                         emacs_value path) {
  std::vector<emacs_value> kept;
  std::vector<std::string> gone;  // in directory form
  Way way(tree.path);
  emacs_value entries = env.call(sym::vconcat, {path});
  for (std::ptrdiff_t i = 0, n = env.size(entries); i < n; ++i) {
    emacs_value entry = env.at(entries, i);
    if (env.eq(entry, tree.directory) || !env.eq(env.type_of(entry), env[sym::string])) continue;
    emacs_value dir = env.call(sym::concat, {entry, env.string("/")});
    host::Text text = env.text_of(dir);
    bool below = std::any_of(gone.begin(), gone.end(), [&](const std::string& g) {
      return text.bytes.compare(0, g.size(), g) == 0;
    });
    bool away = below || !local_directory(env, dir, text);
    if (!away) {
      std::string name = system_name(env, entry, env.text_of(entry));
      struct stat st;
      away = ::lstat(name.c_str(), &st) != 0 ||
             (S_ISLNK(st.st_mode) && way.through_process_tree(name)) ||
             ::stat(name.c_str(), &st) != 0 || way.holds_the_tree(identity_of(st));
    }
    if (away)
      gone.push_back(std::move(text.bytes));
    else
      kept.push_back(entry);
  }
  return kept;
}

}  // namespace

std::optional<std::vector<emacs_value>> library_subdirectories(const Env& env, LibraryTree& tree,
                                                               ScanRecord& record, bool walk,
                                                               PackageNotes* notes) {
  if (!walk) {
    tree.open = OpenDirectory();
    emacs_value before = record.value(env);
    emacs_value scanned = nullptr;
    if (!env.fails_with(sym::file_error, [&] {
          scanned = env.call(sym::host_scan, {tree.directory, before});
        })) {
      record.replace(env.call(sym::cdr, {scanned}));
      std::vector<emacs_value> below = scanned_entries(env, tree, env.call(sym::car, {scanned}));
      if (notes)
        for (std::size_t i = 0; i <= below.size(); ++i) notes->unlisted.push_back(i);
      return below;
    }
    // The scan stops at the first directory that it cannot list, and adds
    // nothing of the tree: the walk passes over such directories.
    tree.open = OpenDirectory::open(tree.path);
  }
  return Walk(env, tree, record, notes).run();
}

}  // namespace startup
