;;; notes.el --- Keep short notes  -*- lexical-binding: t -*-

;; Copyright (C) 2026 The profile-startup developers
;;
;; This file is part of profile-startup, free software under the GNU
;; General Public License, version 3 or later; see COPYING.

(defvar notes-list nil "The notes taken so far.")
(defun notes-add (text) "Add TEXT to `notes-list'." (push text notes-list))
(provide 'notes)
;;; notes.el ends here
