// Copyright (C) 2026 The profile-startup developers
//
// This file is part of profile-startup, free software under the GNU
// General Public License, version 3 or later; see COPYING.

// Host source directory: stage 8 points `find-function-C-source-directory'
// at VERSION/src/ in the parent of the directory that holds the unit.
#include "unit.hpp"

namespace startup {

using host::Sym;

// Stage 8.  Names only; nothing is looked up on disk.
void host_source_directory(const Env& env, Run&) {
  emacs_value file = env.value(Sym::load_file_name);
  // Without a file being loaded (`module-load' binds no `load-file-name')
  // there is no place to start from: the variable keeps its value.
  if (env.is_nil(file)) return;
  emacs_value unit_dir = env.call(Sym::file_name_directory, {file});
  emacs_value parent = env.call(Sym::file_name_directory,
                                {env.call(Sym::directory_file_name, {unit_dir})});
  emacs_value version = env.call(Sym::file_name_as_directory, {env.value(Sym::emacs_version)});
  // "src" in directory form: a constant.
  emacs_value src = env.string("src/");
  env.set(Sym::find_function_C_source_directory, env.call(Sym::concat, {parent, version, src}));
}

}  // namespace startup
