;;; repeat-tests.el --- Many loads in one editor  -*- lexical-binding: t -*-

;; Copyright (C) 2026 The profile-startup developers
;;
;; This file is part of profile-startup, free software under the GNU
;; General Public License, version 3 or later; see COPYING.

;;; Commentary:

;; Many loads in one editor: bodies waiting, memory.

;;; Code:

(require 'vok-test)

(defvar woman-manpath)

(defun vok-repeat-rss-kib ()
  "The process's resident memory, in KiB."
  (with-temp-buffer
    (insert-file-contents "/proc/self/status")
    (re-search-forward "^VmRSS:[ \t]*\\([0-9]+\\)")
    (string-to-number (match-string 1))))

(defun vok-repeat-loads (n)
  "Load the unit N times.
Only what every load adds by design is reset each time: the front of
`load-path' and of the native-code list, the entries that the manual-page
body puts on `woman-manpath' when `woman' has loaded, this harness's own
record of the hand-overs, and, from Emacs 29 on, the `function-history'
of `vok--profile-paths', where `defalias' keeps one entry per load of a
file (the file name is a new string each time), as for any Lisp file.
Whatever else grows, `after-load-alist' above all, shows."
  (let ((load-path0 load-path)
        (eln0 native-comp-eln-load-path)
        (manpath0 (and (boundp 'woman-manpath) woman-manpath)))
    (dotimes (_ n)
      (setenv "quillBundle_siteLisp" "/w")
      (setenv "EMACSLOADPATH" "/w:/a")
      (setenv "quillBundle_invocationName" "ed")
      (vok-test-load)
      (setq load-path load-path0
            native-comp-eln-load-path eln0
            vok-test-handed nil)
      (put 'vok--profile-paths 'function-history nil)
      (when manpath0 (setq woman-manpath manpath0)))))

(defvar vok-repeat-waiting-before nil
  "What `vok-repeat-waiting' gave before the unit loaded.
A package may register a body for itself: Emacs 30.2's `tramp' does.")

(defun vok-repeat-waiting ()
  "How many bodies wait for `woman' and for `tramp'."
  (list (length (cdr (assq 'woman after-load-alist)))
        (length (cdr (assq 'tramp after-load-alist)))))

(ert-deftest vok-repeat/ten-thousand-loads-keep-memory-flat ()
  "Rounds of 10,000 ordinary loads, after as many to warm up.
With the packages loaded before and after: one body of the unit's per package
waits, and the
resident memory after a garbage collection grows by less than 1 MiB in a
round.  A leak grows it in every round; Emacs 30's heap may still settle
in one (an empty module's too), so the smaller growth of two rounds counts."
  (vok-test-with-tree tree '("a/share/emacs/site-lisp/sub/" "b/share/emacs/site-lisp/")
    (dolist (packages-first '(nil t))
      (let ((r (vok-test-child
                `(progn
                   (when ,packages-first (require 'woman) (require 'tramp))
                   (setq vok-repeat-waiting-before (vok-repeat-waiting))
                   (byte-compile 'vok-repeat-loads)
                   (vok-repeat-loads 10000)
                   (garbage-collect)
                   (let ((rss (list (vok-repeat-rss-kib))))
                     (dotimes (_ 2)
                       (vok-repeat-loads 10000)
                       (garbage-collect)
                       (push (vok-repeat-rss-kib) rss))
                     (list :packages-first ,packages-first
                           :waiting (cl-mapcar #'- (vok-repeat-waiting)
                                               vok-repeat-waiting-before)
                           :rss (nreverse rss))))
                :files (list (symbol-file 'vok-repeat-rss-kib))
                :timeout 900
                :env `(("VOK_PROFILES" . ,(concat tree "a " tree "b " tree "c")))))
            growth)
        (setq growth (cl-mapcar #'- (cdr (plist-get r :rss)) (plist-get r :rss)))
        (message "resident memory after 10,000 loads and two rounds of 10,000 more: %S KiB (%s)%s"
                 (plist-get r :rss) (mapconcat (lambda (g) (format "%+d" g)) growth " ")
                 (if packages-first ", packages loaded first" ""))
        (should (equal (plist-get r :waiting) '(1 1)))
        ;; Under --module-assertions the host keeps books on every value,
        ;; so that its memory grows with the loads of an empty module too,
        ;; and a sanitizer holds freed memory back: the bound holds for
        ;; the plain host.
        (unless (or vok-test-sanitizer-runtimes
                    (member "--module-assertions" vok-test-emacs-flags))
          (should (< (apply #'min growth) 1024)))))))

(ert-deftest vok-repeat/package-settings-applied-once-after-many-loads ()
  "A package that loads after 1,000 loads gets its setting once.
As it would from the same unit written in Lisp."
  (let ((r (vok-test-child
            '(progn
               (vok-repeat-loads 1000)
               (let ((waiting (vok-repeat-waiting)))
                 (require 'woman)
                 (require 'tramp)
                 (list :waiting waiting
                       :woman (cl-count "/p/share/man/" woman-manpath :test #'equal)
                       :tramp (cl-count "/run/wrappers/bin" tramp-remote-path :test #'equal))))
            :files (list (symbol-file 'vok-repeat-rss-kib))
            :timeout 300
            :env '(("VOK_PROFILES" . "/p")))))
    (should (equal r '(:waiting (1 1) :woman 1 :tramp 1)))))

;;; repeat-tests.el ends here
