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
#include <initializer_list>
#include <string_view>
#include <vector>

#include "symbols.hpp"

namespace host {

// A non-local exit is pending in the environment.  It carries nothing: the
// signal or throw itself stays with the host until the boundary returns.
struct PendingExit {};

class Env {
 public:
  // OUTER is the call from the host that this one runs inside, on the
  // same thread, if there is one (see guarded()).
  Env(emacs_env* raw, const Env* outer) noexcept : raw_(raw), outer_(outer) {}

  // The symbol S, found on its first use in this call from the host, or
  // in a call that this one runs inside, whose values stay valid until
  // this one returns, and kept for the rest of the call (see symbol()).
  emacs_value operator[](Sym s) const {
    auto i = static_cast<unsigned>(s);
    if (!symbols_[i]) {
      for (const Env* env = outer_; env && !symbols_[i]; env = env->outer_)
        symbols_[i] = env->symbols_[i];
      if (!symbols_[i]) symbols_[i] = symbol(i);
    }
    return symbols_[i];
  }

  // (FN ARGS...) through the host's funcall; FN is normally a symbol.
  emacs_value call(emacs_value fn, std::initializer_list<emacs_value> args) const {
    return checked(raw_->funcall(raw_, fn, static_cast<ptrdiff_t>(args.size()),
                                 const_cast<emacs_value*>(args.begin())));
  }
  emacs_value call(Sym fn, std::initializer_list<emacs_value> args) const {
    return call((*this)[fn], args);
  }

  // The variable's current value, as `symbol-value' gives it (void signals).
  emacs_value value(Sym var) const { return call(Sym::symbol_value, {(*this)[var]}); }
  void set(Sym var, emacs_value value) const { call(Sym::set, {(*this)[var], value}); }

  emacs_value nil() const { return (*this)[Sym::nil]; }
  // No exit can be pending after a checked call, and this makes none.
  bool is_nil(emacs_value v) const { return !raw_->is_not_nil(raw_, v); }

  // A new host string from the unit's own ASCII text, unibyte as the same
  // literal in Lisp would be.  That matters: `setenv' refuses a value with
  // bytes outside the locale's coding system whenever the variable's name
  // is multibyte, which make_string would make it.
  emacs_value string(std::string_view ascii) const {
    return checked(
        raw_->make_unibyte_string(raw_, ascii.data(), static_cast<ptrdiff_t>(ascii.size())));
  }

  // A new host string from the unit's own UTF-8 text, multibyte: for a
  // pattern that names characters beyond ASCII.
  emacs_value text(std::string_view utf8) const {
    return checked(raw_->make_string(raw_, utf8.data(), static_cast<ptrdiff_t>(utf8.size())));
  }

  emacs_value integer(std::intmax_t n) const { return checked(raw_->make_integer(raw_, n)); }

  // Whether A and B are the same object, as `eq' says.
  bool eq(emacs_value a, emacs_value b) const { return raw_->eq(raw_, a, b); }

  // The host's own module function type; noexcept is part of it.
  using Code = emacs_value (*)(emacs_env*, ptrdiff_t, emacs_value*, void*) noexcept;

  emacs_value function(ptrdiff_t min_arity, ptrdiff_t max_arity, Code code,
                       const char* doc) const {
    return checked(raw_->make_function(raw_, min_arity, max_arity, code, doc, nullptr));
  }

  // A reference that outlives this call, until it is freed.
  emacs_value global_ref(emacs_value v) const { return checked(raw_->make_global_ref(raw_, v)); }
  void free_global_ref(emacs_value v) const { raw_->free_global_ref(raw_, v); }

  // (FN ARG) with the file-name handlers out of play: `file-name-handler-alist'
  // bound to nil by a host `let', so that its value comes back on every way
  // out: return, signal, throw or quit.
  emacs_value without_handlers(emacs_value fn, emacs_value arg) const;
  // (FN) so, with `default-directory' bound to DIR as well.
  emacs_value in_local_directory(emacs_value dir, emacs_value fn) const;

  // The host `let's that the two above make (host.cpp).
  enum class Let : unsigned { without_handlers, in_local_directory, count };

  // Runs BODY, which makes host calls: true when it returns; false when a
  // signal whose conditions include CONDITION ends it, which is then over.
  // Any other signal or throw passes as call() passes it.
  template <class Body>
  bool contained(Sym condition, Body&& body) const {
    try {
      body();
      return true;
    } catch (const PendingExit&) {
      return contain(condition);
    }
  }

  // (FN ARGS...), contained as above; its value in *RESULT if it returns.
  bool try_call(Sym condition, Sym fn, std::initializer_list<emacs_value> args,
                emacs_value* result) const {
    return contained(condition, [&] { *result = call(fn, args); });
  }

  // (list VALUES...).
  emacs_value list(const std::vector<emacs_value>& values) const {
    return checked(raw_->funcall(raw_, (*this)[Sym::list], static_cast<ptrdiff_t>(values.size()),
                                 const_cast<emacs_value*>(values.data())));
  }

 private:
  emacs_value symbol(unsigned i) const;
  emacs_value helper(Let let) const;
  bool contain(Sym condition) const;

  void check() const {
    if (raw_->non_local_exit_check(raw_) != emacs_funcall_exit_return) throw PendingExit{};
  }
  template <class T>
  T checked(T result) const {
    check();
    return result;
  }
  emacs_value intern(const char* name) const { return checked(raw_->intern(raw_, name)); }

  emacs_env* raw_;
  const Env* outer_;
  mutable emacs_value symbols_[static_cast<unsigned>(Sym::count)] = {};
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
// thread of its own.
extern thread_local const Env* running;

// The boundary between the host and the unit's C++ code.
template <class Body>
emacs_value guarded(emacs_env* raw, Body&& body) noexcept {
  struct Running {
    const Env* outer = running;
    ~Running() { running = outer; }
  } restore;
  try {
    Env env(raw, restore.outer);
    running = &env;
    return body(env);
  } catch (const PendingExit&) {
    // Leave the signal or throw pending: the host raises it on return.
  } catch (...) {
    // Only the unit's own allocations (the queue of a subdirectory walk)
    // can throw anything else, when memory runs out.
    signal_error(raw, {"profile-startup: internal failure", "unexpected C++ exception"});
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
