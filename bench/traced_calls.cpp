// Copyright (C) 2026 The profile-startup developers
//
// This file is part of profile-startup, free software under the GNU
// General Public License, version 3 or later; see COPYING.

// The unit's system calls for the traced unit (host_trace.cpp): the same
// calls, each written down.
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "bench/replay.hpp"
#include "system/calls.hpp"

void trace_system_call(replay::Op o, const char* path, long a, long b);

namespace {
long result(long r) { return r < 0 ? -errno : r; }
}  // namespace

namespace sys {

long open(const char* path, int flags) {
  long r = result(::syscall(SYS_openat, AT_FDCWD, path, flags));
  trace_system_call(replay::sys_open, path, flags, r);
  return r;
}
long close(int fd) {
  trace_system_call(replay::sys_close, nullptr, fd, 0);
  return result(::syscall(SYS_close, fd));
}
long fstat(int fd, struct stat* st) {
  trace_system_call(replay::sys_fstat, nullptr, fd, 0);
  return result(::syscall(SYS_fstat, fd, st));
}
long stat(const char* path, struct stat* st, bool follow) {
  trace_system_call(replay::sys_stat, path, follow ? 1 : 0, 0);
  return result(::syscall(SYS_newfstatat, AT_FDCWD, path, st, follow ? 0 : AT_SYMLINK_NOFOLLOW));
}
long getdents64(int fd, void* buffer, unsigned long size) {
  trace_system_call(replay::sys_getdents, nullptr, fd, static_cast<long>(size));
  return result(::syscall(SYS_getdents64, fd, buffer, size));
}

}  // namespace sys
