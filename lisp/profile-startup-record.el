;;; profile-startup-record.el --- What the unit's load did, and what came right after it  -*- lexical-binding: t -*-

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

;; The record of one load of the unit, from which the report tells what
;; the unit did apart from what came after it: the state just before the
;; load and just after it, how long it took, the error that ended it, and
;; the value of each package variable that the unit extends just after
;; the unit's setting ran, once the package loads.  The installed
;; site-start keeps it for the load that starts the editor, and the
;; report's --module for the load it makes.
;;
;; And what the site-start does after the unit, kept in the same record:
;; it loads the site-start that an install kept, and sets up the packages
;; of the profiles.
;;
;; It is installed beside site-start, and carried whole inside
;; site-start itself, with the facts it reads: a start loads no more files
;; for it, and the report finds this feature provided.  It runs at every
;; start, so it only copies what the unit may change.

;;; Code:

(require 'profile-startup-facts)

(defvar profile-startup-record nil
  "What the unit's load did, as `profile-startup-record-load' kept it.
A plist: :unit, the file loaded; :site-start, the site-start that
loaded it, if one did; :before and :after, the state just before and
just after the load, as `profile-startup-record-state' gives it;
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

;;; The state

(defun profile-startup-record-standard-value (variable)
  "VARIABLE's standard value, as its package defines it; nil if it has none."
  (ignore-errors (eval (car (get variable 'standard-value)) t)))

(defun profile-startup-record-state ()
  "The state that the unit may change, as an alist.
\(process-environment . COPY) first, then (VARIABLE . VALUE) for each
of `profile-startup-facts-variables', :void for one that has no value.
Lists are kept as they are: the unit puts its entries in front of them
and changes none in place; `setenv' changes the environment's list in
place, so that is copied."
  (cons (cons 'process-environment (copy-sequence process-environment))
        (mapcar (lambda (var) (cons var (if (boundp var) (symbol-value var) :void)))
                profile-startup-facts-variables)))

(defun profile-startup-record--load (file)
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

(defun profile-startup-record-load (file &optional site-start)
  "Load the unit from FILE and keep in `profile-startup-record' what it did.
SITE-START is the site-start that loads it, if one does.  An error or
a quit that ends the load is kept and returned, not signalled."
  (let* ((before (profile-startup-record-state))
         (gcs gcs-done)
         (gc-seconds gc-elapsed)
         (start (float-time))
         ;; A quit, C-g during a slow start, ends the load and not the start.
         (failure (condition-case-unless-debug err
                      (progn (profile-startup-record--load file) nil)
                    (error err)
                    (quit err)))
         (seconds (- (float-time) start)))
    (setq profile-startup-record
          (list :unit file :site-start site-start :before before
                :after (profile-startup-record-state) :seconds seconds
                :gcs (- gcs-done gcs) :gc-seconds (- gc-elapsed gc-seconds)
                :error failure :packages nil))
    ;; After the unit's setting, which it handed over during the load.
    (dolist (package profile-startup-facts-packages)
      (eval-after-load (car package)
        (lambda ()
          (plist-put profile-startup-record :packages
                     (cons (cons (cdr package) (symbol-value (cdr package)))
                           (plist-get profile-startup-record :packages))))))
    failure))

;;; After the unit

(defun profile-startup-record--first (predicate list)
  "The first element of LIST for which PREDICATE holds, or nil.
As `seq-find', which Emacs 28 would load for it at every start."
  (let ((found nil))
    (while (and list (not found))
      (when (funcall predicate (car list)) (setq found (car list)))
      (setq list (cdr list)))
    found))

(defun profile-startup-record--guarded (thunk)
  "Call THUNK; return the error or quit that ended it, nil if none did."
  (condition-case-unless-debug err
      (progn (funcall thunk) nil)
    (error err)
    (quit err)))

(defun profile-startup-record-load-kept (dir suffix)
  "Load the site-start that an install kept in DIR, if there is one.
Kept under its name with SUFFIX added.  As the editor loaded it before
the install replaced it: the compiled file first, as `load' prefers it.
Its error or quit is shown as a message and kept in
`profile-startup-record', not signalled."
  (let ((kept (profile-startup-record--first
               #'file-exists-p
               (mapcar (lambda (file) (expand-file-name (concat file suffix) dir))
                       (if load-prefer-newer
                           '("site-start.el" "site-start.elc")
                         '("site-start.elc" "site-start.el"))))))
    (when kept
      (let ((failure (profile-startup-record--guarded
                      (lambda () (load kept nil t t)))))
        (setq profile-startup-record
              (plist-put (plist-put profile-startup-record :kept kept)
                         :kept-error failure))
        (when failure
          (message "Error loading %s: %s" kept (error-message-string failure)))))))

(defconst profile-startup-record--autoloads
  "\\`\\(.*-autoloads\\)\\.elc?\\(?:\\.gz\\)?\\'"
  "The name of a package's autoloads file, and its library name.")

(defun profile-startup-record-set-up-packages ()
  "Set up each package of the profiles that the unit put on `load-path'.
For each library NAME-autoloads in a directory that the unit put there,
once per name, the copy that wins by the order of `load-path' is
loaded, unless it lies in a directory that the unit did not put there;
most specific profile first.  Each file's error is shown as a message,
as the host's package system words it, and kept in
`profile-startup-record'; a quit ends the setting up, not the
start.  Nothing is done when `profile-startup-set-up-packages' is nil."
  (when profile-startup-set-up-packages
    (let* ((record profile-startup-record)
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
      (setq profile-startup-record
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
                                         dir nil profile-startup-record--autoloads t)))
                       (let ((name (progn (string-match profile-startup-record--autoloads
                                                        file)
                                          (match-string 1 file))))
                         (unless (gethash name done)
                           (puthash name t done)
                           (let* ((load-it (and (not (and front (locate-file name front suffixes)))
                                                (expand-file-name name dir)))
                                  (failure (and load-it
                                                (profile-startup-record--guarded
                                                 (lambda () (load load-it nil t))))))
                             (push (list name load-it failure) set-up)
                             (when (eq (car-safe failure) 'quit) (signal 'quit nil))
                             (when failure
                               (message "Error loading autoloads: %s"
                                        (error-message-string failure))))))))
                   nil)
               (quit err))))
      (plist-put profile-startup-record :set-up (reverse set-up)))))

(provide 'profile-startup-record)
;;; profile-startup-record.el ends here
