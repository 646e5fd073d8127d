;;; unit-in-lisp.el --- The unit's start-up, written in Emacs Lisp  -*- lexical-binding: t -*-

;; Copyright (C) 2026 The profile-startup developers
;;
;; This file is part of profile-startup, free software under the GNU
;; General Public License, version 3 or later; see COPYING.

;;; Commentary:

;; What a user would write in a site-start.el to fit the editor to its
;; package profiles without the unit: the same stages, from the README's
;; description of them, the sound cases included.  `make bench'
;; byte-compiles and native-compiles it and loads it against the unit, as
;; the choice a user has instead.  Loaded with `vok-unit-in-lisp-earlier'
;; bound non-nil, it is the earlier revision, without stages 4 and 5.

;;; Code:

;; What the unit touches, and which directories count, as the unit's
;; site-start carries them.
(require 'profile-startup-facts)
(eval-when-compile (require 'cl-lib))

(defvar vok-unit-in-lisp-earlier nil
  "Non-nil while this file loads: run the earlier revision's stages.")

(defun vok--profile-paths ()
  "Return a list of all paths in VOK_PROFILES.
The list is ordered from more-specific (the user profile) to the
least specific (the system profile)"
  (profile-startup-facts-profiles))

(defun vok-unit-in-lisp--in (root part)
  "The directory of ROOT that holds PART of a profile, by the facts' layout."
  (concat root "/" (alist-get part profile-startup-facts-layout)))

(defun vok-unit-in-lisp--roots (part)
  "The profile roots, as read, whose directory for PART counts.
Most specific first."
  (delq nil (mapcar (lambda (root)
                      (and (profile-startup-facts-root-directory-p root part)
                           (profile-startup-facts-root-reading root)))
                    (vok--profile-paths))))

(defun vok-unit-in-lisp--listable-p (dir)
  "Whether the host can list DIR."
  (and (file-directory-p dir) (file-readable-p dir)))

(defun vok-unit-in-lisp--identities-above (dir)
  "The (INODE DEVICE) of each directory that holds DIR, up to the root.
Of the directory itself, through a link, as a trailing slash makes the
system look."
  (let (ids)
    (while (let ((up (file-name-directory (directory-file-name dir))))
             (and up (not (equal up dir))
                  (let ((id (nthcdr 10 (file-attributes (concat up "/")))))
                    (when id (push id ids))
                    (setq dir up)))))
    ids))

(defun vok-unit-in-lisp--walk-listable (top)
  "The host's own scan of TOP, passing over what it cannot list.
`directory-files' answers nothing for a directory below TOP whose
listing fails, or that holds TOP; the scan then adds nothing below it,
and the directory itself, and its mark in the host's record of scanned
directories, are taken back."
  (let ((list-files (symbol-function 'directory-files))
        (above (vok-unit-in-lisp--identities-above top))
        (marks normal-top-level-add-subdirs-inode-list)
        (old load-path)
        refused)
    (cl-letf (((symbol-function 'directory-files)
               (lambda (dir &rest args)
                 (let ((id (nthcdr 10 (file-attributes dir))))
                   (or (and (or (equal dir top)
                                (not (member (nthcdr 10 (file-attributes (concat dir "/")))
                                             above)))
                            ;; A listing holds "." and "..": never nil.
                            (condition-case nil (apply list-files dir args) (file-error nil)))
                       (progn (push (cons dir id) refused) nil))))))
      (normal-top-level-add-subdirs-to-load-path))
    (when refused
      (let ((added (butlast (cdr load-path) (length old)))
            (new-marks (butlast normal-top-level-add-subdirs-inode-list (length marks))))
        (setq load-path (cons (car load-path)
                              (append (cl-loop for d in added unless (assoc d refused) collect d)
                                      old))
              normal-top-level-add-subdirs-inode-list
              (append (cl-loop for id in new-marks unless (rassoc id refused) collect id)
                      marks))))))

(defun vok-unit-in-lisp--keep-local-entries (old)
  "Take back what the scan put in front of OLD that does not count.
With every entry below it; the first entry of `load-path' stays."
  (unless (eq load-path old)
    (let ((tail (cdr load-path)) added)
      (while (and tail (not (eq tail old)))
        (push (car tail) added)
        (setq tail (cdr tail)))
      (when (eq tail old)
        (let (kept gone)
          (dolist (entry (nreverse added))
            (let ((dir (concat entry "/")))
              (if (or (cl-loop for above in gone thereis (string-prefix-p above dir))
                      (not (profile-startup-facts-local-directory-p dir)))
                  (push dir gone)
                (push entry kept))))
          (when gone
            (setq load-path (cons (car load-path) (append (nreverse kept) old)))))))))

(defun vok-unit-in-lisp--name (role)
  "The name of the environment variable of ROLE."
  (alist-get role profile-startup-facts-environment))

(defun vok-unit-in-lisp--handoff (handoff path)
  "Clear HANDOFF, and take its entry out of the colon path PATH.
Both are roles of `profile-startup-facts-environment'."
  (setq handoff (vok-unit-in-lisp--name handoff)
        path (vok-unit-in-lisp--name path))
  (let ((entry (getenv handoff))
        (value (getenv path)))
    (when entry
      (setenv handoff)
      (when (and value (not (equal entry "")))
        (let ((fields (delete entry (split-string value ":"))))
          (setenv path (and fields (mapconcat #'identity fields ":"))))))))

(defun vok-unit-in-lisp--restore (handoff accept set)
  "If HANDOFF is set, call SET with what ACCEPT makes of its value, if
anything, then clear HANDOFF.  HANDOFF is a role of
`profile-startup-facts-environment'."
  (setq handoff (vok-unit-in-lisp--name handoff))
  (let ((value (getenv handoff)))
    (when value
      (let ((accepted (funcall accept value)))
        (when accepted (funcall set accepted)))
      (setenv handoff))))

;; 1: the profiles' library directories, the most specific in front, each
;; tree scanned as the local tree it is; what the scan added then counts
;; only if it passes the rule.  `load-path' and the record of scanned
;; directories are assigned once, at the end.
(let ((result
       (let ((load-path load-path)
             (normal-top-level-add-subdirs-inode-list normal-top-level-add-subdirs-inode-list))
         (dolist (root (reverse (vok--profile-paths)))
           (let ((dir (profile-startup-facts-library-directory root))
                 (old load-path))
             (when (and dir (vok-unit-in-lisp--listable-p dir))
               (let ((default-directory dir)
                     (file-name-handler-alist nil))
                 (push default-directory load-path)
                 (let ((scanned normal-top-level-add-subdirs-inode-list))
                   (condition-case nil
                       (normal-top-level-add-subdirs-to-load-path)
                     (file-error
                      (setq normal-top-level-add-subdirs-inode-list scanned)
                      (vok-unit-in-lisp--walk-listable default-directory)))))
               (vok-unit-in-lisp--keep-local-entries old))))
         (cons load-path normal-top-level-add-subdirs-inode-list))))
  (setq load-path (car result)
        normal-top-level-add-subdirs-inode-list (cdr result)))

;; 2 and 3: the launcher's directories out of the colon paths.
(vok-unit-in-lisp--handoff 'handoff-load-path 'load-path)
(vok-unit-in-lisp--handoff 'handoff-native-load-path 'native-load-path)

;; 4 and 5: the invocation directory, if it is absolute and local, and the
;; invocation name, if it names a program in it.
(unless vok-unit-in-lisp-earlier
  (vok-unit-in-lisp--restore
   'handoff-invocation-directory
   (lambda (value)
     (let ((dir (let ((file-name-handler-alist nil)) (file-name-as-directory value))))
       (and (profile-startup-facts-local-directory-p dir) dir)))
   (lambda (dir) (setq invocation-directory dir)))
  (vok-unit-in-lisp--restore
   'handoff-invocation-name
   (lambda (name) (and (profile-startup-facts-program-name-p name) name))
   (lambda (name) (setq invocation-name name))))

;; 6: the profiles' native code, behind the first entry.
(when (and (featurep 'native-compile) native-comp-eln-load-path)
  (let* ((head (list (car native-comp-eln-load-path)))
         (added (mapcar (lambda (root) (vok-unit-in-lisp--in root 'native-code))
                        (vok-unit-in-lisp--roots 'native-code))))
    (setq native-comp-eln-load-path (append head added (cdr native-comp-eln-load-path)))))

;; 7: manual pages for woman, program directories for tramp.
(with-eval-after-load 'woman
  (defvar woman-manpath)
  (setq woman-manpath (append (mapcar (lambda (root) (vok-unit-in-lisp--in root 'manual))
                                      (vok-unit-in-lisp--roots 'manual))
                              woman-manpath)))
(with-eval-after-load 'tramp
  (defvar tramp-remote-path)
  (dolist (dir profile-startup-facts-remote-path)
    (unless (member dir tramp-remote-path)
      (push dir tramp-remote-path))))

;; 8: the host's C sources, beside this file's directory.
(defvar find-function-C-source-directory)
(when load-file-name
  (setq find-function-C-source-directory
        (concat (file-name-directory (directory-file-name (file-name-directory load-file-name)))
                (file-name-as-directory emacs-version)
                (file-name-as-directory "src"))))

;;; unit-in-lisp.el ends here
