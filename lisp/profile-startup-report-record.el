;;; profile-startup-report-record.el --- What the start did, kept for the report  -*- lexical-binding: t -*-

;; Copyright (C) 2026 The profile-startup developers

;; This file is part of profile-startup.

;; profile-startup is free software: you can redistribute it and/or
;; modify it under the terms of the GNU General Public License as
;; published by the Free Software Foundation, either version 3 of the
;; License, or (at your option) any later version.

;; profile-startup is distributed in the hope that it will be useful,
;; but WITHOUT ANY WARRANTY; without even the implied warranty of
;; MERCHANTABILITY or FITNESS FOR A PARTICULAR PURPOSE.  See the GNU
;; General Public License for more details.

;; You should have received a copy of the GNU General Public License
;; along with profile-startup.  If not, see <https://www.gnu.org/licenses/>.

;;; Commentary:

;; What the unit touches, in one place for the report and the tests: the
;; environment variables, the variables it assigns, the packages whose
;; variables it extends, the layout of a profile, how it reads
;; VOK_PROFILES, and which directories it counts.
;;
;; And the record of one load of the unit, from which the report tells
;; what the unit did apart from what came after it: the state just before
;; the load and just after it, how long it took, the error that ended it,
;; and the value of each package variable that the unit extends just
;; after the unit's setting ran, once the package loads.  The installed
;; site-start keeps it for the load that starts the editor, and the
;; report's --module for the load it makes.
;;
;; It is installed beside site-start, and its code is also carried inside
;; site-start itself, which the build makes from this file: a start loads
;; no more files for it, and the report finds this feature provided.  It
;; runs at every start, so it only copies what the unit may change.

;;; Code:

(defvar profile-startup-report-record nil
  "What the unit's load did, as `profile-startup-report-record-load' kept it.
A plist: :unit, the file loaded; :site-start, the site-start that
loaded it, if one did; :before and :after, the state just before and
just after the load, as `profile-startup-report-record-state' gives it;
:seconds, how long the load took, garbage collection included; :gcs and
:gc-seconds, the garbage collections that fell inside it and how long
they took; :error, the error or quit that ended it, if one did;
:packages, an alist (VARIABLE . VALUE) of each package variable just
after the unit's setting of it ran; :kept, the site-start that an install
kept, which site-start loaded after the unit, and :kept-error, what
ended its load; :set-up, what setting up the packages of the profiles
did: a list of (NAME FILE ERROR) in the order it loaded them, FILE the
autoloads file that it loaded or nil where it loaded none, and
:set-up-quit, non-nil when a quit ended it.")

(defvar profile-startup-set-up-packages t
  "Non-nil: once the unit has loaded, set up the packages of the profiles.
The editor's site-start then loads the autoloads file of each package
directory that the unit put on `load-path' (the copy that wins by its
order), so that the packages' commands and modes are there at once.  Set
it to nil in early-init.el to leave them alone.")

;;; What the unit touches

(defconst profile-startup-report-record-environment
  '("VOK_PROFILES" "EMACSLOADPATH" "EMACSNATIVELOADPATH"
    "quillBundle_siteLisp" "quillBundle_siteLispNative"
    "quillBundle_invocationDirectory" "quillBundle_invocationName")
  "The environment variables that the unit reads, rewrites or clears.")

(defconst profile-startup-report-record-variables
  '(load-path native-comp-eln-load-path invocation-directory invocation-name
              find-function-C-source-directory)
  "The variables that the unit assigns while it loads.")

(defconst profile-startup-report-record-packages
  '((woman . woman-manpath) (tramp . tramp-remote-path))
  "The packages whose variables the unit extends once they load.")

(defconst profile-startup-report-record-layout
  '((library . "share/emacs/site-lisp/") (native-code . "share/emacs/native-lisp/")
    (manual . "share/man/"))
  "Where a profile keeps what the unit looks for, relative to its root.")

(defun profile-startup-report-record-profiles (&optional environment)
  "The profile roots, most specific first, as the unit reads VOK_PROFILES.
From the list ENVIRONMENT, as `process-environment' holds it, or from
the environment as it is now: split at whitespace, then reversed."
  (let ((value (getenv-internal "VOK_PROFILES" environment)))
    (reverse (split-string (if (stringp value) value "")))))

(defun profile-startup-report-record-standard-value (variable)
  "VARIABLE's standard value, as its package defines it; nil if it has none."
  (ignore-errors (eval (car (get variable 'standard-value)) t)))

;;; Which directories count

;; The unit's rule for every directory that it puts on a list of the
;; host's or in `invocation-directory' (startup/local_directory.cpp in the
;; unit's sources says where each part comes from): DIR, in directory
;; form, holds no control character, begins with a slash, and
;; `expand-file-name' and `substitute-in-file-name' leave it as it is; it
;; lies under no tree whose meaning depends on the process that looks; and
;; no file-name handler takes it, the archive handler that the host
;; registers only after site-start included.  Nothing here runs a handler.
;; The report uses it for every name that comes from the environment; the
;; tests hold it, and the unit's, to the host's own verdicts.

(defconst profile-startup-report-record--control "[\0-\37\177\u0080-\u009f]"
  "A control character: C0, DEL or C1.")

(defconst profile-startup-report-record-process-relative
  '("/proc/" "/dev/fd/" "/dev/stdin/" "/dev/stdout/" "/dev/stderr/")
  "Trees whose names mean what the process that looks at them makes of them.")

(defvar profile-startup-report-record--archive-names nil
  "The names that the host's archive handler takes, once made.")

(defun profile-startup-report-record--archive-names ()
  "A pattern of the names that the host's archive handler takes, or nil.
As tramp-archive.el's `tramp-archive-autoload-file-name-regexp' makes
it from the host's lists of suffixes, with any number of compression
suffixes; without `regexp-opt', which takes 1.2 ms on Emacs 28.  It is
matched case-sensitively, as the host matches file-name handlers."
  (and (boundp 'tramp-archive-suffixes) (boundp 'tramp-archive-compression-suffixes)
       (or profile-startup-report-record--archive-names
           (setq profile-startup-report-record--archive-names
                 (concat "\\.\\(?:" (mapconcat #'regexp-quote tramp-archive-suffixes "\\|")
                         "\\)\\(?:\\.\\(?:"
                         (mapconcat #'regexp-quote tramp-archive-compression-suffixes "\\|")
                         "\\)\\)*/")))))

(defun profile-startup-report-record-local-directory-p (dir)
  "Whether DIR, a directory name ending in a slash, names a local directory.
As the host takes it later in the start: no control character, a slash
first, left as it is by `expand-file-name' and `substitute-in-file-name',
under no process-relative tree, and taken by no file-name handler.  Runs
no handler."
  (and (not (string-match-p profile-startup-report-record--control dir))
       (string-prefix-p "/" dir)
       (let ((file-name-handler-alist nil))
         (and (equal (expand-file-name dir) dir)
              (equal (substitute-in-file-name dir) dir)))
       (let ((under nil))
         (dolist (tree profile-startup-report-record-process-relative (not under))
           (when (string-prefix-p tree dir) (setq under t))))
       (not (find-file-name-handler dir 'file-remote-p))
       (let ((archives (profile-startup-report-record--archive-names))
             (case-fold-search nil))
         (not (and archives (string-match-p archives dir))))))

(defun profile-startup-report-record-root-directory-p (root part)
  "Whether the directory of the profile ROOT that holds PART counts.
PART is a key of `profile-startup-report-record-layout'; the directory is
ROOT, a slash and PART's place, by plain concatenation, as the unit
builds it."
  (profile-startup-report-record-local-directory-p
   (concat root "/" (alist-get part profile-startup-report-record-layout))))

(defun profile-startup-report-record-library-directory (root)
  "The library directory of the profile ROOT, if it counts; nil otherwise.
In file form, as the unit puts it on `load-path': absolute, from
`expand-file-name' with the handlers out of play."
  (let ((dir (let ((file-name-handler-alist nil))
               (and (file-name-absolute-p root)
                    (directory-file-name
                     (expand-file-name (alist-get 'library profile-startup-report-record-layout)
                                       root))))))
    (and dir (profile-startup-report-record-local-directory-p (concat dir "/")) dir)))

;;; The state

(defun profile-startup-report-record-state ()
  "The state that the unit may change, as an alist.
\(process-environment . COPY) first, then (VARIABLE . VALUE) for each
of `profile-startup-report-record-variables', :void for one that has no value.
Lists are kept as they are: the unit puts its entries in front of them
and changes none in place; `setenv' changes the environment's list in
place, so that is copied."
  (cons (cons 'process-environment (copy-sequence process-environment))
        (mapcar (lambda (var) (cons var (if (boundp var) (symbol-value var) :void)))
                profile-startup-report-record-variables)))

(defun profile-startup-report-record--load (file)
  "Load FILE, an absolute name with its suffix, as `load' does.
A module through `module-load', with what `load' makes of a load around
it: `load-file-name' and `load-true-file-name' name FILE while it loads,
its definitions go into `load-history' under FILE (so that
`symbol-file' names it), and what waits for FILE to load then runs.
What `load' adds to that, looking for the file and opening it once more
before `module-load' opens it, costs an editor's start more than a
quarter of the unit's load."
  (if (not (and module-file-suffix (string-suffix-p module-file-suffix file)))
      (load file nil t t)
    (let ((load-file-name file)
          (load-true-file-name file)
          (load-in-progress t)
          (current-load-list (list file)))
      (module-load file)
      (setq load-history (cons (nreverse current-load-list)
                               (assoc-delete-all file load-history))))
    (do-after-load-evaluation file)))

(defun profile-startup-report-record-load (file &optional site-start)
  "Load the unit from FILE and keep in `profile-startup-report-record' what it did.
SITE-START is the site-start that loads it, if one does.  An error or
a quit that ends the load is kept and returned, not signalled."
  (let* ((before (profile-startup-report-record-state))
         (gcs gcs-done)
         (gc-seconds gc-elapsed)
         (start (float-time))
         ;; A quit, C-g during a slow start, ends the load and not the start.
         (failure (condition-case-unless-debug err
                      (progn (profile-startup-report-record--load file) nil)
                    (error err)
                    (quit err)))
         (seconds (- (float-time) start)))
    (setq profile-startup-report-record
          (list :unit file :site-start site-start :before before
                :after (profile-startup-report-record-state) :seconds seconds
                :gcs (- gcs-done gcs) :gc-seconds (- gc-elapsed gc-seconds)
                :error failure :packages nil))
    ;; After the unit's setting, which it handed over during the load.
    (dolist (package profile-startup-report-record-packages)
      (eval-after-load (car package)
        (lambda ()
          (plist-put profile-startup-report-record :packages
                     (cons (cons (cdr package) (symbol-value (cdr package)))
                           (plist-get profile-startup-report-record :packages))))))
    failure))

;;; After the unit

(defun profile-startup-report-record--first (predicate list)
  "The first element of LIST for which PREDICATE holds, or nil.
As `seq-find', which Emacs 28 would load for it at every start."
  (let ((found nil))
    (while (and list (not found))
      (when (funcall predicate (car list)) (setq found (car list)))
      (setq list (cdr list)))
    found))

(defun profile-startup-report-record--guarded (thunk)
  "Call THUNK; return the error or quit that ended it, nil if none did."
  (condition-case-unless-debug err
      (progn (funcall thunk) nil)
    (error err)
    (quit err)))

(defun profile-startup-report-record-load-kept (dir)
  "Load the site-start that an install kept in DIR, if there is one.
As the editor loaded it before the install replaced it: the compiled
file first, as `load' prefers it.  Its error or quit is shown as a
message and kept in `profile-startup-report-record', not signalled."
  (let ((kept (profile-startup-report-record--first #'file-exists-p
                        (mapcar (lambda (file) (expand-file-name file dir))
                                (if load-prefer-newer
                                    '("site-start.el.before-profile-startup"
                                      "site-start.elc.before-profile-startup")
                                  '("site-start.elc.before-profile-startup"
                                    "site-start.el.before-profile-startup"))))))
    (when kept
      (let ((failure (profile-startup-report-record--guarded
                      (lambda () (load kept nil t t)))))
        (setq profile-startup-report-record
              (plist-put (plist-put profile-startup-report-record :kept kept)
                         :kept-error failure))
        (when failure
          (message "Error loading %s: %s" kept (error-message-string failure)))))))

(defconst profile-startup-report-record--autoloads
  "\\`\\(.*-autoloads\\)\\.elc?\\(?:\\.gz\\)?\\'"
  "The name of a package's autoloads file, and its library name.")

(defun profile-startup-report-record-set-up-packages ()
  "Set up each package of the profiles that the unit put on `load-path'.
For each library NAME-autoloads in a directory that the unit put there,
once per name, the copy that wins by the order of `load-path' is
loaded, unless it lies in a directory that the unit did not put there;
most specific profile first.  Each file's error is shown as a message,
as the host's package system words it, and kept in
`profile-startup-report-record'; a quit ends the setting up, not the
start.  Nothing is done when `profile-startup-set-up-packages' is nil."
  (when profile-startup-set-up-packages
    (let* ((record profile-startup-report-record)
           (before (cdr (assq 'load-path (plist-get record :before))))
           (after (cdr (assq 'load-path (plist-get record :after))))
           (units (let (dirs)
                    (while (and after (not (eq after before)))
                      (push (car after) dirs)
                      (setq after (cdr after)))
                    (nreverse dirs)))
           ;; What stands before the unit's entries now, which could win.
           (front (let (dirs (tail load-path))
                    (while (and tail (not (member (car tail) units)))
                      (push (car tail) dirs)
                      (setq tail (cdr tail)))
                    (nreverse dirs)))
           (suffixes (get-load-suffixes))
           (done (make-hash-table :test #'equal))
           (set-up nil))
      (setq profile-startup-report-record
            (plist-put
             record :set-up-quit
             (condition-case err
                 (progn
                   ;; The unit's directories in the order of `load-path':
                   ;; the first that holds a name holds the copy that wins,
                   ;; unless one in front of them all does.
                   (dolist (dir units)
                     (dolist (file (and (file-directory-p dir)
                                        (directory-files
                                         dir nil profile-startup-report-record--autoloads t)))
                       (let ((name (progn (string-match profile-startup-report-record--autoloads
                                                        file)
                                          (match-string 1 file))))
                         (unless (gethash name done)
                           (puthash name t done)
                           (let* ((load-it (and (not (and front (locate-file name front suffixes)))
                                                (expand-file-name name dir)))
                                  (failure (and load-it
                                                (profile-startup-report-record--guarded
                                                 (lambda () (load load-it nil t))))))
                             (push (list name load-it failure) set-up)
                             (when (eq (car-safe failure) 'quit) (signal 'quit nil))
                             (when failure
                               (message "Error loading autoloads: %s"
                                        (error-message-string failure))))))))
                   nil)
               (quit err))))
      (plist-put profile-startup-report-record :set-up (reverse set-up)))))

(provide 'profile-startup-report-record)
;;; profile-startup-report-record.el ends here
