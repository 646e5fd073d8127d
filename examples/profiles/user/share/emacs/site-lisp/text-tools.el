;;; text-tools.el --- Small text helpers (user profile's newer copy)  -*- lexical-binding: t -*-
(defun text-tools-version () "Which copy of text-tools this is." "user")
(provide 'text-tools)
;;; text-tools.el ends here
