# Copyright (C) 2026 The profile-startup developers
#
# This file is part of profile-startup, free software under the GNU
# General Public License, version 3 or later; see COPYING.
#
# The name under which the install keeps a site-start that is not the
# unit's when it replaces it, and from which the uninstall puts it back:
# the build hands it to site-start, which loads the kept file, and to the
# install program.
set(PROFILE_STARTUP_KEPT_SUFFIX .before-profile-startup)
