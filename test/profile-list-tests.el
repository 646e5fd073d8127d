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

(ert-deftest vok-profile-list/from-the-environment ()
  "From the process environment as the editor starts: bytes that are not
UTF-8, multibyte text and every kind of whitespace, as the host splits
them."
  (pcase-dolist (`(,value . ,expected)
                 `(("/sys/\377\376 /us\300r" "/us\300r" "/sys/\377\376")
                   ("/syst\303\250me /\303\274ser\t/\303\237" "/\303\237" "/\303\274ser" "/syst\303\250me")
                   ("\n\n")
                   ("/a\r/b\f/c\v/d" "/d" "/c" "/b" "/a")))
    (should (equal (list value
                         (vok-test-child
                          ;; As bytes, the form in which programs get them.
                          '(progn (vok-test-load)
                                  (mapcar (lambda (root) (encode-coding-string root 'utf-8-unix))
                                          (vok--profile-paths)))
                          :env `(("VOK_PROFILES" . ,value))))
                   (list value expected)))))

;;; profile-list-tests.el ends here
