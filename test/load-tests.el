;;; load-tests.el --- Loading the unit: entries, functions, failures  -*- lexical-binding: t -*-

;; Copyright (C) 2026 The profile-startup developers
;;
;; This file is part of profile-startup, free software under the GNU
;; General Public License, version 3 or later; see COPYING.

;;; Commentary:

;; The two load entries, the five functions they make known, and the
;; ways in which the host loads the unit.

;;; Code:

(require 'vok-test)

(defconst vok-load-launcher-env
  (vok-test-launcher-env '("VOK_PROFILES" . "/prof/sys /prof/user"))
  "A launcher's hand-off environment, with two profiles.")

(defconst vok-load-functions
  ;; the function, found in the child; its arity; its documentation; a
  ;; call and its value
  `(("native-code directory" (nth 0 vok-test-captured) (1 . 1) "\n\n(fn PROFILE-DIR)"
     ("/p") "/p/share/emacs/native-lisp/")
    ("manual-page directory" (nth 1 vok-test-captured) (1 . 1) "\n\n(fn X)"
     ("/p/") "/p//share/man/")
    ("manual-page body" (car (vok-test-after-load-bodies 'woman)) (0 . 0) nil
     () ("/p/share/man/"))
    ("remote-path body" (car (vok-test-after-load-bodies 'tramp)) (0 . 0) nil
     () ("/run/wrappers/bin" "/run/current-system/sw/bin"))
    ("vok--profile-paths" 'vok--profile-paths (0 . 0)
     ,(concat "Return a list of all paths in VOK_PROFILES.\n"
              "The list is ordered from more-specific (the user profile) to the\n"
              "least specific (the system profile)")
     () ("/p")))
  "The unit's five functions, in the order in which it makes them known.")

(ert-deftest vok-load/the-five-functions ()
  "Each function's arity, documentation and value; none is a command, and
a call with one argument more fails with the host's own error.
`vok--profile-paths' is defined from the module's file, and has no
declared type on the ordinary load."
  (let ((r (vok-test-child
            `(progn
               (vok-test-capture-module-functions)
               (vok-test-load)
               ;; The manual-page body hands its function to `mapcar' as
               ;; woman loads.
               (require 'woman)
               (defvar tramp-remote-path)
               (setq woman-manpath nil tramp-remote-path nil)
               (append
                (mapcar (lambda (row)
                          (let ((f (eval (nth 1 row) t)))
                            (list (car row) (func-arity f) (documentation f t) (commandp f)
                                  (apply f (nth 4 row))
                                  (condition-case err (apply f 1 (nth 4 row)) (error (car err))))))
                        ',vok-load-functions)
                (list (equal (symbol-file 'vok--profile-paths 'defun) vok-test-module)
                      (get 'vok--profile-paths 'function-type))))
            :env '(("VOK_PROFILES" . "/p")))))
    (should (equal r (append (mapcar (lambda (row)
                                       (list (car row) (nth 2 row) (nth 3 row) nil (nth 5 row)
                                             'wrong-number-of-arguments))
                                     vok-load-functions)
                             '(t nil))))))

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

(ert-deftest vok-load/changes-nothing-the-record-does-not-list ()
  "A load, with a launcher's hand-off and both packages loaded, changes the
variables, package variables and environment variables that the record
library lists, each of them, and nothing else but the host's own books:
the report and the tests, which read that list, see all that the unit
does."
  (vok-test-with-tree tree '("p/share/emacs/site-lisp/pkg/")
    (let ((r (vok-test-child
              '(progn
                 (require 'woman)
                 (require 'tramp)
                 (let ((values (make-hash-table :test #'eq))
                       (functions (make-hash-table :test #'eq))
                       (environment (copy-sequence process-environment))
                       variables defined)
                   (mapatoms (lambda (s)
                               (when (boundp s) (puthash s (symbol-value s) values))
                               (when (fboundp s) (puthash s (symbol-function s) functions))))
                   (vok-test-load)
                   (mapatoms (lambda (s)
                               (unless (eq (gethash s values 'unbound)
                                           (if (boundp s) (symbol-value s) 'unbound))
                                 (push s variables))
                               (unless (eq (gethash s functions) (symbol-function s))
                                 (push s defined))))
                   (list :variables (sort (seq-difference
                                           variables
                                           ;; The host's books of loads, its scan and its
                                           ;; collector, and the harness's of hand-overs.
                                           '(after-load-alist load-history process-environment
                                             normal-top-level-add-subdirs-inode-list
                                             gcs-done gc-elapsed vok-test-handed))
                                          #'string<)
                         :environment
                         (sort (delete-dups
                                (mapcar (lambda (e) (substring e 0 (string-search "=" e)))
                                        (append (seq-difference environment process-environment)
                                                (seq-difference process-environment environment))))
                               #'string<)
                         :defined defined)))
              :env (vok-test-launcher-env `("VOK_PROFILES" . ,(concat tree "p")))))
          (consed (lambda (s) (string-suffix-p "-consed" (symbol-name s)))))
      (should (equal (list :variables (seq-remove consed (plist-get r :variables))
                           :environment (plist-get r :environment)
                           :defined (plist-get r :defined))
                     (list :variables
                           (sort (append profile-startup-facts-variables
                                         (mapcar #'cdr profile-startup-facts-packages))
                                 #'string<)
                           :environment (sort (remove "VOK_PROFILES"
                                                      (copy-sequence
                                                       (profile-startup-facts-environment-names)))
                                              #'string<)
                           :defined '(vok--profile-paths)))))))

(ert-deftest vok-load/site-start-loads-it-as-load-does ()
  "The record's load, which site-start uses, leaves what `load' leaves:
the module's definitions in `load-history' under its file, so that
`symbol-file' names it; `load-file-name' the module's while it loads, as
stage 8 shows; and what waits for the file's load run once it has."
  (let ((r (mapcar (lambda (how)
                     (vok-test-child
                      `(let ((ran 0))
                         (eval-after-load (file-name-base vok-test-module)
                           (lambda () (setq ran (1+ ran))))
                         (,how vok-test-module)
                         (list :symbol-file (symbol-file 'vok--profile-paths 'defun)
                               :history (cdr (assoc vok-test-module load-history))
                               :after ran
                               :source find-function-C-source-directory))))
                   '(vok-test-load profile-startup-record-load))))
    (should (equal (car r) (cadr r)))
    (should (equal (car r)
                   (list :symbol-file vok-test-module
                         :history '((defun . vok--profile-paths))
                         :after 1
                         :source (concat (file-name-directory
                                          (directory-file-name (file-name-directory vok-test-module)))
                                         emacs-version "/src/"))))))

(ert-deftest vok-load/garbage-collection-told-apart ()
  "A garbage collection that falls inside the unit's load is kept apart from
the load's own time in the record, the report's JSON and its text."
  (let ((r (vok-test-child
            `(progn
               ;; A collection in the middle of the load.
               (advice-add 'vok--profile-paths :before #'garbage-collect)
               (profile-startup-record-load vok-test-module)
               (require 'profile-startup-report
                        ,(expand-file-name "profile-startup-report.el" vok-test-build-dir))
               (let* ((record profile-startup-record)
                      (report (profile-startup-report-collect 'module record)))
                 (list :gcs (> (plist-get record :gcs) 0)
                       :within (<= 0 (plist-get record :gc-seconds) (plist-get record :seconds))
                       :json (= (+ (alist-get 'load_seconds report)
                                   (alist-get 'load_gc_seconds report))
                                (plist-get record :seconds))
                       :text (and (string-match-p (concat "loaded[ \n]+in[ \n]+[0-9.]+[ \n]+ms,[ \n]+and[ \n]+[0-9.]+"
                                                          "[ \n]+ms[ \n]+of[ \n]+garbage[ \n]+"
                                                          "collection[ \n]+during[ \n]+it")
                                                  (profile-startup-report-text report))
                                  t)))))))
    (should (equal r '(:gcs t :within t :json t :text t)))))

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

(ert-deftest vok-load/its-own-lisp-from-load-path ()
  "Loaded without the facts library, the unit takes it from `load-path', or
says plainly that it is not there, and changes nothing."
  (let ((forget '(progn (dolist (f '(profile-startup-facts--publish profile-startup-facts--raw-text))
                          (fmakunbound f))
                        (setq features (delq 'profile-startup-facts features)))))
    (should (equal (vok-test-child
                    `(progn ,forget
                            (let ((load-path (cons ,vok-test-lisp-directory load-path)))
                              (vok-test-load))
                            (and (fboundp 'profile-startup-facts--publish) (featurep 'profile-startup-facts)))
                    :env '(("VOK_PROFILES" . "/nonexistent")))
                   t))
    (should (equal (vok-test-child
                    `(progn ,forget
                            (let ((old (copy-sequence process-environment)))
                              (list (condition-case err (let ((load-path nil)) (vok-test-load) nil)
                                      (error err))
                                    (equal old process-environment))))
                    :env (vok-test-launcher-env))
                   '((error "profile-startup needs its library profile-startup-facts on load-path, which an install puts beside it")
                     t)))))

;;; load-tests.el ends here
