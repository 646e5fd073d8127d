// Copyright (C) 2026 The profile-startup developers
//
// This file is part of profile-startup, free software under the GNU
// General Public License, version 3 or later; see COPYING.

#include "host.hpp"

#include <iterator>

namespace host {

namespace {

constexpr const char* symbol_names[] = {
#define HOST_SYMBOL_NAME(member, name) name,
    HOST_SYMBOLS(HOST_SYMBOL_NAME)
#undef HOST_SYMBOL_NAME
};

// The unit's `let's, each a function of byte code that the host's
// compiler makes of it: the module API has no `let', and a host `let'
// restores the binding on every way out, in the buffer it was made in.
// Each is made when it is first needed and kept for the life of the
// process, from its bytes, so that the first load needs neither the
// reader nor the evaluator.  Hosts keep running the byte code of their
// predecessors, as they load old compiled files.
struct LetCode {
  std::intmax_t arity;  // as `make-byte-code' takes it: least | most << 8
  std::string_view code;
  std::initializer_list<Sym> constants;
  std::intmax_t stack_depth;
};
const LetCode let_codes[] = {
    // without_handlers, given nil for VALUE:
    // (lambda (value fn arg) (let ((file-name-handler-alist value)) (funcall fn arg)))
    //   stack-ref 2 (VALUE), varbind 0, stack-ref 1 (FN), stack-ref 1 (ARG),
    //   call 1, unbind 1, return
    {3 | 3 << 8, std::string_view("\002\030\001\001!)\207", 7), {Sym::file_name_handler_alist}, 5},
    // in_local_directory:
    // (lambda (value fn) (let ((default-directory value)
    //                          (file-name-handler-alist nil))
    //                      (funcall fn)))
    //   stack-ref 1 (VALUE), constant 2 (nil), varbind 0, varbind 1, dup (FN),
    //   call 0, unbind 2, return
    {2 | 2 << 8, std::string_view("\001\302\030\031\211 *\207", 8),
     {Sym::file_name_handler_alist, Sym::default_directory, Sym::nil}, 4},
};
static_assert(std::size(let_codes) == static_cast<unsigned>(Env::Let::count));

emacs_value let_helpers[std::size(let_codes)] = {};

}  // namespace

thread_local const Env* running = nullptr;

// The unit loads once per process, as the editor starts, so that load is
// the one that counts: each call interns the symbols it uses, on their
// first use, and keeps them for the rest of the call.  A global reference
// per symbol, or a table of them, would cost that load more than it saves.
emacs_value Env::symbol(unsigned i) const { return intern(symbol_names[i]); }

emacs_value Env::helper(Let which) const {
  emacs_value& helper = let_helpers[static_cast<unsigned>(which)];
  if (!helper) {
    const LetCode& let = let_codes[static_cast<unsigned>(which)];
    std::vector<emacs_value> symbols;
    for (Sym constant : let.constants) symbols.push_back((*this)[constant]);
    emacs_value constants = checked(raw_->funcall(raw_, (*this)[Sym::vector],
                                                  static_cast<ptrdiff_t>(symbols.size()),
                                                  symbols.data()));
    emacs_value made = global_ref(call(Sym::make_byte_code, {integer(let.arity),
                                                             string(let.code), constants,
                                                             integer(let.stack_depth)}));
    // Making it may have collected garbage, and the collection's hooks may
    // have loaded the unit and made the helper meanwhile: keep that one,
    // which may be in use.
    if (helper)
      free_global_ref(made);
    else
      helper = made;
  }
  return helper;
}

emacs_value Env::without_handlers(emacs_value fn, emacs_value arg) const {
  return call(helper(Let::without_handlers), {nil(), fn, arg});
}

emacs_value Env::in_local_directory(emacs_value dir, emacs_value fn) const {
  return call(helper(Let::in_local_directory), {dir, fn});
}

bool Env::contain(Sym condition) const {
  emacs_value symbol, data;
  if (raw_->non_local_exit_get(raw_, &symbol, &data) != emacs_funcall_exit_signal)
    throw PendingExit{};  // a throw, left pending
  // The host answers no call while an exit is pending: take the signal
  // off, ask for its conditions, and raise it again unless it is one of
  // CONDITION's.
  raw_->non_local_exit_clear(raw_);
  emacs_value conditions = call(Sym::get, {symbol, (*this)[Sym::error_conditions]});
  if (is_nil(call(Sym::memq, {(*this)[condition], conditions}))) {
    raw_->non_local_exit_signal(raw_, symbol, data);
    throw PendingExit{};
  }
  return false;
}

void signal_error(emacs_env* raw, std::initializer_list<std::string_view> parts) noexcept {
  if (raw->non_local_exit_check(raw) != emacs_funcall_exit_return) return;
  emacs_value strings[4];
  ptrdiff_t n = 0;
  for (std::string_view part : parts) {
    if (n == 4) break;
    strings[n++] = raw->make_string(raw, part.data(), static_cast<ptrdiff_t>(part.size()));
  }
  emacs_value data = raw->funcall(raw, raw->intern(raw, "list"), n, strings);
  // Each step above does nothing once an exit is pending, so a failure
  // while building the data is what the host raises instead.
  if (raw->non_local_exit_check(raw) != emacs_funcall_exit_return) return;
  raw->non_local_exit_signal(raw, raw->intern(raw, "error"), data);
}

}  // namespace host
