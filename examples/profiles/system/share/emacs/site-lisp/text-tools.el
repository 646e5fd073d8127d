;;; text-tools.el --- Small text helpers (system profile's copy)  -*- lexical-binding: t -*-
(defun text-tools-version () "Which copy of text-tools this is." "system")
(provide 'text-tools)
;;; text-tools.el ends here
