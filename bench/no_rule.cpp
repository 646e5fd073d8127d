// Copyright (C) 2026 The profile-startup developers
//
// This file is part of profile-startup, free software under the GNU
// General Public License, version 3 or later; see COPYING.

// The unit without its rule for directories, in place of
// startup/local_directory.cpp, for `make bench' to measure what the rule
// costs: every name counts, and the host is asked nothing.
#include "startup/unit.hpp"

namespace startup {

Proof prove(const Env&, std::string_view, bool) { return Proof::local; }
Proof prove_component(const Env&, std::string_view, bool) { return Proof::local; }
bool confirmed(const Env&, emacs_value, Proof, bool) { return true; }
bool local_directory(const Env&, emacs_value, const host::Text&) { return true; }
bool local_directory(const Env&, emacs_value) { return true; }
bool program_name(const Env&, emacs_value) { return true; }

}  // namespace startup
