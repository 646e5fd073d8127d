;;; notes-autoloads.el --- automatically extracted autoloads  -*- lexical-binding: t -*-

;; Copyright (C) 2026 The profile-startup developers
;;
;; This file is part of profile-startup, free software under the GNU
;; General Public License, version 3 or later; see COPYING.

;;; Code:

(add-to-list 'load-path (directory-file-name (or (file-name-directory #$) (car load-path))))

(autoload 'notes-add "notes" "\
Add TEXT to `notes-list'.

(fn TEXT)")

(provide 'notes-autoloads)
;;; notes-autoloads.el ends here
