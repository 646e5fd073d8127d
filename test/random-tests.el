;;; random-tests.el --- Seeded random inputs against an oracle  -*- lexical-binding: t -*-

;; Copyright (C) 2026 The profile-startup developers
;;
;; This file is part of profile-startup, free software under the GNU
;; General Public License, version 3 or later; see COPYING.

;;; Commentary:

;; Each case sets random values of VOK_PROFILES, the hand-off variables and
;; the colon paths, loads one of the two revisions, and compares what the
;; unit did with what an oracle, written here from the host's own
;; functions, says it should do.  VOK_TEST_SEED replays a run.

;;; Code:

(require 'vok-test)

(declare-function vok--profile-paths "profile-startup")

(defconst vok-random-cases 400)
(defconst vok-random-file (or load-file-name buffer-file-name))

(defun vok-random--pick (list)
  "An element of LIST, at random."
  (nth (random (length list)) list))

(defun vok-random--maybe (p value)
  "VALUE with the probability P, nil otherwise."
  (if (< (random 1000) (* p 1000)) value nil))

(defun vok-random--profiles (tree)
  "A VOK_PROFILES value: roots in TREE and others, whitespace of all kinds."
  (let ((pool (list (concat tree "a") (concat tree "a/") (concat tree "b") (concat tree "c")
                    (concat tree "missing") (concat tree "été") "relative/root" "/"))
        (blanks '(" " "  " "\t" "\n" " \n\t ")))
    (concat (vok-random--pick '("" "" " " "\n"))
            (mapconcat #'identity
                       (cl-loop repeat (random 5) collect (vok-random--pick pool))
                       (vok-random--pick blanks))
            (vok-random--pick '("" "" " " "\t\n")))))

(defun vok-random--colon-path ()
  "A colon path of a few fields, some empty or blank."
  (mapconcat #'identity
             (cl-loop repeat (1+ (random 5))
                      collect (vok-random--pick '("/w" "/w" "/a" "/b" "" "/w/" " /w" "/a::/b")))
             ":"))

(defun vok-random--entry (path)
  "A hand-off entry for PATH: one of its fields, a near miss, empty or absent."
  (let ((field (vok-random--pick (split-string (or path "/w") ":"))))
    (vok-random--pick (list field field (concat field "/") (concat " " field) ""
                            "/absent" "/x:/y"))))

(defun vok-random-case (tree)
  "A random case in TREE: an alist of the environment, and the other inputs."
  (let* ((lib (vok-random--maybe 0.8 (vok-random--colon-path)))
         (native (vok-random--maybe 0.8 (vok-random--colon-path))))
    (list :env `(("VOK_PROFILES" . ,(vok-random--maybe 0.9 (vok-random--profiles tree)))
                 ("EMACSLOADPATH" . ,lib)
                 ("quillBundle_siteLisp" . ,(vok-random--maybe 0.8 (vok-random--entry lib)))
                 ("EMACSNATIVELOADPATH" . ,native)
                 ("quillBundle_siteLispNative"
                  . ,(vok-random--maybe 0.8 (vok-random--entry native)))
                 ("quillBundle_invocationDirectory"
                  . ,(vok-random--maybe 0.5 (vok-random--pick '("/opt/bin" "/opt/bin/" "rel" ""))))
                 ("quillBundle_invocationName"
                  . ,(vok-random--maybe 0.5 (vok-random--pick '("ed" "sub/ed" "")))))
          :eln (cl-loop repeat (random 4) collect (vok-random--pick '("E1" "E2" "/e/")))
          :later (= 0 (random 2)))))

;;; The oracle, from the host's own functions

(defun vok-random--oracle-path (entry path)
  "Return the colon path PATH without the launcher's ENTRY, as the unit would."
  (if (or (null entry) (null path) (string-empty-p entry))
      path
    (let ((kept (seq-remove (lambda (f) (string= f entry)) (split-string path ":"))))
      (and kept (string-join kept ":")))))

(defun vok-random-oracle (case)
  "What the unit does on CASE, in the terms of `vok-random-run'."
  (let* ((env (plist-get case :env))
         (get (lambda (name) (cdr (assoc name env))))
         (profiles (reverse (split-string (or (funcall get "VOK_PROFILES") ""))))
         ;; The lists get the absolute roots only.
         (roots (seq-filter #'file-name-absolute-p profiles))
         (later (plist-get case :later))
         (eln (plist-get case :eln))
         (dir (funcall get "quillBundle_invocationDirectory"))
         (name (funcall get "quillBundle_invocationName")))
    (list profiles
          ;; load-path's new front: existing library directories, most
          ;; specific first (the pool's directories have no subdirectories).
          (seq-filter #'file-exists-p
                      (mapcar (lambda (r) (directory-file-name
                                           (expand-file-name "share/emacs/site-lisp/" r)))
                              roots))
          (vok-random--oracle-path (funcall get "quillBundle_siteLisp")
                                   (funcall get "EMACSLOADPATH"))
          (vok-random--oracle-path (funcall get "quillBundle_siteLispNative")
                                   (funcall get "EMACSNATIVELOADPATH"))
          (if (and later dir (not (string-empty-p dir))) (file-name-as-directory dir) :old)
          (if (and later name (not (string-empty-p name))) name :old)
          ;; Hand-off variables left set: only the earlier revision's
          ;; untouched two.
          (unless later
            (cl-loop for n in '("quillBundle_invocationDirectory" "quillBundle_invocationName")
                     for v = (funcall get n)
                     when v collect (cons n v)))
          (and eln
               (append (list (car eln))
                       (mapcar (lambda (r) (concat r "/share/emacs/native-lisp/")) roots)
                       (cdr eln))))))

;;; In the child

(defun vok-random-run (case)
  "Load the unit on CASE's inputs; what it did, in the oracle's terms."
  (vok-test-setenv (plist-get case :env))
  (setq native-comp-eln-load-path (copy-sequence (plist-get case :eln)))
  (let ((load-path (list "/old"))
        (invocation-directory "/old-dir/")
        (invocation-name "old-name"))
    (vok-test-load (if (plist-get case :later) vok-test-module vok-test-module-earlier))
    (list (vok--profile-paths)
          (butlast load-path)
          (getenv "EMACSLOADPATH")
          (getenv "EMACSNATIVELOADPATH")
          (if (equal invocation-directory "/old-dir/") :old invocation-directory)
          (if (equal invocation-name "old-name") :old invocation-name)
          (cl-loop for n in '("quillBundle_siteLisp" "quillBundle_siteLispNative"
                              "quillBundle_invocationDirectory" "quillBundle_invocationName")
                   for v = (getenv n)
                   when v collect (cons n v))
          native-comp-eln-load-path)))

(ert-deftest vok-random/against-the-oracle ()
  "A few hundred seeded random cases, in both revisions."
  (let ((seed (or (getenv "VOK_TEST_SEED") (format "%d" (random 1000000000)))))
    (vok-test-with-tree tree '("a/share/emacs/site-lisp/" "b/share/emacs/site-lisp/"
                               "c/" "été/share/emacs/site-lisp/")
      (random seed)
      (let* ((cases (cl-loop repeat vok-random-cases collect (vok-random-case tree)))
             (results (vok-test-child `(mapcar #'vok-random-run ',cases)
                                     :files (list vok-random-file) :timeout 600)))
        (should (equal (list :seed seed (length results)) (list :seed seed (length cases))))
        (cl-loop for case in cases
                 for result in results
                 for n from 0
                 do (should (equal (list :seed seed :case n case result)
                                   (list :seed seed :case n case (vok-random-oracle case)))))
        (message "random cases: %d, seed %s" (length cases) seed)))))

;;; random-tests.el ends here
