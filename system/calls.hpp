// Copyright (C) 2026 The profile-startup developers
//
// This file is part of profile-startup, free software under the GNU
// General Public License, version 3 or later; see COPYING.

// The system calls of the walk, made by the unit itself where it knows the
// system (Linux on x86-64 and AArch64), through the C library elsewhere.
//
// The loader binds each C library function on its first call, by a
// search through every library that the editor has loaded; on an
// editor's first load of the unit that costs 1.5 to 3.5 us a function,
// as much as the call itself.  Each function here returns what the
// system returns: the result, or minus the error number; none sets
// errno.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

namespace sys {

// openat(2) of NAME, relative to the directory open at DIR (AT_FDCWD
// for the current directory), with FLAGS.
long openat(int dir, const char* name, int flags);
long close(int fd);
long fstat(int fd, struct stat* st);
// stat(2), or lstat(2) where FOLLOW is false.
long stat(const char* path, struct stat* st, bool follow);
// The same of NAME, relative to the directory open at DIR.
long fstatat(int dir, const char* name, struct stat* st, bool follow);
// readlink(2): the target of the link PATH, its length, not terminated.
long readlink(const char* path, char* buffer, unsigned long size);
// getdents64(2): the listing of FD, as struct dirent64 records.
long getdents64(int fd, void* buffer, unsigned long size);

}  // namespace sys
