// Copyright (C) 2026 The profile-startup developers
//
// This file is part of profile-startup, free software under the GNU
// General Public License, version 3 or later; see COPYING.

// Host source directory: stage 8 points `find-function-C-source-directory'
// at VERSION/src/ in the parent of the directory that holds the unit.
#include "host/symbols.hpp"
#include "unit.hpp"

namespace startup {

namespace sym = host::sym;

// Stage 8.  Names only; nothing is looked up on disk.
void host_source_directory(const Env& env) {
  emacs_value file = env.value(sym::load_file_name);
  // Without a file being loaded (`module-load' binds no `load-file-name')
  // there is no place to start from: the variable keeps its value.
  if (env.is_nil(file)) return;
  emacs_value unit_dir = env.call(sym::file_name_directory, {file});
  emacs_value parent = env.call(sym::file_name_directory,
                                {env.call(sym::directory_file_name, {unit_dir})});
  emacs_value version = env.call(sym::file_name_as_directory, {env.value(sym::emacs_version)});
  emacs_value src = env.call(sym::file_name_as_directory, {env.string("src")});
  env.set(sym::find_function_C_source_directory, env.call(sym::concat, {parent, version, src}));
}

}  // namespace startup
