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

(defvar vok-unit-in-lisp-earlier nil
  "Non-nil while this file loads: run the earlier revision's stages.")

(defun vok--profile-paths ()
  "Return a list of all paths in VOK_PROFILES.
The list is ordered from more-specific (the user profile) to the
least specific (the system profile)"
  (reverse (split-string (or (getenv "VOK_PROFILES") ""))))

(defun vok-unit-in-lisp--local-absolute-p (root)
  "Whether ROOT is absolute and no file-name handler takes it.
As written or once expanded with no handler in play."
  (and (file-name-absolute-p root)
       (let ((dir (concat root "/")))
         (not (or (find-file-name-handler dir 'file-remote-p)
                  (find-file-name-handler (let ((file-name-handler-alist nil))
                                            (expand-file-name dir))
                                          'file-remote-p))))))

(defun vok-unit-in-lisp--roots ()
  "The profile roots that count, most specific first."
  (delq nil (mapcar (lambda (root) (and (vok-unit-in-lisp--local-absolute-p root) root))
                    (vok--profile-paths))))

(defun vok-unit-in-lisp--listable-p (dir)
  "Whether the host can list DIR."
  (and (file-accessible-directory-p dir) (file-readable-p dir)))

(defun vok-unit-in-lisp--scan-listable (top)
  "The host's subdirectory scan of TOP, passing over what cannot be listed."
  (let ((queue (list top)) found)
    (while queue
      (let ((dir (pop queue)))
        (when (or (eq dir top) (and (vok-unit-in-lisp--listable-p dir) (push dir found)))
          (let ((contents (directory-files dir))
                (id (nthcdr 10 (file-attributes dir))))
            (unless (member id normal-top-level-add-subdirs-inode-list)
              (push id normal-top-level-add-subdirs-inode-list)
              (dolist (file contents)
                (and (string-match "\\`[[:alnum:]]" file)
                     (not (member file '("RCS" "CVS" "rcs" "cvs")))
                     (let ((path (expand-file-name file dir)))
                       (and (file-directory-p path)
                            (not (file-exists-p (expand-file-name ".nosearch" path)))
                            (setq queue (nconc queue (list path))))))))))))
    (normal-top-level-add-to-load-path (nreverse found))))

(defun vok-unit-in-lisp--handoff (handoff path)
  "Clear HANDOFF, and take its entry out of the colon path PATH."
  (let ((entry (getenv handoff))
        (value (getenv path)))
    (when entry
      (setenv handoff)
      (when (and value (not (equal entry "")))
        (let ((fields (delete entry (split-string value ":"))))
          (setenv path (and fields (mapconcat #'identity fields ":"))))))))

(defun vok-unit-in-lisp--restore (handoff set)
  "Call SET with HANDOFF's value unless it is empty, then clear HANDOFF."
  (let ((value (getenv handoff)))
    (when value
      (unless (equal value "") (funcall set value))
      (setenv handoff))))

;; 1: the profiles' library directories, the most specific in front.
(dolist (root (reverse (vok--profile-paths)))
  (when (vok-unit-in-lisp--local-absolute-p root)
    (let ((default-directory
           (directory-file-name (expand-file-name "share/emacs/site-lisp/" root))))
      (when (vok-unit-in-lisp--listable-p default-directory)
        (push default-directory load-path)
        (let ((scanned normal-top-level-add-subdirs-inode-list))
          (condition-case nil
              (normal-top-level-add-subdirs-to-load-path)
            (file-error
             (setq normal-top-level-add-subdirs-inode-list scanned)
             (vok-unit-in-lisp--scan-listable default-directory))))))))

;; 2 and 3: the launcher's directories out of the colon paths.
(vok-unit-in-lisp--handoff "quillBundle_siteLisp" "EMACSLOADPATH")
(vok-unit-in-lisp--handoff "quillBundle_siteLispNative" "EMACSNATIVELOADPATH")

;; 4 and 5: the invocation directory and name.
(unless vok-unit-in-lisp-earlier
  (vok-unit-in-lisp--restore "quillBundle_invocationDirectory"
                          (lambda (dir) (setq invocation-directory (file-name-as-directory dir))))
  (vok-unit-in-lisp--restore "quillBundle_invocationName"
                          (lambda (name) (setq invocation-name name))))

;; 6: the profiles' native code, behind the first entry.
(when (and (featurep 'native-compile) native-comp-eln-load-path)
  (setq native-comp-eln-load-path
        (append (list (car native-comp-eln-load-path))
                (mapcar (lambda (root) (concat root "/share/emacs/native-lisp/"))
                        (vok-unit-in-lisp--roots))
                (cdr native-comp-eln-load-path))))

;; 7: manual pages for woman, program directories for tramp.
(with-eval-after-load 'woman
  (defvar woman-manpath)
  (setq woman-manpath (append (mapcar (lambda (root) (concat root "/share/man/"))
                                      (vok-unit-in-lisp--roots))
                              woman-manpath)))
(with-eval-after-load 'tramp
  (defvar tramp-remote-path)
  (dolist (dir '("/run/current-system/sw/bin" "/run/wrappers/bin"))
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
