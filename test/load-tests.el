;;; load-tests.el --- Loading the unit: entries, functions, failures  -*- lexical-binding: t -*-

;; Copyright (C) 2026 The profile-startup developers
;;
;; This file is part of profile-startup, free software under the GNU
;; General Public License, version 3 or later; see COPYING.

;;; Commentary:

;; The two load entries, the five functions they make known, and what a
;; failing host function does to a load.

;;; Code:

(require 'vok-test)

(defconst vok-load-launcher-env
  (vok-test-launcher-env '("VOK_PROFILES" . "/prof/sys /prof/user"))
  "A launcher's hand-off environment, with two profiles.")

(ert-deftest vok-load/anonymous-functions ()
  "The four anonymous functions: arity, documentation, no command, results."
  (let ((r (vok-test-child
            '(progn
               (vok-test-capture-module-functions)
               (vok-test-load)
               (require 'woman)
               (let ((fns (append vok-test-captured
                                  (vok-test-after-load-bodies 'woman)
                                  (vok-test-after-load-bodies 'tramp))))
                 (list :arity (mapcar #'func-arity fns)
                       :documentation (mapcar (lambda (f) (documentation f t)) fns)
                       :commands (mapcar #'commandp fns)
                       :native-code-directory (funcall (nth 0 fns) "/p")
                       :manual-page-directory (funcall (nth 1 fns) "/p/")
                       :no-argument (condition-case err (funcall (nth 0 fns)) (error (car err)))
                       :an-argument (condition-case err (funcall (nth 2 fns) 1)
                                      (error (car err))))))
            :env '(("VOK_PROFILES" . "/p")))))
    (should (equal r '(:arity ((1 . 1) (1 . 1) (0 . 0) (0 . 0))
                       :documentation ("\n\n(fn PROFILE-DIR)" "\n\n(fn X)" nil nil)
                       :commands (nil nil nil nil)
                       :native-code-directory "/p/share/emacs/native-lisp/"
                       :manual-page-directory "/p//share/man/"
                       :no-argument wrong-number-of-arguments
                       :an-argument wrong-number-of-arguments)))))

(ert-deftest vok-load/late-load-changes-nothing ()
  "The late entry defines the functions, with the declared type, and runs nothing."
  (dolist (module (list vok-test-module vok-test-module-earlier))
    (let ((r (vok-test-child
              `(let ((before (vok-test-state)))
                 (vok-test-late-load ,module)
                 (list :unchanged (equal before (vok-test-state))
                       :profiles (vok--profile-paths)
                       :type (get 'vok--profile-paths 'function-type)
                       :hand-off-seen (vok-test-child-getenv "quillBundle_siteLisp")))
              :env vok-load-launcher-env)))
      (should (equal (list module r)
                     (list module '(:unchanged t :profiles ("/prof/user" "/prof/sys")
                                    :type (function nil sequence) :hand-off-seen "/w/lib")))))))

(ert-deftest vok-load/declared-type-where-the-host-reads-it ()
  "From Emacs 30 the host reads the `function-type' property.
Help shows the declared type (help asks the native compiler for it), and
the native compiler infers from it."
  (skip-unless (and (>= emacs-major-version 30) (native-comp-available-p)))
  ;; The compiler, run inside an editor with the sanitizer runtimes
  ;; preloaded, outlasts any time limit; the late load itself runs there
  ;; in `vok-load/late-load-changes-nothing'.
  (skip-unless (not vok-test-sanitizer-runtimes))
  (vok-test-with-tree tree '()
    (let* ((caller (concat tree "vok-caller.el"))
           (r (vok-test-child
               `(progn
                  (vok-test-late-load)
                  (require 'comp)
                  (setq native-comp-eln-load-path (list ,(concat tree "eln/")))
                  (with-temp-file ,caller
                    (insert ";;; -*- lexical-binding: t -*-\n"
                            "(defun vok-caller () (vok--profile-paths))\n"))
                  (load (native-compile ,caller) nil t)
                  (list :help (with-temp-buffer
                                (let ((standard-output (current-buffer)))
                                  (describe-function-1 'vok--profile-paths))
                                (and (search-backward "Declared type: (function nil sequence)"
                                                      nil t)
                                     t))
                        ;; The type that the compiler inferred for the
                        ;; caller, from the callee's declared type.
                        :caller (subr-type (symbol-function 'vok-caller)))))))
      (should (equal r '(:help t :caller (function nil sequence)))))))

(ert-deftest vok-load/ordinary-load-runs-the-sequence-each-time ()
  "Every ordinary load runs every stage again, even after a late load."
  (let ((r (vok-test-child
            '(let ((root (make-temp-file "vok-prof" t)))
               (vok-test-make-tree root '("share/emacs/site-lisp/"))
               (setenv "VOK_PROFILES" root)
               (let ((dir (expand-file-name "share/emacs/site-lisp" root))
                     (old-load-path load-path))
                 (vok-test-late-load)
                 (vok-test-load)
                 (setenv "quillBundle_invocationName" "second")
                 (vok-test-load)
                 (prog1 (list :inserted (cl-count dir load-path :test #'equal)
                              :handed-over (list (length (vok-test-after-load-bodies 'woman))
                                                 (length (vok-test-after-load-bodies 'tramp)))
                              :invocation-name invocation-name
                              :hand-off (getenv "quillBundle_invocationName")
                              :old-load-path-behind (equal (nthcdr 2 load-path) old-load-path))
                   (delete-directory root t)))))))
    (should (equal r '(:inserted 2 :handed-over (2 2) :invocation-name "second" :hand-off nil
                       :old-load-path-behind t)))))

(ert-deftest vok-load/loading-in-the-hosts-ways ()
  "`load' with and without the suffix and `require'-free `module-load'."
  (let ((r (vok-test-child
            `(let ((load-path (cons (file-name-directory vok-test-module) load-path)))
               (list :without-suffix (load (file-name-base vok-test-module) nil t)
                     :with-suffix (load (file-name-nondirectory vok-test-module) nil t)
                     :source-directory find-function-C-source-directory
                     :module-load (progn
                                    (setq find-function-C-source-directory "/untouched/")
                                    (condition-case err (module-load vok-test-module) (error err)))
                     :source-directory-after find-function-C-source-directory
                     :defined (fboundp 'vok--profile-paths))))))
    (should (equal r (list :without-suffix t :with-suffix t
                           :source-directory
                           (concat (file-name-directory
                                    (directory-file-name (file-name-directory vok-test-module)))
                                   emacs-version "/src/")
                           :module-load t :source-directory-after "/untouched/" :defined t)))))

(ert-deftest vok-load/failing-definition-runs-no-stage ()
  "An error from `defalias' leaves the load; no stage has run."
  (let ((r (vok-test-child
            '(let ((before (vok-test-state)))
               (vok-test-fail-when 'defalias (lambda (sym &rest _) (eq sym 'vok--profile-paths))
                                   '(signal vok-test-failure ("defalias")))
               (list :load (condition-case err (vok-test-load) (t err))
                     :unchanged (equal before (vok-test-state))
                     :defined (fboundp 'vok--profile-paths)
                     :loads-again (progn (vok-test-unfail 'defalias) (vok-test-load))
                     :hand-off (getenv "quillBundle_siteLisp")))
            :env vok-load-launcher-env)))
    (should (equal r '(:load (vok-test-failure "defalias") :unchanged t :defined nil
                       :loads-again t :hand-off nil)))))

(ert-deftest vok-load/signals-and-throws-pass-unchanged ()
  "A host function's signal or throw leaves the load as it is, with any data."
  (dolist (exit '((signal vok-test-failure (1 "two" (3)))
                  (signal quit nil)
                  (throw vok-test-tag (a "b" 3))))
    (let ((r (vok-test-child
              `(progn
                 (vok-test-fail-when 'getenv (lambda (name &rest _)
                                               (equal name "quillBundle_siteLisp"))
                                     ',exit)
                 (list :load (condition-case err
                                 (vok-test--catch-throws #'vok-test-load)
                               (t err))
                       ;; The editor is alive and loads the unit again.
                       :loads-again (progn (vok-test-unfail 'getenv) (vok-test-load))
                       :alive (+ 1 2))))))
      (should (equal (list exit r)
                     (list exit (list :load (vok-test-exit-result exit) :loads-again t
                                      :alive 3)))))))

(ert-deftest vok-load/host-too-old ()
  "A host whose module interface is too small refuses the unit clearly."
  (skip-unless (getenv "VOK_TEST_MODULE_NEEDS_NEWER_HOST"))
  (let ((r (vok-test-child
            '(list :load (condition-case err
                             (load (getenv "VOK_TEST_MODULE_NEEDS_NEWER_HOST") nil t t)
                           (error err))
                   :defined (fboundp 'vok--profile-paths)))))
    (should (equal r '(:load (error "profile-startup needs Emacs 28 or later"
                                    "this host's module interface is too old")
                       :defined nil)))))

;;; load-tests.el ends here
