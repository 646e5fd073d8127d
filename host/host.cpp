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

// (lambda (value fn arg) (let ((VAR value)) (funcall fn arg))), one for
// each binding that the unit makes: the module API has no `let', and a
// host `let' restores the binding on every way out, in the buffer it was
// made in.  Each is made when it is first needed and kept for the life of
// the process, from the byte code that the host's compiler makes of it, so
// that the first load needs neither the reader nor the evaluator:
//   0 stack-ref 2      VALUE
//   1 varbind   0      bind VAR, the first constant, to it
//   2 stack-ref 1      FN
//   3 stack-ref 1      ARG
//   4 call      1      (funcall FN ARG)
//   5 unbind    1
//   6 return
// and, for `default-directory' with the file-name handlers out of play,
// (let ((default-directory value) (file-name-handler-alist nil)) ...):
//   0 stack-ref 2      VALUE
//   1 constant  2      nil
//   2 varbind   0      bind `file-name-handler-alist' to it
//   3 varbind   1      bind `default-directory' to VALUE
//   4 stack-ref 1, 5 stack-ref 1, 6 call 1, 7 unbind 2, 8 return
// Hosts keep running the byte code of their predecessors, as they load old
// compiled files.
struct LetCode {
  std::string_view code;
  std::initializer_list<Sym> constants;
};
constexpr std::string_view one_binding("\002\030\001\001!)\207", 7);
const LetCode let_codes[] = {
    {one_binding, {Sym::default_directory}},
    {one_binding, {Sym::file_name_handler_alist}},
    {std::string_view("\002\302\030\031\001\001!*\207", 9),
     {Sym::file_name_handler_alist, Sym::default_directory, Sym::nil}},
};
static_assert(std::size(let_codes) == static_cast<unsigned>(Env::Binding::count));
constexpr std::intmax_t three_arguments = 3 | 3 << 8;
constexpr std::intmax_t stack_depth = 5;

emacs_value let_helpers[std::size(let_codes)] = {};

}  // namespace

// The unit loads once per process, as the editor starts, so that load is
// the one that counts: each call interns the symbols it uses, on their
// first use, and keeps them for the rest of the call.  A global reference
// per symbol, or a table of them, would cost that load more than it saves.
emacs_value Env::symbol(unsigned i) const { return intern(symbol_names[i]); }

emacs_value Env::let(Binding var, emacs_value value, emacs_value fn, emacs_value arg) const {
  emacs_value& helper = let_helpers[static_cast<unsigned>(var)];
  if (!helper) {
    const LetCode& let = let_codes[static_cast<unsigned>(var)];
    std::vector<emacs_value> symbols;
    for (Sym constant : let.constants) symbols.push_back((*this)[constant]);
    emacs_value constants = checked(raw_->funcall(raw_, (*this)[Sym::vector],
                                                  static_cast<ptrdiff_t>(symbols.size()),
                                                  symbols.data()));
    emacs_value made = global_ref(call(Sym::make_byte_code, {integer(three_arguments),
                                                             string(let.code), constants,
                                                             integer(stack_depth)}));
    // Making it may have collected garbage, and the collection's hooks may
    // have loaded the unit and made the helper meanwhile: keep that one,
    // which may be in use.
    if (helper)
      free_global_ref(made);
    else
      helper = made;
  }
  return call(helper, {value, fn, arg});
}

bool Env::try_call(Sym condition, Sym fn, std::initializer_list<emacs_value> args,
                   emacs_value* result) const {
  emacs_value f = (*this)[fn];
  emacs_value value = raw_->funcall(raw_, f, static_cast<ptrdiff_t>(args.size()),
                                    const_cast<emacs_value*>(args.begin()));
  emacs_value symbol, data;
  switch (raw_->non_local_exit_get(raw_, &symbol, &data)) {
    case emacs_funcall_exit_return:
      if (result) *result = value;
      return true;
    case emacs_funcall_exit_signal:
      break;
    default:  // a throw, left pending
      throw PendingExit{};
  }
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
