;;; greet.el --- Say hello  -*- lexical-binding: t -*-

;; Copyright (C) 2026 The profile-startup developers
;;
;; This file is part of profile-startup, free software under the GNU
;; General Public License, version 3 or later; see COPYING.

(defun greet (name) "Return a greeting for NAME." (format "Hello, %s!" name))
(provide 'greet)
;;; greet.el ends here
