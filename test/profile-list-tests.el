;;; profile-list-tests.el --- vok--profile-paths  -*- lexical-binding: t -*-

;; Copyright (C) 2026 The profile-startup developers
;;
;; This file is part of profile-startup, free software under the GNU
;; General Public License, version 3 or later; see COPYING.

;;; Commentary:

;; The profile list: `vok--profile-paths' on every kind of VOK_PROFILES.

;;; Code:

(require 'vok-test)

(defconst vok-profile-list-cases
  '((nil)                                 ; unset
    ("")
    (" \t\n  \n")
    ("/u" "/u")
    ("/s /d /u" "/u" "/d" "/s")
    ("  /s\t\n/d   /u\n" "/u" "/d" "/s")
    ("/s /u /s" "/s" "/u" "/s")
    ("/s:/u" "/s:/u")
    ("/s/ /u" "/u" "/s/")
    ("~/p $HOME/q ./r" "./r" "$HOME/q" "~/p"))
  "VOK_PROFILES values and the profile lists they give.")

(ert-deftest vok-profile-list/values ()
  "Each value gives its list; every call reads the variable again."
  (should (equal (vok-test-child
                  `(progn
                     (vok-test-load)
                     (mapcar (lambda (case)
                               (setenv "VOK_PROFILES" (car case))
                               (vok--profile-paths))
                             ',vok-profile-list-cases)))
                 (mapcar #'cdr vok-profile-list-cases))))

(ert-deftest vok-profile-list/new-list-of-new-strings ()
  "What a caller does with one result never shows in the next."
  (should (equal (vok-test-child
                  '(progn
                     (vok-test-load)
                     (let* ((a (vok--profile-paths))
                            (b (vok--profile-paths)))
                       (aset (car a) 0 ?X)
                       (setcdr a nil)
                       (should-not (or (eq a b) (eq (car a) (car b)))))
                     (list (eq (vok--profile-paths) (vok--profile-paths))
                           (vok--profile-paths)))
                  :env '(("VOK_PROFILES" . "/a /b")))
                 '(nil ("/b" "/a")))))

(ert-deftest vok-profile-list/any-environment-value ()
  "From the process environment, bytes and sizes as the host splits them."
  (let ((many (mapconcat (lambda (i) (format "/prof/%d" i)) (number-sequence 1 5000) " ")))
    (dolist (value (list "/sys/\377\376 /us\300r" "/système /üser\t/ß"
                         many "\n\n" "/a\r/b"))
      (let ((result (vok-test-child
                     '(progn
                        (vok-test-load)
                        (list :unit (vok--profile-paths)
                              :host (reverse (split-string (getenv "VOK_PROFILES")))))
                     :env `(("VOK_PROFILES" . ,(encode-coding-string value 'utf-8))))))
        (ert-info ((format "VOK_PROFILES %S" (truncate-string-to-width value 60)))
          (should (equal (plist-get result :unit) (plist-get result :host)))
          (when (eq value many)
            (should (= (length (plist-get result :unit)) 5000))
            (should (equal (car (plist-get result :unit)) "/prof/5000"))))))))

(ert-deftest vok-profile-list/the-function ()
  "Documentation, arity, no command, the host's own errors, its file."
  (let ((r (vok-test-child
            '(progn
               (vok-test-load)
               (list :documentation (documentation 'vok--profile-paths t)
                     :arity (func-arity 'vok--profile-paths)
                     :command (commandp 'vok--profile-paths)
                     :an-argument (condition-case err (vok--profile-paths 1) (error (car err)))
                     :file (equal (symbol-file 'vok--profile-paths 'defun) vok-test-module)
                     :type (get 'vok--profile-paths 'function-type))))))
    (should (equal r (list :documentation
                           (concat "Return a list of all paths in VOK_PROFILES.\n"
                                   "The list is ordered from more-specific (the user profile) to the\n"
                                   "least specific (the system profile)")
                           :arity '(0 . 0) :command nil :an-argument 'wrong-number-of-arguments
                           :file t :type nil)))))

(ert-deftest vok-profile-list/host-errors-pass-unchanged ()
  "An error of the host's `split-string' reaches the caller as it is."
  (should (equal (vok-test-child
                  '(progn
                     (vok-test-load)
                     (vok-test-fail-when 'split-string #'always
                                         '(signal vok-test-failure (1 "split")))
                     (condition-case err (vok--profile-paths) (t err))))
                 '(vok-test-failure 1 "split"))))

;;; profile-list-tests.el ends here
