// Copyright (C) 2026 The profile-startup developers
//
// This file is part of profile-startup, free software under the GNU
// General Public License, version 3 or later; see COPYING.

#include "host.hpp"

#include <cstdint>

#include "symbols.hpp"

namespace host {

namespace {
thread_local const Env* innermost = nullptr;
}  // namespace

const Env* running() noexcept { return innermost; }
void set_running(const Env* env) noexcept { innermost = env; }

namespace {
unsigned first_slot(const Name& n, unsigned slots) {
  return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(&n) >> 3) % slots;
}
}  // namespace

// Open addressing by the Name's address: the slot that holds N, or the
// free one where it goes; null when the table is full.
unsigned Env::slot(const Name& n) const {
  unsigned start = first_slot(n, slots);
  for (unsigned probe = 0; probe < slots; ++probe) {
    unsigned i = (start + probe) % slots;
    if (!names_[i] || names_[i] == &n) return i;
  }
  return slots;
}

emacs_value Env::operator[](const Name& n) const {
  unsigned i = slot(n);
  if (i < slots && names_[i] == &n) return symbols_[i];
  emacs_value symbol = nullptr;
  for (const Env* env = outer_; env && !symbol; env = env->outer_) {
    unsigned j = env->slot(n);
    if (j < slots && env->names_[j] == &n) symbol = env->symbols_[j];
  }
  if (!symbol) symbol = checked(raw_->intern(raw_, n.lisp));
  if (i < slots) {
    names_[i] = &n;
    symbols_[i] = symbol;
  }
  return symbol;
}

emacs_value Env::nil() const { return (*this)[sym::nil]; }

emacs_value Env::value(const Name& var) const { return call(sym::symbol_value, {(*this)[var]}); }

void Env::set(const Name& var, emacs_value value) const { call(sym::set, {(*this)[var], value}); }

namespace {

// Whether BYTES are well-formed UTF-8 (no overlong form, no surrogate,
// nothing beyond U+10FFFF).  The host hands over the bytes of a unibyte
// string as they are, which need not be.
bool well_formed_utf8(const std::string& bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const unsigned char* end = p + bytes.size();
  while (p < end) {
    unsigned c = *p++;
    if (c < 0x80) continue;
    unsigned n, min;
    if (c >= 0xc2 && c <= 0xdf) { n = 1; min = 0x80; c &= 0x1f; }
    else if (c >= 0xe0 && c <= 0xef) { n = 2; min = 0x800; c &= 0x0f; }
    else if (c >= 0xf0 && c <= 0xf4) { n = 3; min = 0x10000; c &= 0x07; }
    else return false;
    if (static_cast<std::size_t>(end - p) < n) return false;
    for (unsigned i = 0; i < n; ++i, ++p) {
      if ((*p & 0xc0) != 0x80) return false;
      c = (c << 6) | (*p & 0x3f);
    }
    if (c < min || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff)) return false;
  }
  return true;
}

}  // namespace

bool Env::utf8(emacs_value s, std::string* out) const {
  ptrdiff_t size = 0;
  // The host signals for a string that is not valid Unicode text; the
  // unit takes that as an answer.
  if (!raw_->copy_string_contents(raw_, s, nullptr, &size)) {
    clear();
    return false;
  }
  out->resize(static_cast<std::size_t>(size));
  if (!raw_->copy_string_contents(raw_, s, out->data(), &size)) {
    clear();
    return false;
  }
  out->resize(static_cast<std::size_t>(size - 1));  // less the terminating null
  // A unibyte string's bytes come as they are: one that is not UTF-8
  // holds raw bytes (an environment value in the C locale).
  return well_formed_utf8(*out);
}

bool Env::empty_string(emacs_value s) const {
  ptrdiff_t size = 0;
  // A string with raw bytes, for which the host signals here, is not empty.
  if (!raw_->copy_string_contents(raw_, s, nullptr, &size)) {
    clear();
    return false;
  }
  return size == 1;  // the terminating null alone
}

Text Env::text_of(emacs_value s) const {
  Text text;
  if (utf8(s, &text.bytes)) return text;
  text.raw = true;
  emacs_value bytes = call(sym::raw_text, {s});
  std::ptrdiff_t n = size(bytes);
  text.bytes.resize(static_cast<std::size_t>(n));
  for (std::ptrdiff_t i = 0; i < n; ++i)
    text.bytes[static_cast<std::size_t>(i)] =
        static_cast<char>(checked(raw_->extract_integer(raw_, at(bytes, i))));
  return text;
}

namespace {
// Shifts by the width of a limb, which may be that of N itself.
std::uint64_t shifted_by_a_limb(std::uint64_t n, bool left) {
  constexpr unsigned half = 4 * sizeof(emacs_limb_t);
  return left ? n << half << half : n >> half >> half;
}
constexpr std::size_t limbs_of_u64 = (sizeof(std::uint64_t) + sizeof(emacs_limb_t) - 1) / sizeof(emacs_limb_t);
}  // namespace

emacs_value Env::natural(std::uint64_t n) const {
  if (n <= static_cast<std::uint64_t>(INTMAX_MAX)) return integer(static_cast<std::intmax_t>(n));
  emacs_limb_t limbs[limbs_of_u64] = {};
  ptrdiff_t count = 0;
  for (; n; n = shifted_by_a_limb(n, false)) limbs[count++] = static_cast<emacs_limb_t>(n);
  return checked(raw_->make_big_integer(raw_, 1, count, limbs));
}

bool Env::natural(emacs_value v, std::uint64_t* out) const {
  int sign = 0;
  ptrdiff_t count = 0;
  emacs_limb_t limbs[limbs_of_u64] = {};
  // The first call asks for the size; it fails for anything but an integer.
  if (!raw_->extract_big_integer(raw_, v, &sign, &count, nullptr)) {
    clear();
    return false;
  }
  if (sign < 0 || static_cast<std::size_t>(count) > limbs_of_u64) return false;
  if (sign == 0) {
    *out = 0;
    return true;
  }
  if (!raw_->extract_big_integer(raw_, v, &sign, &count, limbs)) {
    clear();
    return false;
  }
  std::uint64_t n = 0;
  for (ptrdiff_t i = count; i-- > 0;)
    n = shifted_by_a_limb(n, true) | static_cast<std::uint64_t>(limbs[i]);
  *out = n;
  return true;
}

void Env::allow_quit() const {
  // The host takes a pending quit at the start of any call.
  if (raw_->should_quit(raw_)) call(sym::identity, {nil()});
}

bool Env::caught(const Name& condition) const {
  emacs_value symbol, data;
  if (raw_->non_local_exit_get(raw_, &symbol, &data) != emacs_funcall_exit_signal)
    throw PendingExit{};  // a throw, left pending
  // The host answers no call while an exit is pending: take the signal
  // off, ask for its conditions, and raise it again unless it is one of
  // CONDITION's.
  clear();
  emacs_value conditions = call(sym::get, {symbol, (*this)[sym::error_conditions]});
  if (is_nil(call(sym::memq, {(*this)[condition], conditions}))) {
    raw_->non_local_exit_signal(raw_, symbol, data);
    throw PendingExit{};
  }
  return true;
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
