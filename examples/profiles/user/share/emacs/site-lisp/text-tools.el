;;; text-tools.el --- Small text helpers (user profile's newer copy)  -*- lexical-binding: t -*-

;; Copyright (C) 2026 The profile-startup developers
;;
;; This file is part of profile-startup, free software under the GNU
;; General Public License, version 3 or later; see COPYING.

(defun text-tools-version () "Which copy of text-tools this is." "user")
(provide 'text-tools)
;;; text-tools.el ends here
