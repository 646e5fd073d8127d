// Copyright (C) 2026 The profile-startup developers
//
// This file is part of profile-startup, free software under the GNU
// General Public License, version 3 or later; see COPYING.

// What the unit spares its first load by making its own system calls and
// memory and string functions (system/): a module whose init calls once
// each of those functions of the C library that the unit's load would
// otherwise call, and nothing else, built the same way as the unit.  Its
// first load against the empty module's is what binding those functions
// and making those calls cost, the system calls on a name that is not
// there.
#include <dirent.h>
#include <emacs-module.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

volatile long sink;
volatile std::size_t size = 16;  // so that no call is made inline
const char* volatile missing = "/nonexistent/profile-startup-bench";

}  // namespace

extern "C" {
__attribute__((visibility("default"))) int plugin_is_GPL_compatible;
__attribute__((visibility("default"))) int emacs_module_init(emacs_runtime*) {
  char a[64] = {};
  char b[64] = {};
  void* p = std::malloc(size);
  std::memset(a, 'a', size);
  std::memcpy(b, a, size);
  std::memmove(b + 1, b, size);
  sink = sink + std::memcmp(a, b, size) + std::strcmp(a, b) +
         static_cast<long>(std::strlen(a)) + (std::memchr(a, 'b', size) != nullptr);
  std::free(p);
  struct stat st;
  int fd = ::open(missing, O_RDONLY | O_DIRECTORY);
  if (fd >= 0) ::close(fd);
  sink = sink + ::fstat(fd, &st) + ::stat(missing, &st) + ::lstat(missing, &st) +
         ::faccessat(AT_FDCWD, missing, F_OK, AT_EACCESS) + ::getdents64(fd, a, sizeof a) +
         ::close(fd) + errno;
  return 0;
}
}
