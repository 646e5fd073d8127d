;;; vok-test.el --- Helpers for the profile-startup suites  -*- lexical-binding: t -*-

;; Copyright (C) 2026 The profile-startup developers
;;
;; This file is part of profile-startup, free software under the GNU
;; General Public License, version 3 or later; see COPYING.

;;; Commentary:

;; Every case that touches process-wide state (the environment, features,
;; `after-load-alist', loaded packages) runs in a fresh `emacs -Q --batch',
;; the child, as the unit meets the host at start-up.  The parent writes the
;; child's form to a file, starts the child through env(1) with exactly the
;; environment the case asks for, and reads back the value that the child
;; printed.  Both sides load this file: its parts say which side runs
;; them.

;;; Code:

(require 'ert)
(require 'cl-lib)
(require 'subr-x)
(require 'seq)

;; A failing case in Emacs 30's ERT visits its source file to say where it
;; stands, and visiting asks version control, which may lack its program:
;; no version control here, so that the failure is all the output shows.
(setq vc-handled-backends nil)

;; Show whole values when a case fails (Emacs 29 on; Emacs 28 abbreviates
;; them whatever these say).
(defvar ert-batch-print-length)
(defvar ert-batch-print-level)
(setq ert-batch-print-length nil
      ert-batch-print-level nil
      ert-batch-backtrace-right-margin 200)

;;; The setting, from ctest (test/CMakeLists.txt)

(defvar vok-test-module (getenv "VOK_TEST_MODULE")
  "The later revision of the unit under test.")
(defvar vok-test-module-earlier (getenv "VOK_TEST_MODULE_EARLIER")
  "The earlier revision of the unit under test.")
(defvar vok-test-emacs-flags
  (split-string (or (getenv "VOK_TEST_EMACS_FLAGS") ""))
  "Extra flags for every child, such as --module-assertions.")
(defvar vok-test-emacs (or (getenv "VOK_TEST_EMACS") "emacs")
  "The editor that the children run.")
(defvar vok-test-sanitizer-runtimes
  (let ((v (getenv "VOK_TEST_SANITIZER_RUNTIMES"))) (and v (not (equal v "")) v))
  "When set, the sanitizer runtimes to preload into every child.
The module under test is then a sanitizer build.")
(defvar vok-test-build-dir (getenv "VOK_TEST_BUILD_DIR")
  "The build directory, whose unit the cases install.")
(defvar vok-test-cmake (or (getenv "VOK_TEST_CMAKE") "cmake")
  "The cmake that installs it.")
(defvar vok-test-version (getenv "VOK_TEST_VERSION")
  "The project's version, as CMakeLists.txt gives it.")
(eval-and-compile
  (defvar vok-test-helper (macroexp-file-name)
    "This file, which every child loads.")
  (defvar vok-test-lisp-directory
    (file-name-as-directory
     (or (getenv "VOK_TEST_LISP_DIRECTORY")
         (expand-file-name "../lisp/" (file-name-directory vok-test-helper))))
    "The directory of the facts and the record libraries: what the unit
touches, which directories count, and the record of its load.  Both
sides load them; a child that site-start has given them keeps those."))
(require 'profile-startup-facts (expand-file-name "profile-startup-facts.el" vok-test-lisp-directory))
(require 'profile-startup-record (expand-file-name "profile-startup-record.el" vok-test-lisp-directory))

;;; Fixtures, on either side

(defun vok-test-make-tree (root files)
  "Create directories and empty files under ROOT, return ROOT.
FILES lists relative names; a name ending in / is a directory.  The
names are taken for what they are on disk, whatever file-name handler
they would call."
  (dolist (f files)
    (let ((path (expand-file-name f root))
          (file-name-handler-alist nil))
      (if (string-suffix-p "/" f)
          (make-directory path t)
        (make-directory (file-name-directory path) t)
        (write-region "" nil path nil 'silent))))
  root)

(defmacro vok-test-with-tree (var files &rest body)
  "Run BODY with VAR bound to a new temporary directory holding FILES.
FILES is as for `vok-test-make-tree'.  The directory goes afterwards."
  (declare (indent 2))
  `(let ((,var (file-name-as-directory (make-temp-file "vok-tree" t))))
     (unwind-protect
         (progn (vok-test-make-tree ,var ,files) ,@body)
       (let ((file-name-handler-alist nil)) (delete-directory ,var t)))))

;;; The host's verdict on a name, on either side

(defun vok-test-host-counts-p (dir)
  "Whether DIR, a directory name, counts as the host takes it now.
It holds no control character; it is absolute, and
`expand-file-name' and `substitute-in-file-name', with the handlers out
of play, leave it as it is; no file-name handler takes it, as written or
expanded; and it lies under no tree whose meaning depends on the process
that looks.  Asked at the end of a start, when the host has registered
every handler that it registers, this is what the unit's rule must
answer for DIR."
  (let ((expanded (let ((file-name-handler-alist nil)) (expand-file-name dir)))
        (substituted (let ((file-name-handler-alist nil)) (substitute-in-file-name dir))))
    (and (not (string-match-p "[\0-\37\177\u0080-\u009f]" dir))
         (file-name-absolute-p dir)
         (equal expanded dir)
         (equal substituted dir)
         (not (find-file-name-handler dir 'file-remote-p))
         (not (find-file-name-handler expanded 'file-remote-p))
         (not (seq-some (lambda (tree) (string-prefix-p tree dir))
                        '("/proc/" "/dev/fd/" "/dev/stdin/" "/dev/stdout/" "/dev/stderr/"))))))

;;; Starting a child, in the parent

(defun vok-test--env-args (env &optional sanitizer-log)
  "Arguments for env(1): unset every controlled variable, then set ENV.
ENV is an alist (NAME . VALUE); VALUE nil leaves NAME unset.  With
SANITIZER-LOG, the child runs with the sanitizer runtimes preloaded and
writes its reports to files that begin so."
  (append (mapcan (lambda (name) (list "-u" name)) (profile-startup-facts-environment-names))
          (and sanitizer-log
               (list (concat "LD_PRELOAD=" vok-test-sanitizer-runtimes)
                     (concat "ASAN_OPTIONS=detect_leaks=1:log_path=" sanitizer-log)
                     (concat "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:log_path="
                             sanitizer-log)))
          (delq nil (mapcar (lambda (cell)
                              (and (cdr cell) (concat (car cell) "=" (cdr cell))))
                            env))))

(defun vok-test--sanitizer-findings (log)
  "The reports in the files LOG.* that count against the unit.
Every report but a leak, and every leak that the unit's code allocated;
the host's own leaks at exit are left out."
  (let (findings)
    (dolist (file (file-expand-wildcards (concat log ".*")))
      (with-temp-buffer
        (insert-file-contents file)
        (dolist (report (split-string (buffer-string) "^=+$" t "[ \t\n]+"))
          (when (or (not (string-match-p "LeakSanitizer: detected memory leaks\\|\\`\\(Direct\\|Indirect\\) leak"
                                         report))
                    (string-match-p "profile-startup" report))
            (when (string-match-p "Sanitizer\\|runtime error\\|leak" report)
              (push report findings)))))
      (delete-file file))
    findings))

(defconst vok-test-unprivileged-user 65534
  "The user and group (nobody, nogroup) that an unprivileged child runs as.")

(defmacro vok-test--with-temporary-files (bindings &rest body)
  "Bind each (VAR PREFIX [SUFFIX]) of BINDINGS to a new temporary file, run BODY.
The files go afterwards, however BODY ends."
  (declare (indent 1))
  `(let ,(mapcar (lambda (b) `(,(car b) (make-temp-file ,(nth 1 b) nil ,(nth 2 b)))) bindings)
     (unwind-protect (progn ,@body)
       ,@(mapcar (lambda (b) `(delete-file ,(car b))) bindings))))

(defun vok-test--write-form (form file)
  "Write FORM to FILE, readable back whole."
  (let ((coding-system-for-write 'utf-8-emacs-unix))
    (with-temp-file file
      (let ((print-length nil) (print-level nil) (print-circle t)
            (print-escape-nonascii t) (print-escape-multibyte t))
        (prin1 form (current-buffer))))))

(defun vok-test--unprivileged (readable files env &rest shared)
  "What an unprivileged child needs, made in the directory READABLE.
Copies of this file, of the Lisp FILES and of the unit under test, which
it can read wherever the checkout lies, and each of SHARED (the files it
reads and writes) open to it.  Return (HELPER FILES ENV), ENV naming the
copies of the unit."
  (set-file-modes readable #o755)
  (dolist (file shared) (set-file-modes file #o666))
  (cl-flet ((copy (file) (let ((copy (expand-file-name (file-name-nondirectory file) readable)))
                           (copy-file file copy)
                           copy)))
    (list (copy vok-test-helper)
          (mapcar #'copy files)
          (append `(("VOK_TEST_MODULE" . ,(copy vok-test-module))
                    ("VOK_TEST_MODULE_EARLIER" . ,(copy vok-test-module-earlier))
                    ("VOK_TEST_LISP_DIRECTORY"
                     . ,(progn (dolist (library '("profile-startup-facts.el"
                                                  "profile-startup-record.el"))
                                 (copy (expand-file-name library vok-test-lisp-directory)))
                               readable)))
                  env))))

(defun vok-test--child-value (status out-file err-file sanitizer-log)
  "The value that a child which ended with STATUS printed to OUT-FILE.
A child that died, or whose SANITIZER-LOG has findings, fails the test,
with the head of what it wrote to ERR-FILE."
  (with-temp-buffer
    (let ((coding-system-for-read 'utf-8-emacs-unix))
      (insert-file-contents out-file))
    (when sanitizer-log
      (let ((findings (vok-test--sanitizer-findings sanitizer-log)))
        (when findings (ert-fail (cons 'vok-test-sanitizer findings))))
      ;; LeakSanitizer exits with 1 for the host's own leaks.
      (when (and (eq status 1) (> (buffer-size) 0)) (setq status 0)))
    (if (and (eq status 0) (> (buffer-size) 0))
        (car (read-from-string (buffer-string)))
      (ert-fail (list 'vok-test-child-died status
                      (with-temp-buffer
                        (insert-file-contents err-file)
                        (buffer-substring (point-min) (min (point-max) 3000))))))))

(cl-defun vok-test-child (form &key env flags files (timeout 120) (emacs-args '("-Q"))
                               unprivileged terminal)
  "Evaluate FORM in a fresh child Emacs and return its value.
ENV is the child's environment on top of the parent's, with the
variables of `profile-startup-facts-environment' removed first.
FLAGS are more arguments for the child; FILES more Lisp files for it to
load; TIMEOUT the seconds it may take before it is stopped; EMACS-ARGS
the arguments that come before --batch.  With UNPRIVILEGED, a parent
running as root starts the child as `vok-test-unprivileged-user', for
whom file permissions hold.  With TERMINAL, the child is an editor on a
terminal of its own (-nw, not --batch), which loads the user's
early-init.el and init file as a user's editor does.  An error or throw
that leaves FORM comes back as (vok-test-error ERR) or (vok-test-throw
TAG VALUE); a child that dies fails the test with what it wrote."
  (when vok-test-sanitizer-runtimes
    (dolist (runtime (split-string vok-test-sanitizer-runtimes))
      (unless (file-exists-p runtime)
        (ert-skip (format "this host has no %s to run the sanitizer build with" runtime)))))
  (vok-test--with-temporary-files ((form-file "vok-form" ".el") (out-file "vok-out")
                                   (err-file "vok-err"))
    (let* ((sanitizer-log (and vok-test-sanitizer-runtimes (make-temp-name "/tmp/vok-san")))
           (id (number-to-string vok-test-unprivileged-user))
           (setpriv (and unprivileged (zerop (user-uid))
                         (list "setpriv" (concat "--reuid=" id) (concat "--regid=" id)
                               "--clear-groups")))
           (readable (and setpriv (make-temp-file "vok-readable" t)))
           (helper vok-test-helper))
      (unwind-protect
          (progn
            (when setpriv
              (pcase-setq `(,helper ,files ,env)
                          (vok-test--unprivileged readable files env form-file out-file)))
            (vok-test--write-form form form-file)
            (let* ((default-directory (or readable default-directory))
                   (emacs (append (list vok-test-emacs) emacs-args
                                  (if terminal '("-nw") '("--batch"))
                                  vok-test-emacs-flags flags (list "-l" helper)
                                  (mapcan (lambda (f) (list "-l" f)) files)
                                  (list "--eval" (format "(vok-test--child-main %S %S)"
                                                         form-file out-file)))))
              (vok-test--child-value
               (apply #'call-process "timeout" nil (list nil err-file) nil (format "%ds" timeout)
                      (append setpriv (list "env") (vok-test--env-args env sanitizer-log)
                              (if terminal
                                  ;; script(1) gives the editor a terminal.
                                  (list "TERM=xterm" "script" "-qec"
                                        (mapconcat #'shell-quote-argument emacs " ") "/dev/null")
                                emacs)))
               out-file err-file sanitizer-log)))
        (when readable (delete-directory readable t))))))

(defun vok-test-exit-result (exit)
  "Return the value of a child for a form that EXIT ends.
EXIT is (signal SYMBOL DATA) or (throw TAG VALUE), as for
`vok-test-fail-when'; a child catches a signal as the error, a list of
SYMBOL and DATA, and a throw as (vok-test-throw TAG VALUE)."
  (if (eq (car exit) 'throw)
      (cons 'vok-test-throw (cdr exit))
    (cons (nth 1 exit) (nth 2 exit))))

(defun vok-test-launcher-env (&rest more)
  "A launcher's hand-off environment, as an alist for `vok-test-child'.
All four hand-off variables, and colon paths that name the launcher's
entries; MORE, an alist, replaces or adds variables."
  (append more
          (cl-remove-if (lambda (cell) (assoc (car cell) more))
                        '(("quillBundle_siteLisp" . "/w/lib")
                          ("EMACSLOADPATH" . "/w/lib:")
                          ("quillBundle_siteLispNative" . "/w/native")
                          ("EMACSNATIVELOADPATH" . "/w/native:/n")
                          ("quillBundle_invocationDirectory" . "/opt/tool/bin")
                          ("quillBundle_invocationName" . "ed")))))

(defun vok-test-fake-programs (tree)
  "Put an ssh and an su in TREE/bin that note each start in TREE/log/started."
  (dolist (program '("ssh" "su"))
    (with-temp-file (concat tree "bin/" program)
      (insert "#!/bin/sh\necho \"$0 $*\" >>" tree "log/started\nexit 255\n"))
    (set-file-modes (concat tree "bin/" program) #o755)))

;;; Installing the build, in the parent

(defun vok-test-install (prefix &rest environment)
  "Install the build into PREFIX, ENVIRONMENT (NAME=VALUE) added.
Return (STATUS OUTPUT), OUTPUT what cmake wrote to either stream."
  (with-temp-buffer
    (let ((process-environment (append environment process-environment)))
      (list (call-process vok-test-cmake nil t nil "--install" vok-test-build-dir
                          "--prefix" prefix)
            (buffer-string)))))

(defmacro vok-test-with-install (prefix &rest body)
  "Install the build into a new temporary PREFIX and run BODY.
The case is skipped when no build directory is known."
  (declare (indent 1))
  `(progn
     (skip-unless vok-test-build-dir)
     (vok-test-with-tree ,prefix '()
       (pcase-let ((`(,status ,output) (vok-test-install ,prefix)))
         (unless (eq status 0) (ert-fail (list 'vok-test-install-failed status output))))
       ,@body)))

;;; In the child

(defun vok-test--child-main (form-file out-file)
  "Evaluate the form in FORM-FILE, print its value to OUT-FILE, and end."
  ;; Advice on a primitive applies to the unit's calls (they go through
  ;; `funcall') without native trampolines, which would be compiled into
  ;; the user's cache and can recurse without end for `list' and the like.
  ;; The variable has its native- prefix from Emacs 29 on.
  (set (if (boundp 'native-comp-enable-subr-trampolines)
           'native-comp-enable-subr-trampolines
         'comp-enable-subr-trampolines)
       nil)
  (advice-add 'eval-after-load :before #'vok-test--record-hand-over)
  (let* ((form (with-temp-buffer
                 (let ((coding-system-for-read 'utf-8-emacs-unix))
                   (insert-file-contents form-file))
                 (car (read-from-string (buffer-string)))))
         (value (condition-case err
                    (vok-test--catch-throws (lambda () (eval form t)))
                  (error (list 'vok-test-error err)))))
    (let ((coding-system-for-write 'utf-8-emacs-unix)
          (print-length nil) (print-level nil) (print-circle t)
          (print-escape-nonascii t) (print-escape-multibyte t))
      (write-region (prin1-to-string value) nil out-file nil 'silent))
    (kill-emacs 0)))

(defvar vok-test-throw-tags '(vok-test-tag)
  "Tags that a child catches and reports as (vok-test-throw TAG VALUE).")

(defun vok-test--catch-throws (thunk)
  "Call THUNK; a throw to one of `vok-test-throw-tags' comes back as a value."
  (let ((done (make-symbol "done")))
    (cl-labels ((within (tags)
                  (if (null tags)
                      (funcall thunk)
                    (let* ((result nil)
                           (caught (catch (car tags)
                                     (setq result (within (cdr tags)))
                                     done)))
                      (if (eq caught done) result
                        (list 'vok-test-throw (car tags) caught))))))
      (within vok-test-throw-tags))))

(defun vok-test-load (&optional module)
  "Load MODULE (the later revision by default) as the host's `load' does."
  (load (or module vok-test-module) nil t t))

(defun vok-test-late-load (&optional module)
  "Load MODULE through the unit's late entry."
  (dlet ((vok-late-load t))
    (vok-test-load module)))

(defun vok-test-setenv (env)
  "Set the host's environment from ENV, an alist (NAME . VALUE-or-nil)."
  (dolist (cell env)
    (setenv (car cell) (cdr cell))))

(defun vok-test-child-environment ()
  "The environment that programs started by the host see, as an alist."
  (with-temp-buffer
    (set-buffer-multibyte nil)
    (let ((coding-system-for-read 'binary))
      (call-process "env" nil t nil "-0"))
    (mapcar (lambda (entry)
              (let ((i (string-search "=" entry)))
                (cons (substring entry 0 i) (substring entry (1+ i)))))
            (split-string (buffer-string) "\0" t))))

(defun vok-test-child-getenv (name)
  "NAME's value in programs started by the host, nil when unset."
  (cdr (assoc name (vok-test-child-environment))))

(defvar vok-test-handed nil
  "What was handed to `eval-after-load' in the child, oldest first:
a list of (FEATURE FORM).")

(defun vok-test--record-hand-over (feature form &rest _)
  "Record that FORM was handed to `eval-after-load' for FEATURE."
  (setq vok-test-handed (append vok-test-handed (list (list feature form)))))

(defun vok-test-after-load-bodies (feature)
  "The bodies handed to `eval-after-load' for FEATURE, oldest first.
The host keeps each one wrapped; these are the functions themselves."
  (mapcar #'cadr (cl-remove-if-not (lambda (h) (eq (car h) feature)) vok-test-handed)))

(defun vok-test-state ()
  "What the unit may touch, as a plist, for before-and-after comparisons.
Each variable that the record library lists, under its name as a
keyword (:void for one with no value), `default-directory', the
environment and how many bodies were handed over for each package."
  (append
   (mapcan (lambda (var)
             (list (intern (concat ":" (symbol-name var)))
                   (if (boundp var) (copy-sequence (symbol-value var)) :void)))
           profile-startup-facts-variables)
   (list :default-directory default-directory
         ;; Less the sanitizers' settings, which name a file per child.
         :environment (sort (seq-remove (lambda (e) (string-match-p "\\`[A-Z]*SAN_OPTIONS=" e))
                                        process-environment)
                            #'string<))
   (mapcan (lambda (package)
             (list (intern (concat ":" (symbol-name (car package))))
                   (length (vok-test-after-load-bodies (car package)))))
           profile-startup-facts-packages)))

(defvar vok-test-captured nil
  "Module functions seen by `vok-test-capture-module-functions'.")

(defun vok-test-capture-module-functions ()
  "Record, in order, each new module function that is passed to `mapcar'."
  (advice-add 'mapcar :before
              (lambda (f _seq)
                (when (and (module-function-p f) (not (memq f vok-test-captured)))
                  (setq vok-test-captured (append vok-test-captured (list f)))))))

(defun vok-test-count-calls (fn)
  "Count each call of FN from now on, in its property `vok-test-calls'."
  (put fn 'vok-test-calls 0)
  (advice-add fn :before (lambda (&rest _) (cl-incf (get fn 'vok-test-calls)))
              '((name . vok-test-count))))

(defun vok-test-fail-when (fn predicate exit)
  "Make FN fail with EXIT whenever PREDICATE is true of its arguments.
EXIT is (signal SYMBOL DATA) or (throw TAG VALUE)."
  (advice-add fn :before
              (lambda (&rest args)
                (when (apply predicate args)
                  (apply (car exit) (cdr exit))))
              '((name . vok-test-fail))))

(defun vok-test-unfail (fn)
  "Let FN succeed again after `vok-test-fail-when'."
  (advice-remove fn 'vok-test-fail))

(defun vok-test-new-front (old)
  "The entries that stand in front of OLD, an earlier `load-path', now."
  (seq-take load-path (- (length load-path) (length old))))

(provide 'vok-test)
;;; vok-test.el ends here
