;;; walk-tests.el --- Stage 1's walk against the host's own scan  -*- lexical-binding: t -*-

;; Copyright (C) 2026 The profile-startup developers
;;
;; This file is part of profile-startup, free software under the GNU
;; General Public License, version 3 or later; see COPYING.

;;; Commentary:

;; Stage 1 walks each profile's library tree itself, by the rules of the
;; host's `normal-top-level-add-subdirs-to-load-path'.  Here seeded random
;; trees, with every kind of entry that the scan meets, are scanned by the
;; host and walked by the unit, and `load-path' and the host's record of
;; scanned directories must come out the same.  VOK_TEST_SEED replays a
;; run.

;;; Code:

(require 'vok-test)

(defconst vok-walk-file (or load-file-name buffer-file-name))

(defconst vok-walk-trees 60 "How many random trees each run makes.")

(defconst vok-walk-names
  `("a" "b" "pkg" "Pkg-2" "x.el" "x.elc" "9lives" "zz" "RCS" "CVS" "rcs" "cvs" "_private"
    ".hidden" "-dash" "été" "Ωmega" "٣x" "naïve" "日本" "~tilde" "a b" "a.b.c"
    ,(string-to-unibyte "a\377") ,(string-to-unibyte "\377z") ,(string-to-unibyte "b\303"))
  "Names of the entries of a random tree: ASCII and other letters and digits,
the names the scan skips, names that begin with no letter or digit, and
names whose bytes are not UTF-8 (unibyte, so that they reach the disk as
they are).")

;;; In the parent: random trees

(defun vok-walk--pick (list) (nth (random (length list)) list))

(defun vok-walk--tree (top names)
  "Make a random library tree at TOP, a directory name, of entries named NAMES."
  (let ((file-name-handler-alist nil)
        (dirs (list top))
        (all (list top)))
    (make-directory top t)
    (dotimes (_ (+ 3 (random 30)))
      (let* ((parent (vok-walk--pick dirs))
             (name (vok-walk--pick names))
             (path (concat parent name)))
        (unless (file-symlink-p (directory-file-name parent))
          (unless (or (file-exists-p path) (file-symlink-p path))
            (pcase (random 10)
              ((or 0 1 2 3 4)
               (make-directory path)
               (push (file-name-as-directory path) dirs)
               (push (file-name-as-directory path) all))
              (5 (write-region "" nil path nil 'silent))
              ;; A link: to a directory of the tree (an ancestor of the
              ;; link, a loop, one reached twice), to a file, dangling.
              (6 (make-symbolic-link (directory-file-name (vok-walk--pick all)) path))
              (7 (make-symbolic-link (file-relative-name (directory-file-name (vok-walk--pick all))
                                                         parent)
                                     path))
              (8 (make-symbolic-link (concat parent "nowhere") path))
              (9 (let ((nosearch (concat parent ".nosearch")))
                   (unless (or (equal parent top) (file-exists-p nosearch)
                               (file-symlink-p nosearch))
                     ;; .nosearch as a file, a directory, a link, a
                     ;; dangling link.
                     (pcase (random 4)
                       (0 (write-region "" nil nosearch nil 'silent))
                       (1 (make-directory nosearch))
                       (2 (make-symbolic-link (directory-file-name parent) nosearch))
                       (3 (make-symbolic-link (concat parent "gone") nosearch)))))))))))
    top))

;;; In the child

(defun vok-walk-by-the-host (dir seed)
  "The host's own scan of DIR, with SEED as its record: (LOAD-PATH RECORD)."
  (let ((default-directory dir)
        (file-name-handler-alist nil)
        (load-path (list dir "/old"))
        (normal-top-level-add-subdirs-inode-list seed))
    (normal-top-level-add-subdirs-to-load-path)
    (list (butlast load-path) normal-top-level-add-subdirs-inode-list)))

(defun vok-walk-by-the-unit (root dir seed)
  "The unit's stage 1 of the profile ROOT, whose library directory is DIR.
With SEED as the host's record: (LOAD-PATH RECORD)."
  (let ((load-path (list "/old"))
        (normal-top-level-add-subdirs-inode-list seed))
    (setenv "VOK_PROFILES" root)
    (vok-test-load)
    (ignore dir)
    (list (butlast load-path) normal-top-level-add-subdirs-inode-list)))

(defun vok-walk-compare (cases coding)
  "For each (ROOT DIR SEED-DIRS) of CASES, both ways: (HOST UNIT) each.
File names in the coding system CODING."
  (setq file-name-coding-system coding)
  (mapcar (lambda (case)
            (pcase-let* ((`(,root ,dir ,seed-dirs) case)
                         (seed (mapcar (lambda (d) (nthcdr 10 (file-attributes d))) seed-dirs)))
              (list (vok-walk-by-the-host dir seed) (vok-walk-by-the-unit root dir seed))))
          cases))

(ert-deftest vok-walk/as-the-hosts-scan ()
  "Random trees, walked by the unit and scanned by the host: `load-path' and
the record of scanned directories come out the same, element for element.
Links to directories, to files, dangling, in loops, to an ancestor inside
the tree; `.nosearch' as a file, a directory, a link and a dangling link;
the names the scan skips; names that are not ASCII or not UTF-8; a record
that holds part of the tree already."
  (let ((seed (or (getenv "VOK_TEST_SEED") (format "%d" (random 1000000000)))))
    (random seed)
    (vok-test-with-tree tree '()
      (let* ((coding (vok-walk--pick '(nil utf-8 latin-1)))
             ;; The bytes of 日本 are C1 control characters to Latin-1.
             (names (if (eq coding 'latin-1) (remove "日本" vok-walk-names) vok-walk-names))
             (cases
              (cl-loop for i below vok-walk-trees
                       collect
                       (let* ((root (format "%sp%d" tree i))
                              (dir (concat root "/share/emacs/site-lisp")))
                         (vok-walk--tree (file-name-as-directory dir) names)
                         ;; Some of the tree in the record already.
                         (list root dir
                               (and (zerop (random 3))
                                    (let ((file-name-handler-alist nil))
                                      (seq-filter (lambda (_) (zerop (random 2)))
                                                  (directory-files-recursively dir "" t))))))))
             (results (vok-test-child `(vok-walk-compare ',cases ',coding)
                                      :files (list vok-walk-file)
                                      :env '(("LANG" . "C.UTF-8")))))
        (when (eq (car results) 'vok-test-error) (ert-fail results))
        (cl-loop for (root) in cases
                 for (host unit) in results
                 do (should (equal-including-properties (list :seed seed coding root unit)
                                   (list :seed seed coding root host))))
        (message "walk: %d trees, %d directories on the lists, seed %s" (length cases)
                 (apply #'+ (mapcar (lambda (r) (length (car (car r)))) results)) seed)))))

;;; walk-tests.el ends here
