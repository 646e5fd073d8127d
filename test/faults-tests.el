;;; faults-tests.el --- Every host call of a load, made to fail  -*- lexical-binding: t -*-

;; Copyright (C) 2026 The profile-startup developers
;;
;; This file is part of profile-startup, free software under the GNU
;; General Public License, version 3 or later; see COPYING.

;;; Commentary:

;; The fault sweep: it finds every host function that the unit names,
;; counts the calls that the unit makes during a load, and makes each call
;; fail in turn, once with a signal and once with a throw, each in a fresh
;; child.  The helpers below run in the children, which load this file.

;;; Code:

(require 'vok-test)

(defconst vok-faults-file (or load-file-name buffer-file-name)
  "This file, which the children load for the sweep's helpers.")

(defconst vok-faults-share
  (let ((share (getenv "VOK_TEST_SHARE")))
    (if (and share (string-match "\\`\\([0-9]+\\)/\\([0-9]+\\)\\'" share))
        (cons (string-to-number (match-string 1 share)) (string-to-number (match-string 2 share)))
      '(1 . 1)))
  "This run's share of the sweep, (K . N): the K-th of N, which ctest runs
side by side (VOK_TEST_SHARE, K/N).  The other cases run in the first.")

(defun vok-faults--ours-p (n)
  "Whether the fault point N is this run's to fail."
  (= (% (- n (car vok-faults-share)) (cdr vok-faults-share)) 0))

(defvar vok-sweep--inside nil "Non-nil inside the sweep's own advice.")
(defvar vok-sweep--active nil "Non-nil while the calls of a load are counted.")
(defvar vok-sweep-count 0 "Direct calls from the unit counted so far.")
(defvar vok-sweep-trace nil "In a tracing run: (FUNCTION SNAPSHOT) per call, newest first.")
(defvar vok-sweep-fail-at nil "In a failing run: the number of the call that fails.")
(defvar vok-sweep-exit nil "In a failing run: (signal SYMBOL DATA) or (throw TAG VALUE).")

(defun vok-sweep-candidates (module)
  "Return every function that MODULE names.
The names in its binary that are functions of this host (special forms
and macros excluded), and the unit's own.  A name may lie at the end of
a longer string (the linker keeps \"car\" as the tail of \"mapcar\"),
so every tail is a name too."
  (with-temp-buffer
    (set-buffer-multibyte nil)
    (insert-file-contents-literally module)
    (let (names)
      (while (re-search-forward "[a-z][-a-z0-9]+" nil t)
        (let ((string (match-string 0)))
          (dotimes (i (1- (length string)))
            (let ((sym (intern-soft (substring string i))))
              (when (and sym (not (memq sym names))
                         (or (string-prefix-p "vok-" (symbol-name sym))
                             (and (fboundp sym) (not (special-form-p sym))
                                  (not (macrop sym)))))
                (push sym names))))))
      (nreverse names))))

(defun vok-sweep--called-by-unit-p (fn)
  "Whether the innermost active call of FN was made by the unit itself:
from its init function (the frame of `load') or from one of its functions."
  (let (found caller done)
    (mapbacktrace (lambda (_evald func _args _flags)
                    (cond (done)
                          (found (setq caller func done t))
                          ((eq func fn) (setq found t)))))
    (or (eq caller 'load)
        ;; `load' itself, called by its advice (when it is advised too).
        (and (subrp caller) (equal (subr-name caller) "load"))
        (and caller (module-function-p (indirect-function caller))))))

(defun vok-sweep-snapshot ()
  "The state that a load may change, `default-directory' left out.
The record of scanned directories among it."
  (list (plist-put (vok-test-state) :default-directory nil)
        (and (boundp 'woman-manpath) (copy-sequence woman-manpath))
        (and (boundp 'tramp-remote-path) (copy-sequence tramp-remote-path))
        (fboundp 'vok--profile-paths)
        ;; The record of scanned directories changes with `load-path' alone.
        (copy-sequence normal-top-level-add-subdirs-inode-list)))

(defun vok-sweep--advice (fn)
  "The sweep's advice on FN: count each call by the unit, or fail one."
  (lambda (orig &rest args)
    (when (and vok-sweep--active (not vok-sweep--inside)
               (let ((vok-sweep--inside t)) (vok-sweep--called-by-unit-p fn)))
      (let ((vok-sweep--inside t))
        (setq vok-sweep-count (1+ vok-sweep-count))
        (if (not vok-sweep-fail-at)
            (push (list fn (vok-sweep-snapshot)) vok-sweep-trace)
          (when (= vok-sweep-count vok-sweep-fail-at)
            (setq vok-sweep--active nil)
            (apply (car vok-sweep-exit) (cdr vok-sweep-exit))))))
    (apply orig args)))

(defun vok-sweep-install (module &optional scan)
  "Advise every function that MODULE names; return them.
The host's subdirectory scan too only with SCAN: advised, it is no
longer the host's own, and stage 1 calls it instead of walking."
  (dolist (f '(vok-sweep--advice vok-sweep--called-by-unit-p vok-sweep-snapshot
               vok-test-state vok-test-after-load-bodies))
    (byte-compile f))
  (let ((fns (vok-sweep-candidates module)))
    (unless scan (setq fns (delq 'normal-top-level-add-subdirs-to-load-path fns)))
    (dolist (fn fns)
      (advice-add fn :around (vok-sweep--advice fn) '((name . vok-sweep))))
    fns))

(defun vok-sweep-uninstall (fns)
  "Take the sweep's advice off FNS."
  (dolist (fn fns) (advice-remove fn 'vok-sweep)))

(defun vok-sweep-load (&optional module)
  "Load MODULE, counting each call by the unit (and failing one, if so set)."
  (setq vok-sweep-count 0 vok-sweep--active t)
  (unwind-protect (vok-test--catch-throws (lambda () (vok-test-load module)))
    (setq vok-sweep--active nil)))

(defconst vok-faults-scenarios
  ;; name, whether the host's scan is advised too, forms run before the load
  '((plain nil)
    (packages-loaded nil (require 'woman) (require 'tramp))
    (the-hosts-scan t)))

(defun vok-faults--env (tree)
  "The launcher's environment, with profiles in TREE, one of them missing."
  (vok-test-launcher-env `("VOK_PROFILES" . ,(concat tree "sys " tree "missing " tree "user"))))

(defconst vok-faults-tree
  '("sys/share/emacs/site-lisp/pkg/" "user/share/emacs/site-lisp/"
    ;; Directories whose names do not count: no load leaves them on
    ;; `load-path', however it ends.
    "user/share/emacs/site-lisp/pkg.tar/in/" "user/share/emacs/site-lisp/Big.ZIP/"
    "user/share/emacs/site-lisp/nl\n/"))

(defun vok-faults-rejected ()
  "The entries of `load-path' that the rule does not let stand."
  (seq-filter (lambda (dir) (string-match-p "pkg\\.tar\\|Big\\.ZIP\\|\n" dir)) load-path))

(defun vok-faults--trace (scenario env)
  "Trace a load under SCENARIO in the environment ENV.
Return ((FUNCTION SNAPSHOT) ...), a pair for each call by the unit, in order."
  (vok-test-child
   `(progn
      ,@(cddr scenario)
      (let ((fns (vok-sweep-install vok-test-module ,(cadr scenario))))
        (vok-sweep-load)
        (vok-sweep-uninstall fns)
        (reverse vok-sweep-trace)))
   :env env :files (list vok-faults-file)))

(defun vok-faults--fail (scenario env n exit)
  "Load under SCENARIO and ENV, call N failing with EXIT.
Return the exit, the state after it, and what follows."
  (vok-test-child
   `(progn
      ,@(cddr scenario)
      (let* ((dir default-directory)
             (fns (vok-sweep-install vok-test-module ,(cadr scenario))))
        (setq vok-sweep-fail-at ,n vok-sweep-exit ',exit)
        (let ((result (condition-case err (vok-sweep-load) (t err))))
          (vok-sweep-uninstall fns)
          (list :exit result
                :state (vok-sweep-snapshot)
                :rejected (vok-faults-rejected)
                :after (list :default-directory-back (equal dir default-directory)
                             ;; Alive, and the unit loads again cleanly.
                             :loads-again (condition-case err (vok-test-load) (t err))
                             :alive (+ 1 2))))))
   :env env :files (list vok-faults-file)))

(defun vok-faults--divergence (first second)
  "Where the trace SECOND leaves FIRST: the number of the first call that differs.
Calls are compared by the host function called, in order; until then
both scenarios take the same path through the unit."
  (let ((n 1))
    (while (and first second (eq (caar first) (caar second)))
      (setq first (cdr first) second (cdr second) n (1+ n)))
    n))

(ert-deftest vok-faults/every-call-fails-once ()
  "Each host call of a load, made to signal and then to throw.
The load leaves with exactly that, every effect before the call is there
and none after it, `default-directory' is back, and the unit loads again.
Each point of the unit's path fails once: a later scenario's calls fail
from where its path leaves the first scenario's."
  (vok-test-with-tree tree vok-faults-tree
    (let ((env (vok-faults--env tree))
          (points 0)
          (first-trace nil))
      (dolist (scenario vok-faults-scenarios)
        (let* ((trace (vok-faults--trace scenario env))
               (from (if first-trace (vok-faults--divergence first-trace trace) 1)))
          (should (> (length trace) 20))
          (should (<= from (length trace)))
          (cl-loop
           for (fn snapshot) in (nthcdr (1- from) trace)
           for n from from
           when (vok-faults--ours-p n)
           do (dolist (exit `((signal vok-test-failure (,n ,(symbol-name fn)))
                              (throw vok-test-tag (,n ,fn))
                              ;; A quit takes the unit's way out of a signal,
                              ;; which the sanitizer runs see already.
                              ,@(unless vok-test-sanitizer-runtimes '((signal quit nil)))))
                (ert-info ((format "%s, call %d (%s), failing with %S" (car scenario) n fn exit))
                  (let ((r (vok-faults--fail scenario env n exit)))
                    (should (equal (plist-get r :exit) (vok-test-exit-result exit)))
                    (should (equal (plist-get r :state) snapshot))
                    (should-not (plist-get r :rejected))
                    (should (equal (plist-get r :after)
                                   '(:default-directory-back t :loads-again t :alive 3)))
                    (cl-incf points)))))
          (message "fault sweep, %s: %d host calls in the load, failed from call %d%s: %s"
                   (car scenario) (length trace) from
                   (if first-trace
                       (format " (%s), where its path leaves the first scenario's"
                               (car (nth (1- from) trace)))
                     "")
                   (mapconcat (lambda (c) (symbol-name (car c))) trace " "))
          (unless first-trace (setq first-trace trace))))
      (message "fault sweep, share %d of %d: %d fault points covered"
               (car vok-faults-share) (cdr vok-faults-share) points))))

;; The order of effects around a failing host call.  The sweep checks that
;; the state after each failure is the state just before that call; these
;; rows say which effects the stages make before which: a hand-off
;; cleared before its colon path is rewritten, a host variable assigned
;; before its hand-off is cleared, no stage after a failed definition,
;; nothing assigned by a stage that fails before its assignment.  Each
;; row: :name; :fail, the host function and when it fails (a predicate of
;; its arguments); :exits, how (signal, throw, quit, or an exit as for
;; `vok-test-fail-when'; signal alone by default); :env, the environment
;; (strings may name TREE/, the fixture); :setup, a form run first, which
;; may keep a value in `saved'; :run, what fails (a load by default);
;; :result, what it returns when the failure is contained; :check, a form
;; run afterwards, where `before' is the state before the run; :expect,
;; its value.
(defconst vok-faults-order
  '((:name "a failed definition runs no stage"
     :fail (defalias (lambda (symbol &rest _) (eq symbol 'vok--profile-paths)))
     :env (("VOK_PROFILES" . "/prof/sys /prof/user") ("quillBundle_siteLisp" . "/w/lib")
           ("EMACSLOADPATH" . "/w/lib:") ("quillBundle_invocationName" . "ed"))
     :check (list :unchanged (equal before (vok-test-state)) :defined (fboundp 'vok--profile-paths))
     :expect (:unchanged t :defined nil))
    (:name "a host function's signal or throw leaves the load as it is, data and all"
     :fail (getenv (lambda (name &rest _) (equal name "quillBundle_siteLisp")))
     :exits ((signal vok-test-failure (1 "two" (3))) (signal quit nil) (throw vok-test-tag (a "b" 3)))
     :check (+ 1 2) :expect 3)
    (:name "the profile list passes the host's error to its caller"
     :setup (vok-test-load)
     :fail (split-string #'always)
     :exits ((signal vok-test-failure (1 "split")))
     :run (vok--profile-paths)
     :check (+ 1 2) :expect 3)
    (:name "a failing scan ends stage 1, which has published nothing, and the sequence"
     :fail (normal-top-level-add-subdirs-to-load-path
            (lambda () (string-suffix-p "b/share/emacs/site-lisp" default-directory)))
     :exits (signal throw quit)
     :env (("VOK_PROFILES" . "TREE/a TREE/b TREE/c") ("quillBundle_siteLisp" . "/w/lib")
           ("EMACSLOADPATH" . "/w/lib:") ("quillBundle_siteLispNative" . "/w/native")
           ("EMACSNATIVELOADPATH" . "/w/native:/n") ("quillBundle_invocationName" . "ed"))
     :setup (setq find-function-C-source-directory "/before/")
     :check (list :default-directory-back (equal (plist-get before :default-directory)
                                                 default-directory)
                  :front (vok-test-new-front (plist-get before :load-path))
                  :environment (mapcar #'vok-test-child-getenv
                                       '("quillBundle_siteLisp" "EMACSLOADPATH"
                                         "quillBundle_siteLispNative" "EMACSNATIVELOADPATH"
                                         "quillBundle_invocationName"))
                  :native-list-kept (equal (plist-get before :native-comp-eln-load-path) native-comp-eln-load-path)
                  :source-directory find-function-C-source-directory
                  :handed-over vok-test-handed
                  :defined (fboundp 'vok--profile-paths))
     :expect (:default-directory-back t
              :front nil
              :environment ("/w/lib" "/w/lib:" "/w/native" "/w/native:/n" "ed")
              :native-list-kept t :source-directory "/before/" :handed-over nil :defined t))
    (:name "a file error of the scan is contained: the tree is walked, the sequence goes on"
     :fail (normal-top-level-add-subdirs-to-load-path #'always)
     :exits ((signal file-error ("Opening directory" "Permission denied" "/elsewhere")))
     :result t
     :env (("VOK_PROFILES" . "TREE/a") ("quillBundle_siteLisp" . "/w/lib"))
     :check (list :front (vok-test-new-front (plist-get before :load-path))
                  :hand-off (getenv "quillBundle_siteLisp"))
     :expect (:front ("TREE/a/share/emacs/site-lisp" "TREE/a/share/emacs/site-lisp/pkg")
              :hand-off nil))
    (:name "stage 6 fails before it assigns"
     :fail (append #'always)
     :env (("VOK_PROFILES" . "/a"))
     :setup (setq saved (list "N1" "N2") native-comp-eln-load-path saved)
     :check (list (eq native-comp-eln-load-path saved) saved)
     :expect (t ("N1" "N2")))
    (:name "a hand-off is cleared before its colon path is rewritten"
     :fail (setenv (lambda (name &rest _) (equal name "EMACSLOADPATH")))
     ;; Set once the editor runs: it could not start with that load path.
     :setup (vok-test-setenv '(("quillBundle_siteLisp" . "/w") ("EMACSLOADPATH" . "/w:/a")))
     :check (list (getenv "quillBundle_siteLisp") (getenv "EMACSLOADPATH"))
     :expect (nil "/w:/a"))
    (:name "the invocation name is assigned before its hand-off is cleared"
     :fail (setenv (lambda (name &rest _) (equal name "quillBundle_invocationName")))
     :env (("quillBundle_invocationName" . "ed"))
     :check (list invocation-name (getenv "quillBundle_invocationName"))
     :expect ("ed" "ed")))
  "Host calls made to fail, and what must and must not have happened.")

(defun vok-faults--in-tree (value tree)
  "VALUE with TREE/ in each of its strings replaced by the directory TREE."
  (cond ((stringp value) (string-replace "TREE/" tree value))
        ((consp value) (cons (vok-faults--in-tree (car value) tree)
                             (vok-faults--in-tree (cdr value) tree)))
        (t value)))

(ert-deftest vok-faults/order-of-effects ()
  "Each row of `vok-faults-order', with each of its exits, in a child of its own.
The failure leaves as it came (or is contained), what must have happened
has, what must not has not, and the unit loads again."
  (skip-unless (= (car vok-faults-share) 1))
  (vok-test-with-tree tree '("a/share/emacs/site-lisp/pkg/" "b/share/emacs/site-lisp/"
                             "c/share/emacs/site-lisp/")
    (dolist (row (vok-faults--in-tree vok-faults-order tree))
      (dolist (exit (or (plist-get row :exits) '(signal)))
        (let ((exit (pcase exit
                      ('signal '(signal vok-test-failure ("failed")))
                      ('throw '(throw vok-test-tag "failed"))
                      ('quit '(signal quit nil))
                      (_ exit)))
              (fn (car (plist-get row :fail))))
          (ert-info ((format "%s, failing with %S" (plist-get row :name) exit))
            (should (equal
                     (vok-test-child
                      `(let ((saved nil))
                         ,(plist-get row :setup)
                         (let ((before (vok-test-state)))
                           (vok-test-fail-when ',fn ,(cadr (plist-get row :fail)) ',exit)
                           (let ((result (condition-case err
                                             (vok-test--catch-throws
                                              (lambda () ,(or (plist-get row :run) '(vok-test-load))))
                                           (t err))))
                             (vok-test-unfail ',fn)
                             (list :result result
                                   :check ,(plist-get row :check)
                                   :loads-again (condition-case err (vok-test-load) (t err))))))
                      :env (plist-get row :env))
                     (list :result (if (plist-member row :result) (plist-get row :result)
                                     (vok-test-exit-result exit))
                           :check (plist-get row :expect)
                           :loads-again t)))))))))

(ert-deftest vok-faults/quit-during-the-scan ()
  "A real quit while the host's subdirectory scan runs: stage 1 publishes
nothing, and the sequence ends there."
  (skip-unless (= (car vok-faults-share) 1))
  (vok-test-with-tree tree vok-faults-tree
    (let ((r (vok-test-child
              '(let ((dir default-directory) (old load-path))
                 (advice-add 'normal-top-level-add-subdirs-to-load-path :before
                             (lambda () (setq quit-flag t)))
                 (list (condition-case err (progn (vok-test-load) 'no-quit) (quit (car err)))
                       (equal dir default-directory)
                       (vok-test-new-front old)
                       (getenv "quillBundle_siteLisp")))
              :env (vok-faults--env tree))))
      (should (equal r (list 'quit t nil "/w/lib"))))))

;;; faults-tests.el ends here
