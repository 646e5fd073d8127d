// Copyright (C) 2026 The profile-startup developers
//
// This file is part of profile-startup, free software under the GNU
// General Public License, version 3 or later; see COPYING.

#include "calls.hpp"

#include <fcntl.h>
#include <sys/syscall.h>

#if defined(__linux__) && (defined(__x86_64__) || defined(__aarch64__)) && \
    defined(SYS_openat) && defined(SYS_close) && defined(SYS_fstat) && \
    defined(SYS_newfstatat) && defined(SYS_getdents64) && defined(SYS_readlinkat)

namespace {

// A system call with up to four arguments, as the kernel's calling
// convention passes them; the result is what the kernel returns.
long call(long number, long a, long b = 0, long c = 0, long d = 0) {
#if defined(__x86_64__)
  long result;
  // The kernel takes the fourth argument in r10, because the syscall instruction itself overwrites
  // rcx. No constraint letter names r10, so a register variable pins it.
  register long r10 __asm__("r10") = d;
  // The instruction leaves the return address in rcx and the flags in r11, so both are clobbered.
  // "memory" is needed because the kernel reads names and fills buffers through pointers that the
  // compiler sees only as integers.
  __asm__ volatile("syscall"
                   : "=a"(result)
                   : "a"(number), "D"(a), "S"(b), "d"(c), "r"(r10)
                   : "rcx", "r11", "memory");
  return result;
#else
  register long x8 __asm__("x8") = number;
  // x0 carries the first argument in and the result out, hence the "+r" operand below.
  register long x0 __asm__("x0") = a;
  register long x1 __asm__("x1") = b;
  register long x2 __asm__("x2") = c;
  register long x3 __asm__("x3") = d;
  __asm__ volatile("svc 0" : "+r"(x0) : "r"(x8), "r"(x1), "r"(x2), "r"(x3) : "memory");
  return x0;
#endif
}

long of(const void* p) { return reinterpret_cast<long>(p); }

}  // namespace

namespace sys {

long openat(int dir, const char* name, int flags) { return call(SYS_openat, dir, of(name), flags); }
long close(int fd) { return call(SYS_close, fd); }
long fstat(int fd, struct stat* st) { return call(SYS_fstat, fd, of(st)); }
// AT_FDCWD makes a relative PATH start at the current directory; an absolute one ignores it.
long stat(const char* path, struct stat* st, bool follow) {
  return fstatat(AT_FDCWD, path, st, follow);
}
long fstatat(int dir, const char* name, struct stat* st, bool follow) {
  return call(SYS_newfstatat, dir, of(name), of(st), follow ? 0 : AT_SYMLINK_NOFOLLOW);
}
long readlink(const char* path, char* buffer, unsigned long size) {
  return call(SYS_readlinkat, AT_FDCWD, of(path), of(buffer), static_cast<long>(size));
}
// The result counts bytes, not records, and 0 means the end of the directory, so a full listing
// takes repeated calls.
long getdents64(int fd, void* buffer, unsigned long size) {
  return call(SYS_getdents64, fd, of(buffer), static_cast<long>(size));
}

}  // namespace sys

#else

#include <dirent.h>
#include <unistd.h>

#include <cerrno>

namespace {
// Gives the C library's results the kernel's form: a missing file, -1 with errno ENOENT (2),
// becomes -2. errno must be read before any other call can change it.
long result(long r) { return r < 0 ? -errno : r; }
}  // namespace

namespace sys {

long openat(int dir, const char* name, int flags) { return result(::openat(dir, name, flags)); }
long close(int fd) { return result(::close(fd)); }
long fstat(int fd, struct stat* st) { return result(::fstat(fd, st)); }
long stat(const char* path, struct stat* st, bool follow) {
  return result(follow ? ::stat(path, st) : ::lstat(path, st));
}
long fstatat(int dir, const char* name, struct stat* st, bool follow) {
  return result(::fstatat(dir, name, st, follow ? 0 : AT_SYMLINK_NOFOLLOW));
}
// A result equal to SIZE may mean that the target was cut short.
long readlink(const char* path, char* buffer, unsigned long size) {
  return result(::readlink(path, buffer, size));
}
long getdents64(int fd, void* buffer, unsigned long size) {
  return result(::getdents64(fd, buffer, size));
}

}  // namespace sys

#endif
