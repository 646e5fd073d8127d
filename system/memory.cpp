// Copyright (C) 2026 The profile-startup developers
//
// This file is part of profile-startup, free software under the GNU
// General Public License, version 3 or later; see COPYING.

// The C library's memory and string functions that the unit's code, and
// the parts of the C++ runtime linked into it, call: the unit's own, so
// that the loader binds none of them on an editor's first load of the
// unit (each binding a search through every library of the editor).  The
// version script keeps them local: the editor and its other libraries go
// on using the C library's.  Built with the compiler's own knowledge of
// these functions turned off, so that no loop here becomes a call to
// itself (the build's options, and for GCC the attribute below as well:
// a memset made into a call of memset would recurse until the editor
// crashed).  The unit copies names and listings of a few kilobytes at
// most.
#include <cstddef>
#include <cstdint>

#if defined(__GNUC__) && !defined(__clang__)
#define OWN __attribute__((optimize("no-tree-loop-distribute-patterns")))
#else
#define OWN
#endif

extern "C" {

OWN void* memcpy(void* __restrict to, const void* __restrict from, std::size_t n) {
  auto* d = static_cast<unsigned char*>(to);
  const auto* s = static_cast<const unsigned char*>(from);
  for (; n >= sizeof(std::uint64_t); n -= sizeof(std::uint64_t)) {
    std::uint64_t w;
    __builtin_memcpy(&w, s, sizeof w);
    __builtin_memcpy(d, &w, sizeof w);
    d += sizeof w;
    s += sizeof w;
  }
  while (n--) *d++ = *s++;
  return to;
}

OWN void* memmove(void* to, const void* from, std::size_t n) {
  auto* d = static_cast<unsigned char*>(to);
  const auto* s = static_cast<const unsigned char*>(from);
  if (d == s || n == 0) return to;
  if (reinterpret_cast<std::uintptr_t>(d) - reinterpret_cast<std::uintptr_t>(s) >= n) {
    while (n--) *d++ = *s++;  // no overlap ahead of the copy
  } else {
    d += n;
    s += n;
    while (n--) *--d = *--s;
  }
  return to;
}

OWN void* memset(void* to, int c, std::size_t n) {
  auto* d = static_cast<unsigned char*>(to);
  while (n--) *d++ = static_cast<unsigned char>(c);
  return to;
}

OWN int memcmp(const void* a, const void* b, std::size_t n) {
  const auto* x = static_cast<const unsigned char*>(a);
  const auto* y = static_cast<const unsigned char*>(b);
  for (; n; --n, ++x, ++y)
    if (*x != *y) return *x < *y ? -1 : 1;
  return 0;
}

OWN void* memchr(const void* s, int c, std::size_t n) {
  const auto* p = static_cast<const unsigned char*>(s);
  for (; n; --n, ++p)
    if (*p == static_cast<unsigned char>(c)) return const_cast<unsigned char*>(p);
  return nullptr;
}

OWN std::size_t strlen(const char* s) {
  const char* p = s;
  while (*p) ++p;
  return static_cast<std::size_t>(p - s);
}

OWN int strcmp(const char* a, const char* b) {
  const auto* x = reinterpret_cast<const unsigned char*>(a);
  const auto* y = reinterpret_cast<const unsigned char*>(b);
  while (*x && *x == *y) ++x, ++y;
  return *x < *y ? -1 : *x > *y;
}

}  // extern "C"
