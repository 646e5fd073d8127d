// Copyright (C) 2026 The profile-startup developers
//
// This file is part of profile-startup, free software under the GNU
// General Public License, version 3 or later; see COPYING.

// A floor for the unit's first load: a module that makes the host calls
// and system calls of a recorded load of the unit (replay.hpp), in the
// same order and on the same values, and nothing else.  Built the same
// way as the unit, as plain code: no exception, no allocation; the
// system calls are the unit's own (system/calls.cpp), `faccessat' the C
// library's, as for the unit.  The recording goes into a copy of this file, in
// place of the program below, which the bench writes over (bench.el):
// nothing is read at the load.
#include "bench/replay.hpp"

#include <emacs-module.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>

#include "system/calls.hpp"

namespace {

struct Program {
  char magic[16];
  unsigned char bytes[replay::max_size];
};

__attribute__((used)) const Program program = {
    {'v', 'o', 'k', '-', 'r', 'e', 'p', 'l', 'a', 'y', '-', 'v', '1', '.', '.', '.'}, {}};

// Read through a pointer that the compiler cannot see through, so that
// it takes nothing of the program's bytes as known.
const unsigned char* volatile code = program.bytes;

emacs_value values[replay::max_values];
long descriptors[replay::max_descriptors];
char buffer[64 * 1024];
emacs_limb_t limbs[8];
struct stat status;

struct Reader {
  const unsigned char* at;
  std::uint32_t u32() {
    std::uint32_t n = static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
                      static_cast<std::uint32_t>(at[2]) << 16 |
                      static_cast<std::uint32_t>(at[3]) << 24;
    at += 4;
    return n;
  }
  emacs_value value() {
    std::uint32_t i = u32();
    return i == replay::none ? nullptr : values[i];
  }
  // A text: its bytes, with their null, left in the program; and its
  // length.
  const char* text(std::uint32_t* n) {
    *n = u32();
    if (*n == replay::none) return nullptr;
    const char* s = reinterpret_cast<const char*>(at);
    at += *n + 1;
    return s;
  }
};

// The program's parts, found once.
const unsigned char* segments;
const unsigned char* offsets;
std::uint32_t function_count;
const unsigned char* function_table;
std::uint32_t calls_made[replay::max_functions];

const char* path(Reader& r) {
  std::uint32_t n = 0;
  return r.text(&n);
}

emacs_value run(emacs_env* env, std::uint32_t segment, emacs_value* args);

emacs_value function(emacs_env* env, ptrdiff_t, emacs_value* args, void* data) noexcept {
  auto id = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(data));
  Reader t{function_table};
  for (std::uint32_t f = 0; f < function_count; ++f) {
    std::uint32_t fid = t.u32(), n = t.u32();
    if (fid == id) {
      // A call beyond those recorded, after the load: nil.
      if (calls_made[f] == n) return env->intern(env, "nil");
      std::uint32_t k = calls_made[f]++;
      t.at += 4 * k;
      return run(env, t.u32(), args);
    }
    t.at += 4 * n;
  }
  return env->intern(env, "nil");
}

emacs_value run(emacs_env* e, std::uint32_t segment, emacs_value* args) {
  Reader o{offsets + 4 * segment};
  Reader r{segments + o.u32()};
  for (;;) {
    auto op = static_cast<replay::Op>(*r.at++);
    std::uint32_t n = 0, s = 0;
    switch (op) {
      case replay::end:
        return nullptr;
      case replay::intern: {
        s = r.u32();
        values[s] = e->intern(e, r.text(&n));
        break;
      }
      case replay::funcall: {
        s = r.u32();
        emacs_value fn = r.value();
        n = r.u32();
        emacs_value argv[replay::max_arguments];
        for (std::uint32_t i = 0; i < n; ++i) argv[i] = r.value();
        values[s] = e->funcall(e, fn, n, argv);
        break;
      }
      case replay::make_string:
      case replay::make_unibyte_string: {
        s = r.u32();
        const char* t = r.text(&n);
        values[s] =
            op == replay::make_string ? e->make_string(e, t, n) : e->make_unibyte_string(e, t, n);
        break;
      }
      case replay::copy_string_contents: {
        emacs_value v = r.value();
        bool with = r.u32() != 0;
        ptrdiff_t size = r.u32();
        e->copy_string_contents(e, v, with ? buffer : nullptr, &size);
        break;
      }
      case replay::eq: {
        emacs_value a = r.value();
        e->eq(e, a, r.value());
        break;
      }
      case replay::is_not_nil:
        e->is_not_nil(e, r.value());
        break;
      case replay::type_of:
        s = r.u32();
        values[s] = e->type_of(e, r.value());
        break;
      case replay::extract_integer:
        e->extract_integer(e, r.value());
        break;
      case replay::make_integer: {
        s = r.u32();
        std::uint64_t low = r.u32();
        std::uint64_t high = r.u32();
        values[s] = e->make_integer(e, static_cast<intmax_t>(high << 32 | low));
        break;
      }
      case replay::vec_size:
        e->vec_size(e, r.value());
        break;
      case replay::vec_get: {
        s = r.u32();
        emacs_value v = r.value();
        values[s] = e->vec_get(e, v, r.u32());
        break;
      }
      case replay::make_global_ref:
        s = r.u32();
        values[s] = e->make_global_ref(e, r.value());
        break;
      case replay::make_function: {
        s = r.u32();
        ptrdiff_t min = r.u32();
        std::uint32_t max = r.u32();
        // The host keeps the documentation's address: the program's own.
        const char* doc = r.text(&n);
        values[s] = e->make_function(
            e, min, max == replay::none ? ptrdiff_t{emacs_variadic_function} : ptrdiff_t{max},
            function, doc, reinterpret_cast<void*>(static_cast<std::uintptr_t>(s)));
        break;
      }
      case replay::non_local_exit_check:
        if (e->non_local_exit_check(e) != emacs_funcall_exit_return) return nullptr;
        break;
      case replay::should_quit:
        e->should_quit(e);
        break;
      case replay::extract_big_integer: {
        emacs_value v = r.value();
        bool with = r.u32() != 0;
        int sign = 0;
        ptrdiff_t count = with ? 8 : 0;
        e->extract_big_integer(e, v, &sign, &count, with ? limbs : nullptr);
        break;
      }
      case replay::enter:
        n = r.u32();
        for (std::uint32_t i = 0; i < n; ++i) values[r.u32()] = args[i];
        break;
      case replay::leave:
        return r.value();
      case replay::sys_open: {
        const char* p = path(r);
        long flags = r.u32();
        s = r.u32();
        long fd = sys::open(p, static_cast<int>(flags));
        if (s != replay::none) descriptors[s] = fd;
        break;
      }
      case replay::sys_close:
        sys::close(static_cast<int>(descriptors[r.u32()]));
        break;
      case replay::sys_fstat:
        sys::fstat(static_cast<int>(descriptors[r.u32()]), &status);
        break;
      case replay::sys_stat: {
        const char* p = path(r);
        bool follow = r.u32() != 0;
        sys::stat(p, &status, follow);
        break;
      }
      case replay::sys_getdents: {
        long fd = descriptors[r.u32()];
        long size = r.u32();
        if (size > static_cast<long>(sizeof buffer)) size = sizeof buffer;
        sys::getdents64(static_cast<int>(fd), buffer, static_cast<unsigned long>(size));
        break;
      }
      case replay::sys_faccessat: {
        long fd = descriptors[r.u32()];
        const char* p = path(r);
        faccessat(static_cast<int>(fd), p, F_OK, AT_EACCESS);
        break;
      }
      default:
        return nullptr;
    }
  }
}

}  // namespace

extern "C" {
__attribute__((visibility("default"))) int plugin_is_GPL_compatible;
__attribute__((visibility("default"))) int emacs_module_init(emacs_runtime* runtime) noexcept {
  emacs_env* env = runtime->get_environment(runtime);
  Reader r{code};
  r.u32();  // the size
  r.u32();  // the value slots
  std::uint32_t count = r.u32();
  offsets = r.at;
  r.at += 4 * count;
  function_count = r.u32();
  function_table = r.at;
  for (std::uint32_t f = 0; f < function_count; ++f) {
    r.u32();
    r.at += 4 * r.u32();
  }
  segments = r.at;
  if (count) run(env, 0, nullptr);
  return 0;
}
}
