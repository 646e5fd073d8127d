;;; lisp-form.el --- The unit's start-up, written in Emacs Lisp  -*- lexical-binding: t -*-

;;; Commentary:

;; What a user would write in a site-start.el to fit the editor to its
;; package profiles without the unit: the same stages, from the README's
;; description of them.  `make bench' byte-compiles and native-compiles
;; it and loads it against the unit, as the choice a user has instead.

;;; Code:

(defun vok--profile-paths ()
  "Return a list of all paths in VOK_PROFILES.
The list is ordered from more-specific (the user profile) to the
least specific (the system profile)"
  (reverse (split-string (or (getenv "VOK_PROFILES") ""))))

(defun vok-lisp-form--handoff (handoff path)
  "Clear HANDOFF, and take its entry out of the colon path PATH."
  (let ((entry (getenv handoff))
        (value (getenv path)))
    (when entry
      (setenv handoff)
      (when (and value (not (equal entry "")))
        (let ((fields (delete entry (split-string value ":"))))
          (setenv path (and fields (mapconcat #'identity fields ":"))))))))

;; 1: the profiles' library directories, the most specific in front.
(dolist (root (reverse (vok--profile-paths)))
  (unless (file-remote-p root)
    (let ((default-directory
           (directory-file-name (expand-file-name "share/emacs/site-lisp/" root))))
      (when (and (not (file-remote-p default-directory))
                 (file-accessible-directory-p default-directory)
                 (file-readable-p default-directory))
        (push default-directory load-path)
        (normal-top-level-add-subdirs-to-load-path)))))

;; 2 and 3: the launcher's directories out of the colon paths.
(vok-lisp-form--handoff "quillBundle_siteLisp" "EMACSLOADPATH")
(vok-lisp-form--handoff "quillBundle_siteLispNative" "EMACSNATIVELOADPATH")

;; 4 and 5: the invocation directory and name.
(let ((dir (getenv "quillBundle_invocationDirectory")))
  (when dir
    (setq invocation-directory (file-name-as-directory dir))
    (setenv "quillBundle_invocationDirectory")))
(let ((name (getenv "quillBundle_invocationName")))
  (when name
    (setq invocation-name name)
    (setenv "quillBundle_invocationName")))

;; 6: the profiles' native code, behind the first entry.
(when (and (featurep 'native-compile) native-comp-eln-load-path)
  (setq native-comp-eln-load-path
        (append (list (car native-comp-eln-load-path))
                (mapcar (lambda (root) (concat root "/share/emacs/native-lisp/"))
                        (vok--profile-paths))
                (cdr native-comp-eln-load-path))))

;; 7: manual pages for woman, program directories for tramp.
(with-eval-after-load 'woman
  (defvar woman-manpath)
  (setq woman-manpath (append (mapcar (lambda (root) (concat root "/share/man/"))
                                      (vok--profile-paths))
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

;;; lisp-form.el ends here
