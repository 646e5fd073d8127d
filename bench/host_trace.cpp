// Copyright (C) 2026 The profile-startup developers
//
// This file is part of profile-startup, free software under the GNU
// General Public License, version 3 or later; see COPYING.

// The unit, traced: its init runs with an environment that passes each
// host call on and writes it down, and each function that it makes is
// made traced in the same way; its system calls are written down by
// traced_calls.cpp.  At the end of the init the recording (replay.hpp) is
// written to the file that VOK_BENCH_TRACE names in the editor's
// environment, for replay.cpp to make the same calls again.  A load
// that makes a call the recording cannot hold writes nothing.
//
// The unit's sources are built for this module with their init renamed
// (see bench/CMakeLists.txt); the init here wraps it.
#include <emacs-module.h>
#undef emacs_module_init

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/replay.hpp"

extern "C" int profile_startup_traced_init(emacs_runtime* runtime) noexcept;

namespace {

using Code = emacs_value (*)(emacs_env*, ptrdiff_t, emacs_value*, void*) noexcept;

struct Made {
  Code code;
  void* data;
  std::uint32_t id;
};

struct Recording {
  std::vector<std::string> segments{1};
  std::vector<std::uint32_t> current{0};
  std::vector<emacs_env*> hosts;  // the real environments, innermost last
  std::vector<std::pair<std::uint32_t, std::vector<std::uint32_t>>> functions;
  std::vector<std::pair<emacs_value, std::uint32_t>> slots;  // the newest last
  std::uint32_t next = 1;
  bool whole = true;  // false once a call could not be written down
};

// The recording of the load in progress, null outside it (a static
// object with a destructor would not link).
Recording* rec = nullptr;
emacs_env traced;

emacs_env* host() { return rec->hosts.back(); }
std::string& out() { return rec->segments[rec->current.back()]; }

void append32(std::string& s, std::uint32_t n) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((n >> (8 * i)) & 0xff));
}

void u8(std::uint8_t b) { out().push_back(static_cast<char>(b)); }
void u32(std::uint32_t n) { append32(out(), n); }
void text(const char* s, std::size_t n) {
  if (!s) return u32(replay::none);
  u32(static_cast<std::uint32_t>(n));
  out().append(s, n);
  out().push_back('\0');  // for the host, which takes some of them as C strings
}
void op(replay::Op o) { u8(o); }

// A new slot for V, a value that the host has just made.
std::uint32_t give(emacs_value v) {
  if (!v) return replay::none;
  std::uint32_t id = rec->next++;
  if (id >= replay::max_values) rec->whole = false;
  rec->slots.push_back({v, id});
  return id;
}
std::uint32_t slot(emacs_value v) {
  if (!v) return replay::none;
  // The host makes each value anew, and may make one where another was
  // freed: the newest holds.
  for (auto it = rec->slots.rbegin(); it != rec->slots.rend(); ++it)
    if (it->first == v) return it->second;
  rec->whole = false;
  return replay::none;
}

// Each of these passes the call on to the innermost real environment.

emacs_value t_intern(emacs_env*, const char* name) {
  emacs_value r = host()->intern(host(), name);
  op(replay::intern), u32(give(r)), text(name, std::strlen(name));
  return r;
}

emacs_value t_funcall(emacs_env*, emacs_value fn, ptrdiff_t n, emacs_value* args) {
  if (n > static_cast<ptrdiff_t>(replay::max_arguments)) rec->whole = false;
  std::vector<std::uint32_t> ids;
  ids.push_back(slot(fn));
  for (ptrdiff_t i = 0; i < n; ++i) ids.push_back(slot(args[i]));
  // Written after the call: what the call runs of the unit's functions
  // goes into segments of its own meanwhile.
  emacs_value r = host()->funcall(host(), fn, n, args);
  op(replay::funcall), u32(give(r)), u32(ids[0]), u32(static_cast<std::uint32_t>(n));
  for (ptrdiff_t i = 1; i <= n; ++i) u32(ids[static_cast<std::size_t>(i)]);
  return r;
}

emacs_value t_make_string(emacs_env*, const char* s, ptrdiff_t n) {
  emacs_value r = host()->make_string(host(), s, n);
  op(replay::make_string), u32(give(r)), text(s, static_cast<std::size_t>(n));
  return r;
}

emacs_value t_make_unibyte_string(emacs_env*, const char* s, ptrdiff_t n) {
  emacs_value r = host()->make_unibyte_string(host(), s, n);
  op(replay::make_unibyte_string), u32(give(r)), text(s, static_cast<std::size_t>(n));
  return r;
}

bool t_copy_string_contents(emacs_env*, emacs_value v, char* buffer, ptrdiff_t* size) {
  std::uint32_t id = slot(v);
  std::uint32_t given = buffer ? static_cast<std::uint32_t>(*size) : 0;
  bool ok = host()->copy_string_contents(host(), v, buffer, size);
  op(replay::copy_string_contents), u32(id), u32(buffer ? 1 : 0), u32(given);
  return ok;
}

bool t_eq(emacs_env*, emacs_value a, emacs_value b) {
  op(replay::eq), u32(slot(a)), u32(slot(b));
  return host()->eq(host(), a, b);
}

bool t_is_not_nil(emacs_env*, emacs_value a) {
  op(replay::is_not_nil), u32(slot(a));
  return host()->is_not_nil(host(), a);
}

emacs_value t_type_of(emacs_env*, emacs_value a) {
  std::uint32_t id = slot(a);
  emacs_value r = host()->type_of(host(), a);
  op(replay::type_of), u32(give(r)), u32(id);
  return r;
}

intmax_t t_extract_integer(emacs_env*, emacs_value a) {
  op(replay::extract_integer), u32(slot(a));
  return host()->extract_integer(host(), a);
}

emacs_value t_make_integer(emacs_env*, intmax_t n) {
  emacs_value r = host()->make_integer(host(), n);
  auto bits = static_cast<std::uint64_t>(n);
  op(replay::make_integer), u32(give(r)), u32(static_cast<std::uint32_t>(bits)),
      u32(static_cast<std::uint32_t>(bits >> 32));
  return r;
}

ptrdiff_t t_vec_size(emacs_env*, emacs_value a) {
  op(replay::vec_size), u32(slot(a));
  return host()->vec_size(host(), a);
}

emacs_value t_vec_get(emacs_env*, emacs_value a, ptrdiff_t i) {
  std::uint32_t id = slot(a);
  emacs_value r = host()->vec_get(host(), a, i);
  op(replay::vec_get), u32(give(r)), u32(id), u32(static_cast<std::uint32_t>(i));
  return r;
}

emacs_value t_make_global_ref(emacs_env*, emacs_value a) {
  std::uint32_t id = slot(a);
  emacs_value r = host()->make_global_ref(host(), a);
  op(replay::make_global_ref), u32(give(r)), u32(id);
  return r;
}

enum emacs_funcall_exit t_non_local_exit_check(emacs_env*) {
  op(replay::non_local_exit_check);
  return host()->non_local_exit_check(host());
}

bool t_should_quit(emacs_env*) {
  op(replay::should_quit);
  return host()->should_quit(host());
}

bool t_extract_big_integer(emacs_env*, emacs_value a, int* sign, ptrdiff_t* count,
                           emacs_limb_t* limbs) {
  op(replay::extract_big_integer), u32(slot(a)), u32(limbs ? 1 : 0);
  return host()->extract_big_integer(host(), a, sign, count, limbs);
}

// A call of one of the unit's functions, from the host: a segment of its own.
emacs_value traced_function(emacs_env* env, ptrdiff_t n, emacs_value* args, void* data) noexcept {
  auto* made = static_cast<Made*>(data);
  if (!rec) return made->code(env, n, args, made->data);
  auto k = static_cast<std::uint32_t>(rec->segments.size());
  rec->segments.emplace_back();
  for (auto& f : rec->functions)
    if (f.first == made->id) f.second.push_back(k);
  rec->current.push_back(k);
  rec->hosts.push_back(env);
  op(replay::enter), u32(static_cast<std::uint32_t>(n));
  for (ptrdiff_t i = 0; i < n; ++i) u32(give(args[i]));
  emacs_value r = made->code(&traced, n, args, made->data);
  op(replay::leave), u32(slot(r));
  rec->hosts.pop_back();
  rec->current.pop_back();
  return r;
}

emacs_value t_make_function(emacs_env*, ptrdiff_t min, ptrdiff_t max, Code code, const char* doc,
                            void* data) {
  auto* made = new Made{code, data, 0};
  emacs_value r = host()->make_function(host(), min, max, traced_function, doc, made);
  made->id = give(r);
  rec->functions.push_back({made->id, {}});
  if (rec->functions.size() > replay::max_functions) rec->whole = false;
  op(replay::make_function), u32(made->id), u32(static_cast<std::uint32_t>(min)),
      u32(max < 0 ? replay::none : static_cast<std::uint32_t>(max)),
      text(doc, doc ? std::strlen(doc) : 0);
  return r;
}

// Calls that a load of the unit makes only on its ways out: passed on,
// and the recording is not whole.
void t_non_local_exit_clear(emacs_env*) {
  rec->whole = false;
  host()->non_local_exit_clear(host());
}
enum emacs_funcall_exit t_non_local_exit_get(emacs_env*, emacs_value* symbol, emacs_value* data) {
  rec->whole = false;
  return host()->non_local_exit_get(host(), symbol, data);
}
void t_non_local_exit_signal(emacs_env*, emacs_value symbol, emacs_value data) {
  rec->whole = false;
  host()->non_local_exit_signal(host(), symbol, data);
}
void t_free_global_ref(emacs_env*, emacs_value v) {
  rec->whole = false;
  host()->free_global_ref(host(), v);
}
emacs_value t_make_big_integer(emacs_env*, int sign, ptrdiff_t count, const emacs_limb_t* limbs) {
  rec->whole = false;
  return host()->make_big_integer(host(), sign, count, limbs);
}

emacs_env* traced_environment(emacs_runtime*) { return &traced; }

std::string program() {
  std::string body;
  append32(body, rec->next);
  append32(body, static_cast<std::uint32_t>(rec->segments.size()));
  std::uint32_t at = 0;
  for (auto& s : rec->segments) {
    append32(body, at);
    at += static_cast<std::uint32_t>(s.size());
  }
  append32(body, static_cast<std::uint32_t>(rec->functions.size()));
  for (auto& f : rec->functions) {
    append32(body, f.first);
    append32(body, static_cast<std::uint32_t>(f.second.size()));
    for (auto k : f.second) append32(body, k);
  }
  for (auto& s : rec->segments) body += s;
  std::string p(replay::magic, 16);
  append32(p, static_cast<std::uint32_t>(body.size()));
  return p + body;
}

// VOK_BENCH_TRACE in the editor's environment, or empty.
std::string trace_file(emacs_env* env) {
  emacs_value name = env->make_string(env, "VOK_BENCH_TRACE", 15);
  emacs_value v = env->funcall(env, env->intern(env, "getenv"), 1, &name);
  if (env->non_local_exit_check(env) != emacs_funcall_exit_return || !env->is_not_nil(env, v))
    return {};
  ptrdiff_t size = 0;
  if (!env->copy_string_contents(env, v, nullptr, &size)) return {};
  std::string s(static_cast<std::size_t>(size), '\0');
  if (!env->copy_string_contents(env, v, s.data(), &size)) return {};
  s.resize(static_cast<std::size_t>(size - 1));
  return s;
}

}  // namespace

// A descriptor's slot: its number, which the replay's slots must hold.
void descriptor(long fd) {
  if (fd >= static_cast<long>(replay::max_descriptors)) rec->whole = false;
  u32(fd < 0 ? replay::none : static_cast<std::uint32_t>(fd));
}

// The system calls, from traced_calls.cpp: the descriptor, or the path
// and A, for each; B is what open returned, or getdents' buffer size.
void trace_system_call(replay::Op o, const char* path, long a, long b) {
  if (!rec) return;
  op(o);
  switch (o) {
    case replay::sys_open:
      text(path, std::strlen(path)), u32(static_cast<std::uint32_t>(a)), descriptor(b);
      break;
    case replay::sys_stat:
      text(path, std::strlen(path)), u32(static_cast<std::uint32_t>(a));
      break;
    case replay::sys_getdents:
      descriptor(a), u32(static_cast<std::uint32_t>(b));
      break;
    case replay::sys_faccessat:
      descriptor(a), text(path, std::strlen(path));
      break;
    default:
      descriptor(a);
  }
}

// The unit's check for `.nosearch', traced: the C library's, made here
// as the same system call.
extern "C" int faccessat(int fd, const char* path, int mode, int flags) noexcept {
  trace_system_call(replay::sys_faccessat, path, fd, 0);
  long r = ::syscall(SYS_faccessat2, fd, path, mode, flags);
  return static_cast<int>(r);
}

extern "C" {
__attribute__((visibility("default"))) int emacs_module_init(emacs_runtime* runtime) noexcept {
  emacs_env* env = runtime->get_environment(runtime);
  std::string file = trace_file(env);
  if (file.empty() || rec) return profile_startup_traced_init(runtime);
  rec = new Recording;
  rec->hosts.push_back(env);
  traced = *env;
  traced.intern = t_intern;
  traced.funcall = t_funcall;
  traced.make_string = t_make_string;
  traced.make_unibyte_string = t_make_unibyte_string;
  traced.copy_string_contents = t_copy_string_contents;
  traced.eq = t_eq;
  traced.is_not_nil = t_is_not_nil;
  traced.type_of = t_type_of;
  traced.extract_integer = t_extract_integer;
  traced.make_integer = t_make_integer;
  traced.vec_size = t_vec_size;
  traced.vec_get = t_vec_get;
  traced.make_global_ref = t_make_global_ref;
  traced.make_function = t_make_function;
  traced.non_local_exit_check = t_non_local_exit_check;
  traced.should_quit = t_should_quit;
  traced.extract_big_integer = t_extract_big_integer;
  traced.non_local_exit_clear = t_non_local_exit_clear;
  traced.non_local_exit_get = t_non_local_exit_get;
  traced.non_local_exit_signal = t_non_local_exit_signal;
  traced.free_global_ref = t_free_global_ref;
  traced.make_big_integer = t_make_big_integer;
  emacs_runtime wrapped = *runtime;
  wrapped.get_environment = traced_environment;
  int r = profile_startup_traced_init(&wrapped);
  op(replay::end);
  std::string p = program();
  if (rec->whole && p.size() <= replay::max_size) {
    if (FILE* f = std::fopen(file.c_str(), "wb")) {
      std::fwrite(p.data(), 1, p.size(), f);
      std::fclose(f);
    }
  }
  delete rec;
  rec = nullptr;  // calls of the unit's functions after the load pass untraced
  return r;
}
}
