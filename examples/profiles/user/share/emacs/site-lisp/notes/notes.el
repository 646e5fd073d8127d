;;; notes.el --- Keep short notes  -*- lexical-binding: t -*-
(defvar notes-list nil "The notes taken so far.")
(defun notes-add (text) "Add TEXT to `notes-list'." (push text notes-list))
(provide 'notes)
;;; notes.el ends here
