// Copyright (C) 2026 The profile-startup developers
//
// This file is part of profile-startup, free software under the GNU
// General Public License, version 3 or later; see COPYING.

// A recording of the host calls and system calls that one load of the
// unit makes, as the traced unit writes it (host_trace.cpp) and the
// replaying module makes them again (replay.cpp): the floor of a module
// that does the unit's work through the host, with none of the unit's
// own code.
//
// Layout, all numbers 32-bit little-endian:
//
//   magic           16 bytes
//   size            of what follows
//   values          how many value slots the calls use
//   segments        S, then S offsets from the start of the first segment
//   functions       F, then for each: its id, N, and the N segments that
//                   its calls run, in the order of the calls
//   the segments    each a sequence of operations
//
// Segment 0 is the init; each other one is one call of a function that
// the unit made, from the host, with its own host calls.  An operation
// is its code, then its operands: value slots, numbers, and texts (a
// length, then the bytes and a null; the length `none' for a null
// pointer).  A
// value that an operation makes goes to the slot named first.
#pragma once

#include <cstdint>

namespace replay {

constexpr char magic[17] = "vok-replay-v1...";
constexpr std::uint32_t none = 0xffffffffU;
// What replay.cpp can hold; the traced unit refuses to write more.
constexpr std::uint32_t max_values = 8192;
constexpr std::uint32_t max_size = 256 * 1024;
constexpr std::uint32_t max_functions = 16;
constexpr std::uint32_t max_arguments = 16;

enum Op : std::uint8_t {
  end,                   // of the init's segment
  intern,                // slot, name
  funcall,               // slot, function slot, N, N argument slots
  make_string,           // slot, text
  make_unibyte_string,   // slot, text
  copy_string_contents,  // slot, with a buffer (0 or 1), its size
  eq,                    // slot, slot
  is_not_nil,            // slot
  type_of,               // slot, slot
  extract_integer,       // slot
  make_integer,          // slot, low 32 bits, high 32 bits
  vec_size,              // slot
  vec_get,               // slot, vector slot, index
  make_global_ref,       // slot, slot
  make_function,         // slot, min arity, max arity (`none': many), doc
  non_local_exit_check,  //
  should_quit,           //
  extract_big_integer,   // slot, with limbs (0 or 1)
  enter,                 // N, N slots for the arguments of the call
  leave,                 // slot of the value returned (`none': null)
  sys_open,              // path, flags, the descriptor slot (or `none')
  sys_close,             // descriptor slot
  sys_fstat,             // descriptor slot
  sys_stat,              // path, follow (0 or 1)
  sys_getdents,          // descriptor slot, buffer size
  sys_faccessat,         // descriptor slot, name
};

// Descriptor slots are their own, below this.
constexpr std::uint32_t max_descriptors = 256;

}  // namespace replay
