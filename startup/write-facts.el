;;; write-facts.el --- Write the unit's facts for its C++  -*- lexical-binding: t -*-

;; Copyright (C) 2026 The profile-startup developers
;;
;; This file is part of profile-startup, free software under the GNU
;; General Public License, version 3 or later; see COPYING.

;;; Commentary:

;; The build runs this as it configures:
;;
;;   emacs -Q --batch -l write-facts.el -f profile-startup-write-facts FACTS HEADER
;;
;; FACTS is lisp/profile-startup-facts.el, the one home of what the unit
;; touches; HEADER, facts.hpp, gets the same facts as C++ constants, in
;; namespace startup::facts.  The header is written only when what it
;; says changes, so that a configure run rebuilds nothing otherwise.

;;; Code:

;; The facts, which `profile-startup-write-facts' loads from the file it is
;; given.
(defvar profile-startup-facts-environment)
(defvar profile-startup-facts-packages)
(defvar profile-startup-facts-layout)
(defvar profile-startup-facts-remote-path)
(defvar profile-startup-facts-process-relative)

(defun profile-startup-write-facts--identifier (symbol)
  "SYMBOL's name as a C++ identifier: each hyphen an underscore."
  (let ((name (string-replace "-" "_" (symbol-name symbol))))
    (unless (string-match-p "\\`[a-z][a-z0-9_]*\\'" name)
      (error "%S makes no C++ identifier" symbol))
    name))

(defun profile-startup-write-facts--literal (text)
  "TEXT, a string of printable ASCII, as a C++ string literal."
  (unless (string-match-p "\\`[ -~]*\\'" text)
    (error "%S holds more than printable ASCII" text))
  (concat "\"" (replace-regexp-in-string "[\"\\\\]" "\\\\\\&" text) "\""))

(defun profile-startup-write-facts--strings (namespace alist)
  "A C++ namespace NAMESPACE of one string constant per entry of ALIST.
Each entry is (SYMBOL . STRING) or (SYMBOL . SYMBOL), named for its key."
  (concat
   "namespace " namespace " {\n"
   (mapconcat (lambda (entry)
                (format "inline constexpr char %s[] = %s;\n"
                        (profile-startup-write-facts--identifier (car entry))
                        (profile-startup-write-facts--literal
                         (if (symbolp (cdr entry)) (symbol-name (cdr entry)) (cdr entry)))))
              alist "")
   "}  // namespace " namespace "\n"))

(defun profile-startup-write-facts--list (name strings)
  "A C++ array NAME of STRINGS, as string views."
  (format "inline constexpr std::string_view %s[] = {%s};\n" name
          (mapconcat #'profile-startup-write-facts--literal strings ", ")))

(defun profile-startup-write-facts--header ()
  "The text of facts.hpp, from the facts as loaded."
  (concat
   "// Written by startup/write-facts.el from lisp/profile-startup-facts.el,\n"
   "// as the build configures: change the facts there, not here.\n"
   "#pragma once\n\n#include <string_view>\n\nnamespace startup::facts {\n\n"
   "// The environment variables that the unit reads, rewrites or clears.\n"
   (profile-startup-write-facts--strings "environment" profile-startup-facts-environment)
   "\n// The packages whose variables the unit extends once they load, and\n"
   "// those variables.\n"
   (profile-startup-write-facts--strings
    "package" (mapcan (lambda (p) (list (cons (car p) (car p)) (cons (cdr p) (cdr p))))
                      (copy-tree profile-startup-facts-packages)))
   "\n// Where a profile keeps what the unit looks for, relative to its root.\n"
   "namespace layout {\n"
   (mapconcat (lambda (entry)
                (format "inline constexpr std::string_view %s = %s;\n"
                        (profile-startup-write-facts--identifier (car entry))
                        (profile-startup-write-facts--literal (cdr entry))))
              profile-startup-facts-layout "")
   "}  // namespace layout\n"
   "\n// The program directories that go on `tramp-remote-path', each in turn,\n"
   "// unless it is there, to the front.\n"
   (profile-startup-write-facts--list "remote_path" profile-startup-facts-remote-path)
   "\n// Trees whose names mean what the process that looks makes of them.\n"
   (profile-startup-write-facts--list "process_relative" profile-startup-facts-process-relative)
   "\n}  // namespace startup::facts\n"))

(defun profile-startup-write-facts ()
  "Command-line entry: load FACTS, write HEADER if what it says changed."
  (pcase-let ((`(,facts ,header) command-line-args-left))
    (setq command-line-args-left nil)
    (unless (and facts header) (error "Usage: FACTS HEADER"))
    ;; Literally: no "$" or "~" in the checkout's path names another file.
    (load (concat "/:" facts) nil t t)
    (let ((text (profile-startup-write-facts--header)))
      (unless (and (file-exists-p header)
                   (equal text (with-temp-buffer
                                 (insert-file-contents-literally header)
                                 (buffer-string))))
        (make-directory (file-name-directory header) t)
        (let ((coding-system-for-write 'us-ascii-unix))
          (write-region text nil header nil 'silent))))))

;;; write-facts.el ends here
