;;; startup-tests.el --- The installed unit in a real start of the editor  -*- lexical-binding: t -*-

;; Copyright (C) 2026 The profile-startup developers
;;
;; This file is part of profile-startup, free software under the GNU
;; General Public License, version 3 or later; see COPYING.

;;; Commentary:

;; The unit installed into a prefix and run by a real start of the editor,
;; through its site-start.

;;; Code:

(require 'vok-test)

(ert-deftest vok-startup/runs-as-the-editor-starts ()
  "A start with the prefix's site directory on the load path runs the unit;
the same start with -Q runs nothing of it."
  (vok-test-with-install prefix
    (vok-test-with-tree tree '("sys/share/emacs/site-lisp/pkg/" "user/share/emacs/site-lisp/"
                               "home/")
      (let* ((site (concat prefix "share/emacs/site-lisp"))
             (env (vok-test-launcher-env `("HOME" . ,(concat tree "home"))
                                         `("VOK_PROFILES" . ,(concat tree "sys " tree "user"))
                                         `("EMACSLOADPATH" . ,(concat "/w/lib:" site ":"))))
             (form '(list :unit (fboundp 'vok--profile-paths)
                          :load-path-front (seq-take load-path 3)
                          :emacsloadpath (vok-test-child-getenv "EMACSLOADPATH")
                          :hand-offs (mapcar #'vok-test-child-getenv
                                             '("quillBundle_siteLisp" "quillBundle_invocationName"))
                          :invocation-name invocation-name
                          :source-directory (and (boundp 'find-function-C-source-directory)
                                                 find-function-C-source-directory)))
             (started (vok-test-child form :env env :emacs-args '()))
             (bare (vok-test-child form :env env :emacs-args '("-Q"))))
        (should (equal started
                       (list :unit t
                             :load-path-front (list (concat tree "user/share/emacs/site-lisp")
                                                    (concat tree "sys/share/emacs/site-lisp")
                                                    (concat tree "sys/share/emacs/site-lisp/pkg"))
                             :emacsloadpath (concat site ":")
                             :hand-offs '(nil nil)
                             :invocation-name "ed"
                             :source-directory (concat prefix "share/emacs/" emacs-version "/src/"))))
        (should (equal (list :unit (plist-get bare :unit)
                             :emacsloadpath (plist-get bare :emacsloadpath)
                             :hand-offs (plist-get bare :hand-offs))
                       (list :unit nil
                             :emacsloadpath (concat "/w/lib:" site ":")
                             :hand-offs '("/w/lib" "ed"))))
        (should-not (member (concat tree "user/share/emacs/site-lisp")
                            (plist-get bare :load-path-front)))
        (should-not (equal (plist-get bare :invocation-name) "ed"))))))

(ert-deftest vok-startup/failure-at-start-up-lets-the-editor-start ()
  "An error of the unit's load at start-up is shown, and the start goes on."
  (vok-test-with-install prefix
    (vok-test-with-tree tree '("p/share/emacs/site-lisp/" "early/" "home/")
      ;; The host loads each load-path directory's subdirs.el before
      ;; site-start: there the profile scan is made to fail.
      (with-temp-file (concat tree "early/subdirs.el")
        (prin1 `(advice-add 'normal-top-level-add-subdirs-to-load-path :before
                            (lambda ()
                              (when (equal default-directory
                                           ,(concat tree "p/share/emacs/site-lisp"))
                                (error "Scan failed"))))
               (current-buffer)))
      (let ((r (vok-test-child
                '(list (fboundp 'vok--profile-paths) (getenv "quillBundle_siteLisp") (+ 1 2))
                :emacs-args '()
                :env `(("HOME" . ,(concat tree "home"))
                       ("VOK_PROFILES" . ,(concat tree "p"))
                       ("quillBundle_siteLisp" . "/w")
                       ("EMACSLOADPATH" . ,(concat tree "early:" prefix "share/emacs/site-lisp:"))))))
        ;; The function was defined, the failing stage ended the sequence
        ;; (the hand-off is still there), and the editor started.
        (should (equal r '(t "/w" 3)))))))

(ert-deftest vok-startup/the-sample-launcher-starts-native-compilation ()
  "An editor started through the sample's launcher compiles native code.
The unit restores the invocation directory and name that the launcher
hands over, and the editor starts its compilation workers through them."
  (skip-unless (and (fboundp 'native-comp-available-p) (native-comp-available-p)))
  (vok-test-with-install prefix
    (vok-test-with-tree tree '("home/")
      (let* ((launcher (expand-file-name "../examples/launcher/bin/emacs-profiled"
                                         (file-name-directory vok-test-helper)))
             (library (concat tree "vok-sample.el"))
             (form `(let ((done nil) (deadline (+ (float-time) 120)))
                      (add-hook 'native-comp-async-all-done-hook (lambda () (setq done t)))
                      (native-compile-async ,library)
                      (while (and (not done) (< (float-time) deadline))
                        (accept-process-output nil 0.1))
                      (prin1 (list :invocation (expand-file-name invocation-name
                                                                 invocation-directory)
                                   :done done
                                   :compiled (and (file-expand-wildcards
                                                   (concat (car native-comp-eln-load-path)
                                                           "*/vok-sample-*.eln"))
                                                  t)
                                   :log (with-current-buffer
                                            (get-buffer-create "*Async-native-compile-log*")
                                          (buffer-string))))))
             (process-environment
              (append (list (concat "HOME=" tree "home")
                            (concat "UNIT_SITE_LISP=" prefix "share/emacs/site-lisp"))
                      process-environment)))
        (with-temp-file library
          (insert ";;; vok-sample.el  -*- lexical-binding: t -*-\n(defun vok-sample () 1)\n"))
        (with-temp-buffer
          (should (eq 0 (call-process launcher nil '(t nil) nil "--batch"
                                      "--eval" (prin1-to-string form))))
          (goto-char (point-min))
          (let ((r (read (current-buffer))))
            (should (equal (list (plist-get r :invocation) (plist-get r :done)
                                 (plist-get r :compiled))
                           (list launcher t t)))
            (should-not (string-search "No such file" (plist-get r :log)))))))))

;;; startup-tests.el ends here
