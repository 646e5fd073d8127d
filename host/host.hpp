// Copyright (C) 2026 The profile-startup developers
//
// This file is part of profile-startup, free software under the GNU
// General Public License, version 3 or later; see COPYING.

// The host as the unit uses it: a thin, checked layer over emacs-module.h.
//
// Every call into the host goes through Env, which turns a pending non-local
// exit (a signal or a throw) into the one C++ exception PendingExit.  The
// only places that catch are the boundaries: guarded(), used by the module's
// init function and by the trampoline of every function the unit makes
// known.  There a pending exit is left for the host to raise, and any other
// C++ exception becomes an `error' signal; nothing unwinds through the
// host's frames.
#pragma once

#include <emacs-module.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <initializer_list>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// A non-local exit is pending in the environment.  It carries nothing: the
// signal or throw itself stays with the host until the boundary returns.
struct PendingExit {};

// A symbol that the unit names, by its Lisp name: one object per symbol,
// defined where the symbol belongs (symbols.hpp for the host's own, the
// unit's beside the unit), and found through Env.
struct Name {
  const char* lisp;
};

// The text of a host string as the unit looks at it: UTF-8, and where the
// string holds raw bytes (bytes of a file name that are not valid in its
// coding), each such byte as itself, with RAW set.
struct Text {
  std::string bytes;
  bool raw = false;
};

class Env {
 public:
  // OUTER is the call from the host that this one runs inside, on the
  // same thread, if there is one (see guarded()).
  Env(emacs_env* raw, const Env* outer) noexcept : raw_(raw), outer_(outer) {}

  // The symbol N, interned on its first use in this call from the host, or
  // in a call that this one runs inside, whose values stay valid until
  // this one returns, and kept for the rest of the call.  The unit loads
  // once per process, as the editor starts, so that load is the one that
  // counts: a global reference per symbol would cost it more than it saves.
  emacs_value operator[](const Name& n) const;

  // (FN ARGS...) through the host's funcall; FN is normally a symbol, so
  // that advice and redefinition apply as in Lisp.
  emacs_value call(emacs_value fn, std::initializer_list<emacs_value> args) const {
    return call(fn, args.begin(), args.size());
  }
  emacs_value call(const Name& fn, std::initializer_list<emacs_value> args) const {
    return call((*this)[fn], args);
  }
  emacs_value call(const Name& fn, const std::vector<emacs_value>& args) const {
    return call((*this)[fn], args.data(), args.size());
  }
  emacs_value call(emacs_value fn, const emacs_value* args, std::size_t n) const {
    return checked(raw_->funcall(raw_, fn, static_cast<ptrdiff_t>(n),
                                 const_cast<emacs_value*>(args)));
  }

  // The variable's current value, as `symbol-value' gives it (void signals).
  emacs_value value(const Name& var) const;
  void set(const Name& var, emacs_value value) const;

  emacs_value nil() const;
  // No exit can be pending after a checked call, and this makes none.
  bool is_nil(emacs_value v) const { return !raw_->is_not_nil(raw_, v); }
  // Whether A and B are the same object, as `eq' says.
  bool eq(emacs_value a, emacs_value b) const { return raw_->eq(raw_, a, b); }

  // A new host string from bytes, unibyte as the same literal in Lisp
  // would be: for the unit's own ASCII text, and for a file name's bytes.
  // `setenv' refuses a value with bytes outside the locale's coding system
  // whenever the variable's name is multibyte, which make_string would
  // make it.
  emacs_value string(std::string_view bytes) const {
    return checked(
        raw_->make_unibyte_string(raw_, bytes.data(), static_cast<ptrdiff_t>(bytes.size())));
  }
  // A new host string from UTF-8 text, multibyte where it is not ASCII.
  emacs_value text(std::string_view utf8) const {
    return checked(raw_->make_string(raw_, utf8.data(), static_cast<ptrdiff_t>(utf8.size())));
  }
  // S's text as UTF-8, if S is a string of valid Unicode text.  False,
  // and nothing pending, for one that holds raw bytes.
  bool utf8(emacs_value s, std::string* out) const;
  // S's text, raw bytes and all (see Text).
  Text text_of(emacs_value s) const;
  // Whether S, a string, is the empty string.
  bool empty_string(emacs_value s) const;

  emacs_value integer(std::intmax_t n) const { return checked(raw_->make_integer(raw_, n)); }
  emacs_value natural(std::uint64_t n) const;
  // V as a natural number below 2^64, if it is one.  False, and nothing
  // pending, for anything else.
  bool natural(emacs_value v, std::uint64_t* out) const;

  std::ptrdiff_t size(emacs_value vector) const { return checked(raw_->vec_size(raw_, vector)); }
  emacs_value at(emacs_value vector, std::ptrdiff_t i) const {
    return checked(raw_->vec_get(raw_, vector, i));
  }
  // The type of V as a symbol, as `type-of' gives it.
  emacs_value type_of(emacs_value v) const { return checked(raw_->type_of(raw_, v)); }

  // The host's own module function type; noexcept is part of it.
  using Code = emacs_value (*)(emacs_env*, ptrdiff_t, emacs_value*, void*) noexcept;
  emacs_value function(ptrdiff_t min_arity, ptrdiff_t max_arity, Code code,
                       const char* doc) const {
    return checked(raw_->make_function(raw_, min_arity, max_arity, code, doc, nullptr));
  }

  // A reference that outlives this call, until it is freed.
  emacs_value global_ref(emacs_value v) const { return checked(raw_->make_global_ref(raw_, v)); }
  void free_global_ref(emacs_value v) const { raw_->free_global_ref(raw_, v); }

  // Runs BODY, which makes host calls: true when a signal whose
  // conditions include CONDITION ended it, which is then over; false when
  // it returned.  Any other signal or throw passes as call() passes it.
  template <class Body>
  bool fails_with(const Name& condition, Body&& body) const {
    try {
      body();
      return false;
    } catch (const PendingExit&) {
      return caught(condition);
    }
  }

  // A pending quit (C-g, or `quit-flag' set) is taken as the host takes
  // it at its next call: it signals, unless quitting is inhibited.
  void allow_quit() const;

 private:
  bool caught(const Name& condition) const;
  unsigned slot(const Name& n) const;
  void clear() const { raw_->non_local_exit_clear(raw_); }

  void check() const {
    if (raw_->non_local_exit_check(raw_) != emacs_funcall_exit_return) throw PendingExit{};
  }
  template <class T>
  T checked(T result) const {
    check();
    return result;
  }

  emacs_env* raw_;
  const Env* outer_;
  // The symbols found so far in this call, by the address of their Name.
  static constexpr unsigned slots = 64;
  mutable const Name* names_[slots] = {};
  mutable emacs_value symbols_[slots] = {};
};

// Arguments of a call from the host into one of the unit's functions.
struct Args {
  ptrdiff_t count;
  emacs_value* values;
  emacs_value operator[](ptrdiff_t i) const noexcept { return values[i]; }
};

// Raises (error PARTS...) in RAW unless an exit is pending already; the
// host shows it as "PART1: PART2...".  At most four parts.
void signal_error(emacs_env* raw, std::initializer_list<std::string_view> parts) noexcept;

// The innermost call from the host into the unit that is running on this
// thread, or null: a host call that the unit makes can call one of the
// unit's functions, which then runs inside it.  Each Lisp thread is a
// thread of its own.  Kept in host.cpp alone: a thread-local variable
// that other files read would make the loader look, at every load, for
// an initialization function that it does not have.
const Env* running() noexcept;
void set_running(const Env* env) noexcept;

// The boundary between the host and the unit's C++ code.
template <class Body>
emacs_value guarded(emacs_env* raw, Body&& body) noexcept {
  struct Running {
    const Env* outer = running();
    ~Running() { set_running(outer); }
  } restore;
  try {
    Env env(raw, restore.outer);
    set_running(&env);
    return body(env);
  } catch (const PendingExit&) {
    // Leave the signal or throw pending: the host raises it on return.
  } catch (const std::bad_alloc&) {
    // The unit's own allocations (the queue of a directory walk, the texts
    // it looks at) throw it when memory runs out.
    signal_error(raw, {"profile-startup: internal failure", "out of memory"});
  } catch (const std::exception& e) {
    // A fault of the unit's own: said as what it is.
    signal_error(raw, {"profile-startup: internal error", e.what()});
  } catch (...) {
    signal_error(raw, {"profile-startup: internal error", "an unknown exception"});
  }
  // The host looks at no return value while an exit is pending.
  return nullptr;
}

// A function the unit makes known to the host.
using UnitFunction = emacs_value (*)(const Env&, Args);

template <UnitFunction F>
emacs_value trampoline(emacs_env* raw, ptrdiff_t nargs, emacs_value* args, void*) noexcept {
  return guarded(raw, [&](const Env& env) { return F(env, Args{nargs, args}); });
}

template <UnitFunction F>
emacs_value make_function(const Env& env, ptrdiff_t min_arity, ptrdiff_t max_arity,
                          const char* doc) {
  return env.function(min_arity, max_arity, &trampoline<F>, doc);
}

}  // namespace host
