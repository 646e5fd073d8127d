;;; profile-startup-facts.el --- What the unit touches, and which directories count  -*- lexical-binding: t -*-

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

;; The one home of what the unit touches: the environment variables it
;; reads and clears, the variables it assigns, the packages whose
;; variables it extends, where a profile keeps what the unit looks for,
;; the program directories it puts on `tramp-remote-path', and the trees
;; whose names mean what the process that looks makes of them.
;;
;; The build writes them for the unit's C++ (facts.hpp, by
;; startup/write-facts.el): change a fact here, and the unit follows.  The
;; site-start carries this file, and the report and the unit in Lisp read
;; it.
;;
;; And the rule, in Lisp, for every directory that the unit puts on a
;; list: a copy of the unit's own (startup/local_directory.cpp), for the
;; report; the tests hold both to the host's own verdicts.  And the few
;; functions in Lisp that the unit calls by name for what the module
;; interface cannot do.

;;; Code:

;;; What the unit touches

(defconst profile-startup-facts-environment
  '((profiles . "VOK_PROFILES")
    (load-path . "EMACSLOADPATH")
    (native-load-path . "EMACSNATIVELOADPATH")
    (handoff-load-path . "quillBundle_siteLisp")
    (handoff-native-load-path . "quillBundle_siteLispNative")
    (handoff-invocation-directory . "quillBundle_invocationDirectory")
    (handoff-invocation-name . "quillBundle_invocationName"))
  "The environment variables that the unit reads, rewrites or clears, by role.
The profile roots; the colon paths of the host's library and native-code
directories; and what a launcher hands off: its entry of each of those
two colon paths, and the invocation directory and name it was started as.")

(defun profile-startup-facts-environment-names ()
  "The names of `profile-startup-facts-environment', in its order."
  (mapcar #'cdr profile-startup-facts-environment))

(defconst profile-startup-facts-variables
  '(load-path native-comp-eln-load-path invocation-directory invocation-name
              find-function-C-source-directory)
  "The variables that the unit assigns while it loads.")

(defconst profile-startup-facts-packages
  '((woman . woman-manpath) (tramp . tramp-remote-path))
  "The packages whose variables the unit extends once they load.")

(defconst profile-startup-facts-layout
  '((library . "share/emacs/site-lisp/") (native-code . "share/emacs/native-lisp/")
    (manual . "share/man/"))
  "Where a profile keeps what the unit looks for, relative to its root.")

(defconst profile-startup-facts-remote-path
  '("/run/current-system/sw/bin" "/run/wrappers/bin")
  "The program directories that go on `tramp-remote-path' once it loads.
Each in turn, unless it is there already, to the front.")

(defconst profile-startup-facts-process-relative
  '("/proc/" "/dev/fd/" "/dev/stdin/" "/dev/stdout/" "/dev/stderr/")
  "Trees whose names mean what the process that looks at them makes of them.")

(defun profile-startup-facts-profiles (&optional environment)
  "The profile roots, most specific first, as the unit reads VOK_PROFILES.
From the list ENVIRONMENT, as `process-environment' holds it, or from
the environment as it is now: split at whitespace, then reversed."
  (let ((value (getenv-internal (alist-get 'profiles profile-startup-facts-environment)
                                environment)))
    (reverse (split-string (if (stringp value) value "")))))

;;; Which directories count

;; The unit's rule for every directory that it puts on a list of the
;; host's or in `invocation-directory': DIR, in directory form, holds no
;; control character, begins with a slash, and `expand-file-name' and
;; `substitute-in-file-name' leave it as it is; it lies under no tree
;; whose meaning depends on the process that looks; and no file-name
;; handler takes it, the archive handler that the host registers only
;; after site-start included.  Nothing here runs a handler.

(defconst profile-startup-facts--control "[\0-\37\177\u0080-\u009f]"
  "A control character: C0, DEL or C1.")

(defvar profile-startup-facts--archive-names nil
  "The names that the host's archive handler takes, once made.")

(defun profile-startup-facts--archive-names ()
  "A pattern of the names that the host's archive handler takes, or nil.
As tramp-archive.el's `tramp-archive-autoload-file-name-regexp' makes
it from the host's lists of suffixes, with any number of compression
suffixes; without `regexp-opt', which takes 1.2 ms on Emacs 28.  It is
matched case-sensitively, as the host matches file-name handlers."
  (and (boundp 'tramp-archive-suffixes) (boundp 'tramp-archive-compression-suffixes)
       (or profile-startup-facts--archive-names
           (setq profile-startup-facts--archive-names
                 (concat "\\.\\(?:" (mapconcat #'regexp-quote tramp-archive-suffixes "\\|")
                         "\\)\\(?:\\.\\(?:"
                         (mapconcat #'regexp-quote tramp-archive-compression-suffixes "\\|")
                         "\\)\\)*/")))))

(defun profile-startup-facts-local-directory-p (dir)
  "Whether DIR, a directory name ending in a slash, names a local directory.
As the host takes it later in the start: no control character, a slash
first, left as it is by `expand-file-name' and `substitute-in-file-name',
under no process-relative tree, and taken by no file-name handler.  Runs
no handler."
  (and (not (string-match-p profile-startup-facts--control dir))
       (string-prefix-p "/" dir)
       (let ((file-name-handler-alist nil))
         (and (equal (expand-file-name dir) dir)
              (equal (substitute-in-file-name dir) dir)))
       (let ((under nil))
         (dolist (tree profile-startup-facts-process-relative (not under))
           (when (string-prefix-p tree dir) (setq under t))))
       (not (find-file-name-handler dir 'file-remote-p))
       (let ((archives (profile-startup-facts--archive-names))
             (case-fold-search nil))
         (not (and archives (string-match-p archives dir))))))

(defun profile-startup-facts-program-name-p (name)
  "Whether NAME, a string, names a program in a directory, as the unit takes it.
Not empty, not \".\" or \"..\", without a slash or a control character,
and not beginning with \"~\", which the host would take for a home."
  (and (string-match-p "\\`[^/~\0-\37\177\u0080-\u009f][^/\0-\37\177\u0080-\u009f]*\\'" name)
       (not (member name '("." "..")))))

(defun profile-startup-facts-root-reading (root)
  "ROOT, a profile root, as every stage of the unit reads it; nil if not absolute.
Expanded as the host expands it, with the handlers out of play, and its
trailing slashes dropped, so that \"/\" reads as \"\"."
  (let ((file-name-handler-alist nil))
    (and (file-name-absolute-p root)
         (let ((read (expand-file-name root)))
           (while (string-suffix-p "/" read) (setq read (substring read 0 -1)))
           read))))

(defun profile-startup-facts-root-directory-p (root part)
  "Whether the directory of the profile ROOT that holds PART counts.
PART is a key of `profile-startup-facts-layout'; the directory is ROOT
as read (`profile-startup-facts-root-reading'), a slash and PART's
place, by plain concatenation, as the unit builds it."
  (let ((read (profile-startup-facts-root-reading root)))
    (and read
         (profile-startup-facts-local-directory-p
          (concat read "/" (alist-get part profile-startup-facts-layout))))))

(defun profile-startup-facts-library-directory (root)
  "The library directory of the profile ROOT, if it counts; nil otherwise.
In file form, as the unit puts it on `load-path': ROOT as read, a slash
and the library's place."
  (let* ((read (profile-startup-facts-root-reading root))
         (dir (and read (concat read "/" (alist-get 'library profile-startup-facts-layout)))))
    (and dir (profile-startup-facts-local-directory-p dir) (substring dir 0 -1))))

;;; The unit's own Lisp

;; What the unit's C++ asks of the host that the module API cannot do
;; itself: a `let', decoding and encoding a file name as the host does, a
;; raw string's bytes.  The unit calls each by its name.

(defun profile-startup-facts--raw-text (s)
  "The bytes of S, a string: its characters as UTF-8, raw bytes as themselves.
As a vector of numbers, the module interface's one way to them."
  (let ((last-coding-system-used nil))
    (vconcat (encode-coding-string s 'utf-8-emacs-unix t))))

(defun profile-startup-facts--file-name-bytes (name)
  "NAME's bytes, as the host encodes a file name for the system, as a vector."
  (let ((coding (or file-name-coding-system default-file-name-coding-system))
        (last-coding-system-used nil))
    (vconcat (if (and coding (multibyte-string-p name))
                 (encode-coding-string name coding t)
               name))))

(defun profile-startup-facts--decode-names (names)
  "Each of NAMES, the bytes of a file name, as the host decodes it.
A vector: the decoded name, without text properties, where it begins
with a letter or digit as the host sees it, as its subdirectory scan
asks; nil otherwise."
  (let ((coding (or file-name-coding-system default-file-name-coding-system))
        (last-coding-system-used nil))
    (vconcat (mapcar (lambda (name)
                       (let ((decoded (if coding (decode-coding-string name coding t) name)))
                         (and (save-match-data (string-match "\\`[[:alnum:]]" decoded))
                              (substring-no-properties decoded))))
                     names))))

(defun profile-startup-facts--host-scan (dir record)
  "The host's own scan of DIR, with RECORD as its record of scanned directories.
With the file-name handlers out of play (a package directory named
\"foo.tar\" is a directory to it), into a `load-path' of its own.
Return (LOAD-PATH . RECORD) as the scan leaves them."
  (let ((default-directory dir)
        (file-name-handler-alist nil)
        (load-path (list dir))
        (normal-top-level-add-subdirs-inode-list record))
    (normal-top-level-add-subdirs-to-load-path)
    (cons load-path normal-top-level-add-subdirs-inode-list)))

(defun profile-startup-facts--without-handlers (fn arg)
  "FN called on ARG with the file-name handlers out of play."
  (let ((file-name-handler-alist nil)) (funcall fn arg)))

(defun profile-startup-facts--publish (front record)
  "Put FRONT, a new list, in front of `load-path', and RECORD in the scan's record.
RECORD goes into `normal-top-level-add-subdirs-inode-list' unless it is
nil.  Together or not at all: no quit comes between them, and
`load-path' gets its old value back when the second assignment fails."
  (let ((inhibit-quit t) (old load-path) (done nil))
    (unwind-protect
        (progn (setq load-path (nconc front load-path))
               (when record (setq normal-top-level-add-subdirs-inode-list record))
               (setq done t))
      (unless done (setq load-path old)))))

(provide 'profile-startup-facts)
;;; profile-startup-facts.el ends here
