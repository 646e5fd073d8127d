// Copyright (C) 2026 The profile-startup developers
//
// This file is part of profile-startup, free software under the GNU
// General Public License, version 3 or later; see COPYING.

// The one rule for every directory that the unit puts on a list of the
// host's (`load-path', `native-comp-eln-load-path', `woman-manpath') or in
// `invocation-directory': built from a root of VOK_PROFILES or a hand-off
// variable, or found in a profile's library tree.
//
// The host takes those names again long after the unit ran: it resolves
// each entry of its lists at every later load, `woman' rewrites its path
// with `substitute-in-file-name', and the host starts its
// native-compilation workers from `invocation-directory'.  So a name
// counts only if, as the host will take it then, it is an absolute, local
// directory whose meaning depends on nothing else:
//
// - It holds no control character (C0, DEL, C1).  Once the remote-file
//   package has loaded, its patterns are anchored with "^", which matches
//   after a newline: "/p/a\n/ssh:host:" would connect at every `require'.
// - It begins with a slash, and `expand-file-name' leaves it as it is: no
//   empty component ("//"), no "." or "..".  A relative name is resolved
//   against the directory that is current then, where anyone may have
//   planted code; "~" is a home that the environment may move.
// - `substitute-in-file-name' leaves it as it is: it takes "$VAR" from
//   the environment as it is then, and starts the name afresh at "//" or
//   at "/~" ("/tmp/a/~root/x" is "~root/x" to `woman').  Only a name that
//   holds "$", or a component that begins with "~", needs the host to say.
// - It lies under no tree whose meaning depends on the process that looks:
//   /proc (/proc/self/cwd is the current directory of whoever asks),
//   /dev/fd, /dev/stdin, /dev/stdout, /dev/stderr.
// - No file-name handler takes it: a remote name connects, or hangs the
//   editor on an unreachable host, at every load of compiled code.  The
//   handlers are those of `file-name-handler-alist' as it stands, which
//   only the host can match, and the archive handler, which the host
//   registers only on `after-init-hook', after `site-start' has run the
//   unit: a name inside an archive ("/p.iso/...") recurses into it at every
//   load from then on.  Its names are matched here, case-sensitively as
//   the host matches handlers, by the host's own lists of suffixes.
//
// Nothing here runs a handler or connects: `find-file-name-handler' only
// matches names, and the substitution runs with the handlers out of play.
// The report holds a copy of this rule in Lisp
// (`profile-startup-facts-local-directory-p'); both are held to
// the host's own verdicts by the tests.
#include <string>
#include <string_view>
#include <vector>

#include "host/symbols.hpp"
#include "unit.hpp"

namespace startup {

namespace sym = host::sym;
using host::Text;

namespace {

// The archive handler's names, as tramp-archive.el's
// `tramp-archive-autoload-file-name-regexp' builds its pattern from the
// host's lists: a component that ends in ".SUFFIX", then compression
// suffixes each after a dot.  Emacs 30 allows one compression suffix,
// Emacs 28 any number; this allows any number on every host.  Made once
// per process from the host's lists (they are constants), never freed.
struct Archives {
  std::vector<std::string> suffixes;
  std::vector<std::string> compressions;

  bool compressed(std::string_view rest) const {
    if (rest.empty()) return true;
    if (rest.front() != '.') return false;
    rest.remove_prefix(1);
    for (const std::string& c : compressions)
      if (rest.substr(0, c.size()) == c && compressed(rest.substr(c.size()))) return true;
    return false;
  }

  bool archive(std::string_view component) const {
    for (std::size_t dot = component.find('.'); dot != std::string_view::npos;
         dot = component.find('.', dot + 1)) {
      std::string_view rest = component.substr(dot + 1);
      for (const std::string& s : suffixes)
        if (rest.substr(0, s.size()) == s && compressed(rest.substr(s.size()))) return true;
    }
    return false;
  }
};

const Archives* archives = nullptr;

std::vector<std::string> strings_of(const Env& env, const host::Name& list) {
  std::vector<std::string> strings;
  emacs_value v = env.call(sym::vconcat, {env.value(list)});
  for (std::ptrdiff_t i = 0, n = env.size(v); i < n; ++i) {
    std::string s;
    if (env.utf8(env.at(v, i), &s) && !s.empty()) strings.push_back(std::move(s));
  }
  return strings;
}

// The archive handler's suffixes, or null while the host has none.
const Archives* archive_names(const Env& env) {
  if (archives) return archives;
  for (const host::Name* list : {&sym::tramp_archive_suffixes, &sym::tramp_archive_compression_suffixes})
    if (env.is_nil(env.call(sym::boundp, {env[*list]}))) return nullptr;
  auto* made = new Archives{strings_of(env, sym::tramp_archive_suffixes),
                            strings_of(env, sym::tramp_archive_compression_suffixes)};
  // The host calls above may have run a load of the unit that made them
  // meanwhile: keep those, which may be in use.
  if (archives)
    delete made;
  else
    archives = made;
  return archives;
}

// A C0 control character or DEL, or, in UTF-8 text, a C1 one.  Raw bytes
// are no characters of their own: the host says for such a text.
bool holds_control(std::string_view text, bool raw) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7f) return true;
    if (!raw && c == 0xc2 && i + 1 < text.size() &&
        static_cast<unsigned char>(text[i + 1]) <= 0x9f &&
        static_cast<unsigned char>(text[i + 1]) >= 0x80)
      return true;
  }
  return false;
}

// Whether the host's string S holds a C1 control character: for a text
// with raw bytes, in which only the host tells them apart.
bool holds_c1(const Env& env, emacs_value s) {
  return !env.is_nil(env.call(sym::string_match_p, {env.text("[\xc2\x80-\xc2\x9f]"), s}));
}

}  // namespace

Proof prove_component(const Env& env, std::string_view c, bool raw) {
  if (c.empty() || c == "." || c == "..") return Proof::not_local;
  if (holds_control(c, raw)) return Proof::not_local;
  // An archive's suffix follows a dot: the host's lists are read only
  // for a name that holds one.
  if (c.find('.') != std::string_view::npos) {
    const Archives* names = archive_names(env);
    if (names && names->archive(c)) return Proof::not_local;
  }
  if (c.front() == '~' || c.find('$') != std::string_view::npos) return Proof::substitute;
  return Proof::local;
}

Proof prove(const Env& env, std::string_view name, bool raw) {
  if (name.empty() || name.front() != '/') return Proof::not_local;
  for (std::string_view tree : facts::process_relative)
    if (name.substr(0, tree.size()) == tree) return Proof::not_local;
  Proof proof = Proof::local;
  for (std::size_t i = 1; i < name.size();) {
    std::size_t end = name.find('/', i);
    if (end == std::string_view::npos) end = name.size();
    switch (prove_component(env, name.substr(i, end - i), raw)) {
      case Proof::not_local:
        return Proof::not_local;
      case Proof::substitute:
        proof = Proof::substitute;
        break;
      case Proof::local:
        break;
    }
    i = end + 1;
  }
  return proof;
}

bool confirmed(const Env& env, emacs_value dir, Proof proof, bool raw) {
  if (proof == Proof::not_local) return false;
  // A text with raw bytes was proved free of C0 and DEL; whether it holds
  // a C1 character only the host can say.
  if (raw && holds_c1(env, dir)) return false;
  if (proof == Proof::substitute) {
    emacs_value substituted =
        env.call(sym::without_handlers, {env[sym::substitute_in_file_name], dir});
    if (env.is_nil(env.call(sym::equal, {substituted, dir}))) return false;
  }
  return env.is_nil(env.call(sym::find_file_name_handler, {dir, env[sym::file_remote_p]}));
}

bool local_directory(const Env& env, emacs_value dir, const Text& text) {
  return confirmed(env, dir, prove(env, text.bytes, text.raw), text.raw);
}

bool local_directory(const Env& env, emacs_value dir) {
  return local_directory(env, dir, env.text_of(dir));
}

bool program_name(const Env& env, emacs_value name) {
  Text text = env.text_of(name);
  const std::string& s = text.bytes;
  // The host makes a program's name of them by `expand-file-name', to
  // which "~" at the start is a home.
  if (s.empty() || s == "." || s == ".." || s.front() == '~' ||
      s.find('/') != std::string::npos || holds_control(s, text.raw))
    return false;
  return !text.raw || !holds_c1(env, name);
}

}  // namespace startup
