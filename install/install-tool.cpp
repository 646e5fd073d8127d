// Copyright (C) 2026 The profile-startup developers
//
// This file is part of profile-startup, free software under the GNU
// General Public License, version 3 or later; see COPYING.

// profile-startup-install: the install and the uninstall.
//
//   profile-startup-install install [--plan FILE] [--strip] [--emacs PROGRAM]
//                                   [--record FILE] [--site-start-d DIR] PREFIX
//   profile-startup-install uninstall PREFIX
//
// DESTDIR, where set, stages the tree; PROFILE_STARTUP_REPLACE_SITE_START
// (yes) lets the install replace a site-start that is not the unit's.
//
// The install puts each file of the plan (the build's install-plan.txt,
// "SOURCE|DIRECTORY|KIND" a line, DIRECTORY relative to the prefix, KIND
// module, program or data) in place, and keeps the journal
// PREFIX/share/doc/profile-startup/install-manifest, from which the
// uninstall takes it back:
//
// - It trusts only what nobody else can change (tree.hpp), the prefix and
//   DESTDIR as given included, and acts by descriptors on what it judged.
//   A prefix reached through a trusted link is used by its true name.
// - Every file reaches its place by a rename from a complete copy in the
//   same directory; site-start comes last, so that an install that stops
//   halfway leaves no editor running a unit that is not all there.
// - The journal names each directory, file and temporary copy before it
//   is made: the directories on the way to the journal itself, which
//   cannot be named before the journal is there, are made under a
//   temporary name (.NAME.profile-startup-new) with the journal inside,
//   then renamed into place at once.  The uninstall removes the journal
//   last, by renaming what holds it away under that name first.  However
//   either ends, kill -9 included, one uninstall takes back all there is.
// - A site-start there that is not the unit's stops the install, unless
//   told to replace it: it is then kept as
//   site-start.el.before-profile-startup, which the unit's site-start
//   loads after the unit, and the uninstall puts it back.
// - With --site-start-d DIR (Debian's /etc/emacs/site-start.d), no
//   site-start is put in place: the unit's goes into the site directory as
//   the library profile-startup-start, and a drop-in, DIR/50profile-startup.el,
//   loads it by its whole name, whatever else the editor's start runs.  The
//   drop-in comes last, and the journal names it by its whole name.
// - A file that an earlier install put in place and this one does not
//   goes, if it is still as that install left it.

#include "install/tree.hpp"
#include "install/released.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sstream>

extern char** environ;

namespace install {
namespace {

const std::string site = "share/emacs/site-lisp";
const std::string doc = "share/doc/profile-startup";
const std::string manifest_base = "install-manifest";
const std::string manifest_new_base = "install-manifest.new";
const std::string kept_suffix = PROFILE_STARTUP_KEPT_SUFFIX;
const std::string interrupted_suffix = ".profile-startup-new";

// For the names of the temporary copies.
std::mt19937 tags;

// A stop already said in full.
class Stopped : public Stop {
 public:
  using Stop::Stop;
};

void say(const std::string& line) { std::cout << line << '\n' << std::flush; }
void warn(const std::string& line) { std::cerr << "profile-startup: " << line << '\n'; }

// Whether NAME may stand in the journal: relative, made of components
// that are neither empty nor "." nor "..", and of no line break.
bool valid_name(const std::string& name) {
  if (name.empty() || name[0] == '/' || name.find('\n') != std::string::npos) return false;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    std::string part = name.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

struct Journal {
  std::vector<std::pair<std::string, std::string>> files;  // sum, name
  std::vector<std::string> dirs;                           // "." is the prefix
  std::vector<int> ups;  // the directories that many levels above the prefix
  std::vector<std::string> kept, temps;
  // Outside the prefix, by whole names as given (DESTDIR not in them): the
  // drop-in for the editor's site-start.d, its temporary copy, and the
  // directories made for it in a staged tree.
  std::vector<std::pair<std::string, std::string>> extra_files;
  std::vector<std::string> extra_temps, extra_dirs;
  bool complete = false;
};

// Whether NAME may stand in the journal as a whole name outside the prefix.
bool valid_whole_name(const std::string& name) {
  return name.size() > 1 && name[0] == '/' && valid_name(name.substr(1));
}

Journal parse_journal(const std::string& text, const std::string& where) {
  Journal j;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (in.eof() && text.back() != '\n') break;  // a line the writer did not end
    if (line == "complete") {
      j.complete = true;
      continue;
    }
    size_t blank = line.find(' ');
    if (blank == std::string::npos) continue;
    std::string kind = line.substr(0, blank), rest = line.substr(blank + 1);
    if (kind == "up") {
      int n = std::atoi(rest.c_str());
      if (n > 0 && std::to_string(n) == rest) j.ups.push_back(n);
      continue;
    }
    std::string sum;
    if (kind == "extra-file" || kind == "extra-temp" || kind == "extra-dir") {
      if (kind == "extra-file") {
        size_t second = rest.find(' ');
        if (second == std::string::npos) continue;
        sum = rest.substr(0, second);
        rest = rest.substr(second + 1);
      }
      if (!valid_whole_name(rest)) {
        warn(where + " names " + rest + ", which is no whole name: passed over");
        continue;
      }
      if (kind == "extra-file") j.extra_files.emplace_back(sum, rest);
      if (kind == "extra-temp") j.extra_temps.push_back(rest);
      if (kind == "extra-dir") j.extra_dirs.push_back(rest);
      continue;
    }
    if (kind == "file") {
      size_t second = rest.find(' ');
      if (second == std::string::npos) continue;
      sum = rest.substr(0, second);
      rest = rest.substr(second + 1);
      if (sum.empty() || sum.find_first_not_of("0123456789abcdef") != std::string::npos) continue;
    } else if (kind != "dir" && kind != "kept" && kind != "temp") {
      continue;
    }
    if (!valid_name(rest) && !(kind == "dir" && rest == ".")) {
      warn(where + " names " + rest + ", which is not a name inside the prefix: passed over");
      continue;
    }
    if (kind == "file") j.files.emplace_back(sum, rest);
    if (kind == "dir") j.dirs.push_back(rest);
    if (kind == "kept") j.kept.push_back(rest);
    if (kind == "temp") j.temps.push_back(rest);
  }
  return j;
}

std::string render_journal(const Journal& j) {
  std::string out;
  for (const auto& [sum, name] : j.files) out += "file " + sum + " " + name + "\n";
  for (const std::string& name : j.temps) out += "temp " + name + "\n";
  for (int n : j.ups) out += "up " + std::to_string(n) + "\n";
  for (const std::string& name : j.dirs) out += "dir " + name + "\n";
  for (const std::string& name : j.kept) out += "kept " + name + "\n";
  for (const auto& [sum, name] : j.extra_files) out += "extra-file " + sum + " " + name + "\n";
  for (const std::string& name : j.extra_temps) out += "extra-temp " + name + "\n";
  for (const std::string& name : j.extra_dirs) out += "extra-dir " + name + "\n";
  if (j.complete) out += "complete\n";
  return out;
}

template <typename T>
bool contains(const std::vector<T>& list, const T& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

template <typename T>
void add_once(std::vector<T>& list, const T& item) {
  if (!contains(list, item)) list.push_back(item);
}

// The directories on the way to the journal, each by its whole name:
// those above the prefix up to the one below /, the prefix, then its own
// down to the journal's.
std::vector<std::string> journal_way(const std::string& root) {
  std::vector<std::string> way;
  for (std::string up = root; up != "/"; up = parent_of(up)) way.insert(way.begin(), up);
  for (const char* name : {"share", "share/doc", "share/doc/profile-startup"})
    way.push_back(join(root, name));
  return way;
}

// What the journal calls the directory DIR of JOURNAL_WAY: "up N", "." or
// a name inside the prefix.
std::string journal_name(const std::string& root, const std::string& dir) {
  if (dir == root) return ".";
  if (dir.size() > root.size() && dir.compare(0, root.size(), root) == 0)
    return dir.substr(root == "/" ? 1 : root.size() + 1);
  int n = 0;
  for (std::string up = root; up != dir && up != "/"; up = parent_of(up)) ++n;
  return "up " + std::to_string(n);
}

// The name under which DIR is made, or taken away, with the journal
// inside it.
std::string interrupted_name(const std::string& dir) {
  return join(parent_of(dir), "." + base_of(dir) + interrupted_suffix);
}

// Whether the file BYTES, at NAME, is the unit's site-start: it carries
// the line made for that, in source and compiled alike, or a released
// version installed it before site-start carried that line.
bool marked_site_start(const std::string& bytes) {
  std::istringstream in(bytes);
  std::string line;
  const std::string head = "(defconst profile-startup-site-start \"";
  while (std::getline(in, line)) {
    if (line.size() > head.size() + 2 && line.compare(0, head.size(), head) == 0 &&
        line.compare(line.size() - 2, 2, "\")") == 0) {
      std::string version = line.substr(head.size(), line.size() - head.size() - 2);
      if (!version.empty() && version.find_first_not_of("0123456789.") == std::string::npos)
        return true;
    }
  }
  std::string sum = sha256_hex(bytes);
  for (const char* known : released_site_starts)
    if (sum == known) return true;
  return false;
}

// Runs ARGV; its standard output, or nothing where it could not run or
// failed.
std::optional<std::string> run_program(const std::vector<std::string>& argv, bool keep_output) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int out[2];
  if (::pipe(out) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, out[1]);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string text;
  if (spawned == 0) {
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(out[0], buffer, sizeof buffer)) != 0) {
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      if (keep_output) text.append(buffer, size_t(n));
    }
  }
  ::close(out[0]);
  if (spawned != 0) return std::nullopt;
  int status;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return std::nullopt;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return text;
}

std::optional<std::string> read_path(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return bytes.str();
}

// The interrupted trees on the way to the journal of ROOT, taken back:
// the journal in each, and its directories, once empty.  With OWN, the
// uninstall's own, said by the names they had.
void take_back_interrupted(const Tree& tree, const std::string& root, bool own) {
  std::vector<std::string> way = journal_way(root);
  for (const std::string& dir : way) {
    std::string temporary = interrupted_name(dir);
    Kind blocked;
    if (tree.deepest_existing(temporary, blocked) != temporary || blocked != Kind::none) continue;
    std::string inside = temporary + way.back().substr(dir.size());
    // The directories from the temporary one down to the journal's.
    std::vector<std::string> chain;
    for (std::string d = inside;; d = parent_of(d)) {
      chain.push_back(d);
      if (d == temporary) break;
    }
    for (const std::string& d : chain) {
      Kind k;
      if (tree.deepest_existing(d, k) != d || k != Kind::none) continue;
      Fd fd = tree.open(d);
      std::string named = own ? dir + d.substr(temporary.size()) : d;
      std::string why = own ? "" : ", left by an install or uninstall that was stopped";
      if (d == inside) {
        for (const std::string& name : {manifest_new_base, manifest_base}) {
          if (Tree::kind(fd.get(), name) == Kind::file) {
            Tree::remove_file(fd.get(), name, join(d, name));
            say("Removed: " + join(named, name) + why);
          }
        }
      }
      Fd holder = tree.open(parent_of(d));
      if (Tree::remove_directory(holder.get(), base_of(d))) say("Removed: " + named + "/" + why);
    }
  }
}

struct Item {
  std::string source, dir, kind, file, temporary;
  std::string name() const { return dir + "/" + file; }
};

struct Options {
  std::string strip, emacs, record;
  std::string destdir;       // as given, or ""
  std::string prefix;        // absolute, without DESTDIR
  std::string site_start_d;  // absolute, without DESTDIR, or ""
  bool replace = false;
};

// The drop-in's name in the editor's site-start.d: the editor runs its
// files in the order of their names, Debian's own packages' at 50.
const std::string drop_in_base = "50profile-startup.el";
// The line by which the install knows a drop-in as the unit's.
const std::string drop_in_mark = ";; profile-startup drop-in: loads the unit as the editor starts";
// The library that the drop-in loads: site-start, under a name that the
// editor does not load as its site-start.
const std::string start_library = "profile-startup-start";

// NAME as a string of Lisp, every byte that is not printable ASCII as an
// octal escape: the string names the bytes of NAME, whatever they are.
std::string lisp_string(const std::string& name) {
  std::string out = "\"";
  for (unsigned char c : name) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 32 || c >= 127) {
      char octal[8];
      std::snprintf(octal, sizeof octal, "\\%03o", c);
      out += octal;
    } else {
      out += char(c);
    }
  }
  return out + "\"";
}

// The drop-in for the site directory SITE_DIR: it loads the unit's start
// library from there by its whole name, taken literally ("/:"), and shows
// an error of that load as a message.
std::string drop_in_text(const std::string& site_dir) {
  return ";;; " + drop_in_base + " --- Run profile-startup as the editor starts"
         "  -*- lexical-binding: t -*-\n" + drop_in_mark + "\n"
         ";;\n"
         ";; The install of profile-startup put this file here: the editor runs\n"
         ";; each file of its site-start.d as it starts.  It loads the unit as the\n"
         ";; unit's site-start would.  make uninstall takes it back.\n\n"
         "(condition-case err\n"
         "    (load " + lisp_string("/:" + site_dir + "/" + start_library) + " nil t)\n"
         "  (error (message \"profile-startup: %S\" err)))\n";
}

class Install {
 public:
  Install(const Trust& trust, std::string root, Options options)
      : root_(std::move(root)), tree_(trust, root_), options_(std::move(options)) {
    if (!options_.site_start_d.empty()) drop_in_ = join(options_.site_start_d, drop_in_base);
  }

  int run(const std::vector<Item>& plan) {
    try {
      return steps(plan);
    } catch (const Stopped&) {
      throw;
    } catch (const Stop& why) {
      stop(why.what());
    }
  }

 private:
  int steps(const std::vector<Item>& plan);
  [[noreturn]] void stop(const std::string& why);
  void write_journal(bool complete);
  std::string path(const std::string& name) const { return join(root_, name); }
  void load_hint(const std::string& emacs) const;
  // The whole name NAME outside the prefix, in the staged tree where there
  // is one, by the true name of the directory that holds it.
  std::string real(const std::string& name) const {
    bool through_link;
    return join(tree_.trust().true_name(options_.destdir + parent_of(name), through_link),
                base_of(name));
  }
  // The true name of the directory NAME outside the prefix, as above.
  std::string real_dir(const std::string& name) const {
    bool through_link;
    return tree_.trust().true_name(options_.destdir + name, through_link);
  }
  // The directory that holds the whole name NAME outside the prefix,
  // opened and judged as a place.
  Fd open_holder(const std::string& name) const {
    std::string dir = real_dir(parent_of(name));
    return Tree(tree_.trust(), dir).open(dir);
  }

  std::string root_;
  Tree tree_;
  Options options_;
  std::string drop_in_;  // the drop-in's whole name as given, or ""
  std::vector<std::pair<std::string, std::string>> extra_installed_, extra_holding_;
  std::vector<std::string> extra_temps_, extra_made_;
  Journal earlier_;
  std::vector<std::pair<std::string, std::string>> holding_;  // earlier files as they still are
  bool journaled_ = false;
  std::vector<std::pair<std::string, std::string>> installed_;
  std::vector<std::string> temps_, made_, kept_, replaced_, removed_;
  std::vector<int> made_ups_;
};

void Install::stop(const std::string& why) {
  std::string left = "Nothing was put in place.";
  if (journaled_) {
    // Its temporary copies go; what it put in place stays, journaled.
    for (const std::string& name : temps_) {
      try {
        Fd dir = tree_.open(parent_of(path(name)));
        if (Tree::kind(dir.get(), base_of(name)) == Kind::file)
          Tree::remove_file(dir.get(), base_of(name), path(name));
      } catch (const Stop&) {
      }
    }
    temps_.clear();
    for (const std::string& name : extra_temps_) {
      try {
        Fd dir = open_holder(name);
        if (Tree::kind(dir.get(), base_of(name)) == Kind::file)
          Tree::remove_file(dir.get(), base_of(name), name);
      } catch (const Stop&) {
      }
    }
    extra_temps_.clear();
    try {
      write_journal(false);
    } catch (const Stop&) {
    }
    left = "What it put in place is listed in " + path(doc + "/" + manifest_base) +
           ", from which `make uninstall' takes it back; installing again puts the rest in "
           "place.";
  }
  throw Stopped("the install into " + root_ + " stopped: " + why + "  " + left);
}

void Install::write_journal(bool complete) {
  Journal j;
  j.files = installed_;
  for (const auto& entry : holding_)
    if (!contains(replaced_, entry.second) && !contains(removed_, entry.second) &&
        !contains(installed_, entry))
      j.files.push_back(entry);
  j.temps = temps_;
  j.ups = earlier_.ups;
  for (int n : made_ups_) add_once(j.ups, n);
  std::sort(j.ups.begin(), j.ups.end());
  j.dirs = earlier_.dirs;
  for (const std::string& d : made_) add_once(j.dirs, d);
  for (const std::string& name : earlier_.kept) add_once(j.kept, name);
  for (const std::string& name : kept_) add_once(j.kept, name);
  std::vector<std::string> still;
  for (const std::string& name : j.kept) {
    Fd dir = tree_.open(parent_of(path(name)));
    if (Tree::kind(dir.get(), base_of(name) + kept_suffix) != Kind::none) still.push_back(name);
  }
  j.kept = still;
  j.extra_files = extra_installed_;
  for (const auto& entry : extra_holding_)
    if (!contains(extra_installed_, entry) && !contains(removed_, entry.second))
      j.extra_files.push_back(entry);
  j.extra_temps = extra_temps_;
  j.extra_dirs = earlier_.extra_dirs;
  for (const std::string& d : extra_made_) add_once(j.extra_dirs, d);
  j.complete = complete;
  Fd dir = tree_.open(path(doc));
  Kind k = Tree::kind(dir.get(), manifest_new_base);
  if (k == Kind::directory) stop(path(doc + "/" + manifest_new_base) + " is a directory.");
  if (k != Kind::none) Tree::remove_file(dir.get(), manifest_new_base, path(manifest_new_base));
  tree_.write_new(dir.get(), manifest_new_base, render_journal(j), 0644,
                  path(doc + "/" + manifest_new_base));
  Tree::rename(dir.get(), manifest_new_base, manifest_base, false,
               path(doc + "/" + manifest_base));
}

int Install::steps(const std::vector<Item>& plan_in) {
  const std::string& strip = options_.strip;
  const std::string& emacs = options_.emacs;
  const std::string& record = options_.record;
  const bool replace = options_.replace;
  std::vector<Item> plan = plan_in;
  // With a drop-in, the unit's site-start goes into the site directory as
  // the library that the drop-in loads, under a name of its own.
  if (!drop_in_.empty()) {
    for (Item& item : plan) {
      if (item.file == "site-start.el" || item.file == "site-start.elc") {
        item.file = start_library + item.file.substr(std::string("site-start").size());
        item.source = join(parent_of(item.source), item.file);
      }
    }
  }
  // The directories of the plan, each after the one that holds it.
  std::vector<std::string> dirs;
  for (const Item& item : plan)
    for (std::string d = item.dir; !d.empty() && d != "/"; d = parent_of("/" + d).substr(1))
      add_once(dirs, d);
  std::sort(dirs.begin(), dirs.end());

  // Before anything is done: the prefix and the way to it are trusted,
  // each directory of the plan is one or is not there yet, and no
  // site-start that is not the unit's is in the way.
  Kind blocked;
  std::string existing = tree_.deepest_existing(root_, blocked);
  if (blocked != Kind::none) stop(existing + " is not a directory.");
  std::vector<std::string> way = journal_way(root_);
  std::vector<std::string> to_make;  // whole names, each after its holder
  for (const std::string& d : way)
    if (d.size() <= root_.size() && d.size() > existing.size()) to_make.push_back(d);
  if (existing == root_) {
    tree_.open(root_);  // judged as a place
    std::string journal_dir = path(doc);
    Kind k;
    if (tree_.deepest_existing(journal_dir, k) == journal_dir && k == Kind::none) {
      Fd jd = tree_.open(journal_dir);
      std::string where = path(doc + "/" + manifest_base);
      std::optional<std::string> text = Tree::read_file(jd.get(), manifest_base);
      if (!text) {
        text = Tree::read_file(jd.get(), manifest_new_base);
        where = path(doc + "/" + manifest_new_base);
      }
      if (Tree::kind(jd.get(), manifest_base) == Kind::link)
        warn(where + " is not a file of the prefix (a symbolic link): not read");
      if (text) earlier_ = parse_journal(*text, where);
    }
    for (const auto& [sum, name] : earlier_.files) {
      if (!valid_name(name)) continue;
      Kind hk;
      std::string holder = parent_of(path(name));
      if (tree_.deepest_existing(holder, hk) != holder || hk != Kind::none) continue;
      Fd dir = tree_.open(holder);
      std::optional<std::string> bytes = Tree::read_file(dir.get(), base_of(name));
      if (bytes && sha256_hex(*bytes) == sum) holding_.emplace_back(sum, name);
    }
  }
  for (const std::string& d : dirs) {
    std::string whole = path(d);
    Kind k;
    std::string deepest = tree_.deepest_existing(whole, k);
    if (k == Kind::link)
      stop(whole + ", or a directory on the way to it, is a symbolic link, which the install "
           "does not follow.  Remove the link, or install elsewhere: make install PREFIX=DIR.");
    if (k != Kind::none) stop(deepest + " is not a directory.");
    if (deepest != whole) add_once(to_make, whole);
    else tree_.open(whole);  // judged as a place
  }
  for (const Item& item : plan) {
    std::string whole = path(item.name());
    Kind k;
    if (tree_.deepest_existing(whole, k) == whole && k == Kind::none)
      stop(whole + " is a directory, where a file of the unit goes.  Move it, then install "
           "again.");
  }
  std::vector<std::string> foreign;
  for (const char* file : {"site-start.el", "site-start.elc"}) {
    if (!drop_in_.empty()) break;  // the install puts no site-start in place
    std::string name = site + "/" + file, whole = path(name);
    Kind hk;
    if (tree_.deepest_existing(parent_of(whole), hk) != parent_of(whole) || hk != Kind::none)
      continue;
    Fd dir = tree_.open(parent_of(whole));
    Kind k = Tree::kind(dir.get(), file);
    if (k == Kind::none) continue;
    bool units = false;
    if (k == Kind::file) {
      std::optional<std::string> bytes = Tree::read_file(dir.get(), file);
      units = bytes && (marked_site_start(*bytes) ||
                        contains(earlier_.files, std::make_pair(sha256_hex(*bytes), name)));
    }
    if (units) continue;
    if (!replace)
      stop(whole + " is not the unit's site-start.  Installing would replace it, and every "
           "editor that has " + path(site) + " on its load path would then run the unit as it "
           "starts.  It stays as it is.  To install elsewhere: make install PREFIX=DIR.  To "
           "replace it, keeping it as " + whole + kept_suffix + ", which the unit's site-start "
           "then loads after the unit and make uninstall puts back: make install "
           "REPLACE_SITE_START=yes (or PROFILE_STARTUP_REPLACE_SITE_START=yes cmake --install "
           "...).");
    if (Tree::kind(dir.get(), std::string(file) + kept_suffix) != Kind::none)
      stop(whole + " is not the unit's site-start, and " + whole + kept_suffix + ", where it "
           "would be kept, is taken.  Move one of them, then install again.");
    foreign.push_back(name);
  }

  // The drop-in's directory: there, or to be made in a staged tree; a file
  // of its name there that is not the unit's stops the install.
  std::string drop_bytes, drop_temporary;
  std::vector<std::string> extra_to_make;  // whole names as given, each after its holder
  if (!drop_in_.empty()) {
    std::string dir = real_dir(options_.site_start_d);
    Tree dt(tree_.trust(), dir);
    Kind blocked;
    std::string existing = dt.deepest_existing(dir, blocked);
    if (blocked != Kind::none) stop(existing + " is not a directory.");
    if (existing != dir) {
      bool through_link;
      std::string stage = options_.destdir.empty()
          ? "" : tree_.trust().true_name(options_.destdir, through_link);
      if (stage.empty() || (existing != stage && existing.compare(0, stage.size() + 1,
                                                                  stage + "/") != 0))
        stop("SITE_START_D names " + dir + ", which is not there: the drop-in goes into the "
             "directory whose files the editor runs as it starts (on Debian "
             "/etc/emacs/site-start.d, which emacs-common makes).  Name that directory, or "
             "make it first.");
      for (std::string a = options_.site_start_d; a != "/"; a = parent_of(a)) {
        std::string ra = real(a);
        Kind k;
        if (dt.deepest_existing(ra, k) == ra && k == Kind::none) break;
        extra_to_make.insert(extra_to_make.begin(), a);
      }
    } else {
      Fd fd = dt.open(dir);  // judged as a place
      Kind k = Tree::kind(fd.get(), drop_in_base);
      if (k == Kind::file) {
        std::optional<std::string> bytes = Tree::read_file(fd.get(), drop_in_base);
        bool ours = bytes && (bytes->find(drop_in_mark + "\n") != std::string::npos ||
                              contains(earlier_.extra_files,
                                       std::make_pair(sha256_hex(*bytes), drop_in_)));
        if (!ours)
          stop(join(dir, drop_in_base) + " is not the unit's drop-in.  Installing would replace "
               "it.  It stays as it is.  Move it, or name another directory (SITE_START_D=DIR).");
      } else if (k != Kind::none) {
        stop(join(dir, drop_in_base) + " is not a file, where the unit's drop-in goes.  Move "
             "it, then install again.");
      }
    }
    drop_bytes = drop_in_text(join(options_.destdir.empty() ? root_ : options_.prefix, site));
    char tag[16];
    std::snprintf(tag, sizeof tag, "%08x%04x", static_cast<unsigned>(tags()),
                  static_cast<unsigned>(tags() & 0xffff));
    drop_temporary = join(options_.site_start_d, "." + drop_in_base + "." + tag);
    extra_temps_.push_back(drop_temporary);
  }
  // An earlier drop-in, as that install left it.
  for (const auto& [sum, name] : earlier_.extra_files) {
    try {
      Fd dir = open_holder(name);
      std::optional<std::string> bytes = Tree::read_file(dir.get(), base_of(name));
      if (bytes && sha256_hex(*bytes) == sum) extra_holding_.emplace_back(sum, name);
    } catch (const Stop&) {
    }
  }
  extra_made_ = extra_to_make;

  // What an earlier install or uninstall left halfway: its temporary
  // copies, by its journal, and a tree on the way to the journal.
  for (const std::string& name : earlier_.extra_temps) {
    try {
      Fd dir = open_holder(name);
      if (Tree::kind(dir.get(), base_of(name)) == Kind::file)
        Tree::remove_file(dir.get(), base_of(name), name);
    } catch (const Stop&) {
    }
  }
  for (const std::string& name : earlier_.temps) {
    Kind hk;
    std::string holder = parent_of(path(name));
    if (tree_.deepest_existing(holder, hk) != holder || hk != Kind::none) continue;
    Fd dir = tree_.open(holder);
    if (Tree::kind(dir.get(), base_of(name)) == Kind::file)
      Tree::remove_file(dir.get(), base_of(name), path(name));
  }
  take_back_interrupted(tree_, root_, false);

  // The site-start last; each file's temporary copy named before it is made.
  std::stable_partition(plan.begin(), plan.end(), [](const Item& item) {
    std::string base = item.file.substr(0, item.file.find('.'));
    return base != "site-start" && base != start_library;
  });
  for (Item& item : plan) {
    char tag[16];
    std::snprintf(tag, sizeof tag, "%08x%04x", static_cast<unsigned>(tags()),
                  static_cast<unsigned>(tags() & 0xffff));
    item.temporary = item.dir + "/." + item.file + "." + tag;
    temps_.push_back(item.temporary);
  }
  for (const std::string& d : to_make) {
    std::string name = journal_name(root_, d);
    if (name.compare(0, 3, "up ") == 0)
      made_ups_.push_back(std::atoi(name.c_str() + 3));
    else
      made_.push_back(name);
  }

  // The journal first: where its own directories are to be made, inside a
  // temporary one, renamed into place with the journal in it.
  std::vector<std::string> way_made;
  for (const std::string& d : way)
    if (contains(to_make, d)) way_made.push_back(d);
  if (!way_made.empty()) {
    std::string top = way_made.front(), temporary = interrupted_name(top);
    Fd holder = tree_.open(parent_of(top));
    tree_.make_directory(holder.get(), base_of(temporary), top);
    journaled_ = true;
    for (size_t i = 1; i < way_made.size(); ++i) {
      std::string d = temporary + way_made[i].substr(top.size());
      Fd h = tree_.open(parent_of(d));
      tree_.make_directory(h.get(), base_of(d), d);
    }
    // The journal, where the temporary tree holds it.
    Journal j;
    j.temps = temps_;
    j.ups = made_ups_;
    j.dirs = made_;
    j.extra_temps = extra_temps_;
    j.extra_dirs = extra_made_;
    std::string inside = temporary + way.back().substr(top.size());
    Fd jd = tree_.open(inside);
    tree_.write_new(jd.get(), manifest_base, render_journal(j), 0644, join(inside, manifest_base));
    holder = tree_.open(parent_of(top));
    Tree::rename(holder.get(), base_of(temporary), base_of(top), true, top);
  } else {
    journaled_ = true;
    write_journal(false);
  }
  for (const std::string& d : to_make) {
    if (contains(way_made, d)) continue;
    Fd holder = tree_.open(parent_of(d));
    tree_.make_directory(holder.get(), base_of(d), d);
  }
  for (const std::string& d : extra_to_make) {
    Fd holder = open_holder(d);
    tree_.make_directory(holder.get(), base_of(d), real(d));
  }

  // The copies, each complete, then every file with its sum in the journal
  // before the first is renamed into place.
  for (const Item& item : plan) {
    std::optional<std::string> bytes = read_path(item.source);
    if (!bytes) stop("cannot read " + item.source + ".");
    if (item.kind == "module" && !strip.empty()) {
      // Stripped as a copy of the build's own, outside the prefix.
      std::string copy = parent_of(item.source) + "/.strip-" + base_of(item.temporary);
      {
        std::ofstream out(copy, std::ios::binary | std::ios::trunc);
        out << *bytes;
        if (!out) stop("cannot write " + copy + ".");
      }
      std::optional<std::string> ran = run_program({strip, copy}, false);
      std::optional<std::string> stripped = read_path(copy);
      std::remove(copy.c_str());
      if (!ran || !stripped) stop("cannot strip " + item.source + " with " + strip + ".");
      bytes = stripped;
    }
    Fd dir = tree_.open(path(item.dir));
    tree_.write_new(dir.get(), base_of(item.temporary), *bytes,
                    item.kind == "data" ? 0644 : 0755, path(item.temporary));
    installed_.emplace_back(sha256_hex(*bytes), item.name());
    if (contains(foreign, item.name())) kept_.push_back(item.name());
  }
  if (!drop_in_.empty()) {
    Fd dir = open_holder(drop_temporary);
    tree_.write_new(dir.get(), base_of(drop_temporary), drop_bytes, 0644, real(drop_temporary));
    extra_installed_.emplace_back(sha256_hex(drop_bytes), drop_in_);
  }
  write_journal(false);

  std::vector<std::string> put;
  for (const Item& item : plan) {
    Fd dir = tree_.open(path(item.dir));
    std::string whole = path(item.name());
    if (contains(kept_, item.name())) {
      Tree::rename(dir.get(), item.file, item.file + kept_suffix, true, whole + kept_suffix);
      say("Kept: " + whole + ", which is not the unit's, as " + whole + kept_suffix +
          "; the unit's site-start loads it after the unit at every start, and make "
          "uninstall puts it back");
    }
    Tree::rename(dir.get(), base_of(item.temporary), item.file, false, whole);
    temps_.erase(std::find(temps_.begin(), temps_.end(), item.temporary));
    replaced_.push_back(item.name());
    put.push_back(whole);
  }

  // The drop-in last: from then on, the editor runs the unit.
  if (!drop_in_.empty()) {
    Fd dir = open_holder(drop_in_);
    Tree::rename(dir.get(), base_of(drop_temporary), drop_in_base, false, real(drop_in_));
    extra_temps_.clear();
    put.push_back(real(drop_in_));
  }

  // What an earlier install put in place and this one does not, as that
  // install left it: removed before the journal stops listing it.  NAME is
  // as the journal has it, WHOLE its whole name, DIR what holds it.
  auto take_away = [&](const Fd& dir, const std::string& sum, const std::string& name,
                       const std::string& whole) {
    std::optional<std::string> bytes = Tree::read_file(dir.get(), base_of(whole));
    if (bytes && sha256_hex(*bytes) == sum) {
      Tree::remove_file(dir.get(), base_of(whole), whole);
      say("Removed: " + whole + ", which an earlier install put in place and this one does not");
      removed_.push_back(name);
    }
  };
  for (const auto& [sum, name] : extra_holding_)
    if (name != drop_in_) take_away(open_holder(name), sum, name, real(name));
  for (const auto& [sum, name] : holding_)
    if (!contains(replaced_, name)) take_away(tree_.open(parent_of(path(name))), sum, name, path(name));
  write_journal(true);
  say("profile-startup: installed " + std::to_string(put.size()) + " files into " + root_ +
      "; make uninstall takes them back.");
  if (!record.empty()) {
    std::ofstream out(record, std::ios::trunc);
    for (const std::string& p : put) out << p << '\n';
  }
  // A drop-in loads the unit by its whole name, wherever the load path goes.
  if (!emacs.empty() && drop_in_.empty()) load_hint(emacs);
  return 0;
}

// What to say where this machine's editor, as it starts, does not search
// the site directory, or loads another site-start before the unit's.
void Install::load_hint(const std::string& emacs) const {
  const char* destdir = std::getenv("DESTDIR");
  if (destdir && *destdir) return;  // a package's, which goes elsewhere
  std::string dir = path(site);
  std::optional<std::string> answer = run_program(
      {emacs, "--batch", "--no-site-file", "--eval",
       "(let ((dir (file-truename (car command-line-args-left))) (file-name-handler-alist nil))"
       "  (setq command-line-args-left nil)"
       "  (princ (if (member dir (mapcar (lambda (d) (directory-file-name (file-truename d)))"
       "                                 load-path)) \"searched\" \"not searched\"))"
       "  (princ \"\\n\")"
       "  (princ (or (locate-file \"site-start\" load-path (get-load-suffixes)) \"\")))",
       dir},
      true);
  if (!answer) return;
  std::string searched = answer->substr(0, answer->find('\n'));
  std::string first = answer->find('\n') == std::string::npos
                          ? "" : answer->substr(answer->find('\n') + 1);
  if (searched == "not searched") {
    std::string shell, lisp;
    for (char c : dir) {
      if (c == '\'') shell += "'\\''";
      else shell += c;
      if (c == '\\' || c == '"') lisp += '\\';
      lisp += c;
    }
    say("profile-startup: this machine's editor (" + emacs + ") does not look in " + dir +
        ", so it does not run the unit as it starts.  To have it run it, start the editor "
        "with this in its environment (the colon at the end keeps the editor's own "
        "directories):\n    EMACSLOADPATH='" + shell + "':\nor put this line in your "
        "early-init.el:\n    (push \"" + lisp + "\" load-path)");
  } else if (searched == "searched" && !first.empty() && parent_of(first) != dir) {
    say("profile-startup: warning: this machine's editor loads " + first + " as its "
        "site-start, which comes before " + dir + " on its load path and hides the unit's: "
        "the editor loads only the first site-start it finds.  To have every editor run the "
        "unit beside it, install a drop-in for its site-start.d instead: make install "
        "SITE_START_D=DIR (on Debian, /etc/emacs/site-start.d).");
  }
}

// The uninstall.
class Uninstall {
 public:
  Uninstall(const Trust& trust, std::string given, std::string root, std::string destdir)
      : given_(std::move(given)), root_(std::move(root)), tree_(trust, root_),
        destdir_(std::move(destdir)) {}
  int run() {
    try {
      return steps();
    } catch (const Stopped&) {
      throw;
    } catch (const Stop& why) {
      if (!acted_) refuse(why.what());
      throw Stopped("the uninstall from " + given_ + " stopped: " + why.what());
    }
  }

 private:
  [[noreturn]] void refuse(const std::string& why) {
    throw Stopped("the uninstall from " + given_ + " stopped: " + why + "  Nothing was removed.");
  }
  int steps();
  std::string path(const std::string& name) const { return join(root_, name); }
  bool exists_dir(const std::string& whole) const {
    Kind k;
    return tree_.deepest_existing(whole, k) == whole && k == Kind::none;
  }
  void take_back(const std::string& name, const std::vector<std::string>& sums);
  // Removes the journal's own directories that the install made, and the
  // journal, last.
  void take_back_journal(const Journal& j);

  // The true name of the whole name NAME outside the prefix (a drop-in's),
  // in the staged tree where there is one; the directory that holds it,
  // judged as a place, and whether it is there.
  std::string real_dir(const std::string& name) const {
    bool through_link;
    return tree_.trust().true_name(destdir_ + name, through_link);
  }
  std::string real(const std::string& name) const {
    return join(real_dir(parent_of(name)), base_of(name));
  }
  bool holder_there(const std::string& name) const {
    std::string dir = real_dir(parent_of(name));
    Kind k;
    return Tree(tree_.trust(), dir).deepest_existing(dir, k) == dir && k == Kind::none;
  }
  Fd open_holder(const std::string& name) const {
    std::string dir = real_dir(parent_of(name));
    return Tree(tree_.trust(), dir).open(dir);
  }

  std::string given_, root_;
  Tree tree_;
  std::string destdir_;
  bool acted_ = false;  // whether anything was removed yet
};

void Uninstall::take_back(const std::string& name, const std::vector<std::string>& sums) {
  std::string whole = path(name), holder = parent_of(whole);
  if (!exists_dir(holder)) {
    Kind k;
    tree_.deepest_existing(holder, k);
    if (k == Kind::link)
      warn(whole + " is no longer a file of the prefix (a directory, a symbolic link, or "
           "reached through one): kept");
    return;
  }
  Fd dir = tree_.open(holder);
  Kind k = Tree::kind(dir.get(), base_of(name));
  if (k == Kind::none) return;
  if (k != Kind::file) {
    warn(whole + " is no longer a file of the prefix (a directory, a symbolic link, or "
         "reached through one): kept");
    return;
  }
  std::optional<std::string> bytes = Tree::read_file(dir.get(), base_of(name));
  bool ours = bytes && contains(sums, sha256_hex(*bytes));
  if (!ours && bytes && (name == site + "/site-start.el" || name == site + "/site-start.elc"))
    ours = marked_site_start(*bytes);
  if (ours) {
    Tree::remove_file(dir.get(), base_of(name), whole);
    say("Removed: " + whole);
  } else {
    warn(whole + " changed since it was installed: kept");
  }
}

void Uninstall::take_back_journal(const Journal& j) {
  std::vector<std::string> way = journal_way(root_);
  std::vector<std::string> made;
  for (const std::string& d : way) {
    std::string name = journal_name(root_, d);
    bool listed = name.compare(0, 3, "up ") == 0 ? contains(j.ups, std::atoi(name.c_str() + 3))
                                                 : contains(j.dirs, name);
    if (listed && exists_dir(d)) made.push_back(d);
  }
  // The topmost directory that the install made and that holds nothing but
  // the way down to the journal: renamed away with the journal first.
  std::string top;
  for (const std::string& d : made) {
    bool only_way = true;
    for (auto at = std::find(way.begin(), way.end(), d); at != way.end() && only_way; ++at) {
      Fd fd = tree_.open(*at);
      for (const std::string& entry : Tree::entries(fd.get())) {
        bool next = at + 1 != way.end() && base_of(*(at + 1)) == entry;
        bool journal = at + 1 == way.end() && (entry == manifest_base || entry == manifest_new_base);
        if (!next && !journal) only_way = false;
      }
    }
    if (only_way) {
      top = d;
      break;
    }
  }
  if (!top.empty()) {
    Fd holder = tree_.open(parent_of(top));
    Tree::rename(holder.get(), base_of(top), base_of(interrupted_name(top)), true, top);
    take_back_interrupted(tree_, root_, true);
    return;
  }
  Fd jd = tree_.open(path(doc));
  for (const std::string& name : {manifest_new_base, manifest_base}) {
    if (Tree::kind(jd.get(), name) == Kind::file) {
      Tree::remove_file(jd.get(), name, path(doc + "/" + name));
      say("Removed: " + path(doc + "/" + name));
    }
  }
}

int Uninstall::steps() {
  std::string where = path(doc + "/" + manifest_base);
  std::optional<std::string> text;
  if (exists_dir(path(doc))) {
    Fd jd = tree_.open(path(doc));
    text = Tree::read_file(jd.get(), manifest_base);
    if (!text) {
      text = Tree::read_file(jd.get(), manifest_new_base);
      where = path(doc + "/" + manifest_new_base);
    }
  }
  if (!text) {
    // An install or an uninstall stopped before its journal was in place,
    // or after it took it away: what it left on the way.
    bool any = false;
    for (const std::string& d : journal_way(root_)) {
      Kind k;
      std::string t = interrupted_name(d);
      if (tree_.deepest_existing(t, k) == t && k == Kind::none) any = true;
    }
    if (any) {
      acted_ = true;
      take_back_interrupted(tree_, root_, false);
      return 0;
    }
    throw Stopped("nothing to take back from " + root_ + ": " + where + " is not there, or not a "
               "file of the prefix (was profile-startup installed with this PREFIX?)");
  }
  Journal j = parse_journal(*text, where);

  // Every place it acts in, judged before anything is removed.
  std::set<std::string> holders = {root_};
  for (const auto& entry : j.files) holders.insert(parent_of(path(entry.second)));
  for (const std::string& name : j.temps) holders.insert(parent_of(path(name)));
  for (const std::string& name : j.kept) holders.insert(parent_of(path(name)));
  for (const std::string& name : j.dirs) holders.insert(parent_of(path(name)));
  for (const std::string& h : holders) {
    try {
      if (exists_dir(h)) tree_.open(h);
    } catch (const Stop& why) {
      refuse(why.what());
    }
  }
  std::vector<std::string> extras = j.extra_temps;
  for (const auto& entry : j.extra_files) extras.push_back(entry.second);
  for (const std::string& d : j.extra_dirs) extras.push_back(d);
  for (const std::string& name : extras) {
    try {
      if (holder_there(name)) open_holder(name);
    } catch (const Stop& why) {
      refuse(why.what());
    }
  }

  acted_ = true;
  std::map<std::string, std::vector<std::string>> sums;
  std::vector<std::string> names;
  for (const auto& [sum, name] : j.files) {
    if (!sums.count(name)) names.push_back(name);
    sums[name].push_back(sum);
  }
  // The drop-in and the site-start first, so that no editor starts a unit
  // that is going.
  for (const auto& [sum, name] : j.extra_files) {
    if (!holder_there(name)) continue;
    Fd dir = open_holder(name);
    std::string whole = real(name);
    Kind k = Tree::kind(dir.get(), base_of(name));
    if (k == Kind::none) continue;
    std::optional<std::string> bytes = Tree::read_file(dir.get(), base_of(name));
    if (k == Kind::file && bytes && sha256_hex(*bytes) == sum) {
      Tree::remove_file(dir.get(), base_of(name), whole);
      say("Removed: " + whole);
    } else {
      warn(whole + " changed since it was installed: kept");
    }
  }
  for (const char* file : {"site-start.el", "site-start.elc"}) {
    std::string name = site + "/" + file;
    if (sums.count(name)) take_back(name, sums[name]);
  }
  for (const std::string& name : names)
    if (name != site + "/site-start.el" && name != site + "/site-start.elc")
      take_back(name, sums[name]);
  for (const std::string& name : j.temps) {
    if (!exists_dir(parent_of(path(name)))) continue;
    Fd dir = tree_.open(parent_of(path(name)));
    if (Tree::kind(dir.get(), base_of(name)) == Kind::file) {
      Tree::remove_file(dir.get(), base_of(name), path(name));
      say("Removed: " + path(name) + ", a copy that an install left halfway");
    }
  }
  for (const std::string& name : j.extra_temps) {
    if (!holder_there(name)) continue;
    Fd dir = open_holder(name);
    if (Tree::kind(dir.get(), base_of(name)) == Kind::file) {
      Tree::remove_file(dir.get(), base_of(name), real(name));
      say("Removed: " + real(name) + ", a copy that an install left halfway");
    }
  }
  for (const std::string& name : j.kept) {
    std::string whole = path(name);
    if (!exists_dir(parent_of(whole))) continue;
    Fd dir = tree_.open(parent_of(whole));
    Kind k = Tree::kind(dir.get(), base_of(name) + kept_suffix);
    if (k != Kind::file && k != Kind::link) continue;
    if (Tree::kind(dir.get(), base_of(name)) != Kind::none) {
      warn(whole + " is there again, so the site-start that the install kept stays as " + whole +
           kept_suffix);
      continue;
    }
    Tree::rename(dir.get(), base_of(name) + kept_suffix, base_of(name), true, whole);
    say("Put back: " + whole + ", the site-start that the install had kept");
  }

  // The directories that the install made, deepest first, but for those
  // on the way to the journal, which go with it, last.
  std::vector<std::string> way = journal_way(root_);
  std::vector<std::string> dirs = j.dirs;
  std::sort(dirs.rbegin(), dirs.rend());
  for (const std::string& name : dirs) {
    std::string whole = path(name);
    if (name == "." || contains(way, whole) || !exists_dir(whole)) continue;
    Fd holder = tree_.open(parent_of(whole));
    if (Tree::remove_directory(holder.get(), base_of(whole))) say("Removed: " + whole + "/");
  }
  std::vector<std::string> extra_dirs = j.extra_dirs;
  std::sort(extra_dirs.rbegin(), extra_dirs.rend());
  for (const std::string& d : extra_dirs) {
    if (!holder_there(d)) continue;
    Fd holder = open_holder(d);
    if (Tree::remove_directory(holder.get(), base_of(d))) say("Removed: " + real(d) + "/");
  }
  take_back_journal(j);
  return 0;
}

std::vector<Item> read_plan(const std::string& file) {
  std::optional<std::string> text = read_path(file);
  if (!text) throw Stop("cannot read the plan " + file + ": build first (make, or cmake --build).");
  std::vector<Item> plan;
  std::istringstream in(*text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    size_t a = line.find('|'), b = line.find('|', a + 1);
    if (a == std::string::npos || b == std::string::npos) continue;
    Item item;
    item.source = line.substr(0, a);
    item.dir = line.substr(a + 1, b - a - 1);
    item.kind = line.substr(b + 1);
    item.file = base_of(item.source);
    plan.push_back(item);
  }
  return plan;
}

int usage() {
  std::cerr << "usage: profile-startup-install install [--plan FILE] [--strip] "
               "[--emacs PROGRAM] [--record FILE] [--site-start-d DIR] PREFIX\n"
               "       profile-startup-install uninstall PREFIX\n";
  return 2;
}

}  // namespace
}  // namespace install

int main(int argc, char** argv) {
  using namespace install;
  if (argc < 3) return usage();
  std::string command = argv[1];
  std::string plan_file = PROFILE_STARTUP_PLAN_FILE, emacs = PROFILE_STARTUP_EMACS_PROGRAM;
  std::string strip, record, prefix, site_start_d;
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--strip") {
      strip = PROFILE_STARTUP_STRIP_PROGRAM;
      if (strip.empty()) {
        std::cerr << "profile-startup: the build found no strip program.\n";
        return 2;
      }
    } else if ((arg == "--plan" || arg == "--emacs" || arg == "--record" ||
                arg == "--site-start-d") && i + 1 < argc) {
      (arg == "--plan" ? plan_file : arg == "--emacs" ? emacs : arg == "--record" ? record
                                                                                  : site_start_d) =
          argv[++i];
    } else if (prefix.empty() && !arg.empty() && arg.compare(0, 2, "--") != 0) {
      prefix = arg;
    } else {
      return usage();
    }
  }
  if (prefix.empty() || (command != "install" && command != "uninstall")) return usage();
  const char* destdir = std::getenv("DESTDIR");
  std::string given;
  try {
    given = absolute(std::string(destdir ? destdir : "") + prefix);
    std::random_device seed;
    tags.seed(seed());
    Trust trust;
    bool installing = command == "install";
    // The prefix as given, by its true name; where it is not to be
    // trusted, nothing is done.
    std::string root;
    try {
      bool through_link;
      root = trust.true_name(given, through_link);
    } catch (const Stop& why) {
      throw Stop((installing ? "the install into " : "the uninstall from ") + given +
                 " stopped: " + why.what() +
                 (installing ? "  Nothing was put in place." : "  Nothing was removed."));
    }
    if (installing) {
      std::vector<Item> plan = read_plan(plan_file);
      for (const Item& item : plan)
        if (::access(item.source.c_str(), R_OK) != 0)
          throw Stop("the install into " + given + " stopped: " + item.source + " is not there: "
                     "build first (make, or cmake --build).  Nothing was put in place.");
      if (root != given) say("profile-startup: " + given + " is " + root + "; installing into " + root);
      const char* r = std::getenv("PROFILE_STARTUP_REPLACE_SITE_START");
      std::string replace = r ? r : "";
      std::transform(replace.begin(), replace.end(), replace.begin(), ::tolower);
      bool replacing = replace == "1" || replace == "y" || replace == "yes" || replace == "on" ||
                       replace == "true";
      Options options;
      options.strip = strip;
      options.emacs = emacs;
      options.record = record;
      options.replace = replacing;
      options.destdir = destdir ? destdir : "";
      options.prefix = absolute(prefix);
      if (!site_start_d.empty()) {
        options.site_start_d = absolute(site_start_d);
        if (options.site_start_d == "/" ||
            options.site_start_d.find('\n') != std::string::npos)
          throw Stop("the install into " + root + " stopped: SITE_START_D names " +
                     options.site_start_d + ", which cannot hold the drop-in.  Nothing was put "
                     "in place.");
      }
      Install work(trust, root, options);
      return work.run(plan);
    }
    if (root != given)
      say("profile-startup: " + given + " is " + root + "; taking back the install in " + root);
    Uninstall work(trust, given, root, destdir ? destdir : "");
    return work.run();
  } catch (const Stop& why) {
    std::cerr << "profile-startup: " << why.what() << '\n';
    return 1;
  }
}
