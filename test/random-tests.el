;;; random-tests.el --- Seeded random inputs against an oracle  -*- lexical-binding: t -*-

;; Copyright (C) 2026 The profile-startup developers
;;
;; This file is part of profile-startup, free software under the GNU
;; General Public License, version 3 or later; see COPYING.

;;; Commentary:

;; Each case sets random values of VOK_PROFILES, the hand-off variables,
;; the colon paths and the native-code list, loads one of the two
;; revisions, then woman and tramp, and takes the whole state that the
;; unit may change.  A twin editor does the same with the stages written
;; in Lisp (unit-in-lisp.el, here, the bench's floor) loaded instead, from
;; the same directory, and the two must agree in every case.
;; VOK_TEST_SEED replays a run.

;;; Code:

(require 'vok-test)

(declare-function vok--profile-paths "profile-startup")
(defvar woman-manpath)
(defvar tramp-remote-path)
(defvar vok-unit-in-lisp-earlier)

(defconst vok-random-cases 400)
(defconst vok-random-file (or load-file-name buffer-file-name))
(defconst vok-random-unit-in-lisp
  (expand-file-name "unit-in-lisp.el" (file-name-directory vok-random-file))
  "The unit written in Lisp.")

(defun vok-random--pick (list)
  "An element of LIST, at random."
  (nth (random (length list)) list))

(defun vok-random--maybe (p value)
  "VALUE with the probability P, nil otherwise."
  (if (< (random 1000) (* p 1000)) value nil))

(defun vok-random--profiles (tree)
  "A VOK_PROFILES value: roots in TREE and others, whitespace of all kinds."
  (let ((pool (list (concat tree "a") (concat tree "a/") (concat tree "b") (concat tree "c")
                    (concat tree "missing") (concat tree "été") "relative/root" "/"
                    "/./ssh:vok-unreachable.invalid:~" "/su::/tmp" (concat tree "x.tar")
                    "/nowhere/p.iso" (concat tree "d//ssh:vok-unreachable.invalid:/y")
                    (concat tree "$HOME") (concat tree "a/../b")))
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
                  . ,(vok-random--maybe 0.5 (vok-random--pick
                                             '("/opt/bin" "/opt/bin/" "rel" "" "bin"
                                               "/ssh:vok-unreachable.invalid:/bin"
                                               "/opt/x.iso/bin" "/opt//ssh:vok-unreachable.invalid:/b"))))
                 ("quillBundle_invocationName"
                  . ,(vok-random--maybe 0.5 (vok-random--pick '("ed" "sub/ed" "" "../x")))))
          :eln (cl-loop repeat (random 4) collect (vok-random--pick '("E1" "E2" "/e/")))
          :later (= 0 (random 2)))))

;;; In the children

(defun vok-random-run (case load)
  "Set CASE's inputs, call LOAD with whether it asks for the later revision,
load woman and tramp, and return the state that the unit may change."
  (vok-test-setenv (plist-get case :env))
  (setq native-comp-eln-load-path (copy-sequence (plist-get case :eln)))
  ;; The packages load in the first case; later cases see their own values.
  (dolist (var '(woman-manpath tramp-remote-path))
    (when (boundp var) (set var (profile-startup-record-standard-value var))))
  (setq find-function-C-source-directory nil)
  (let ((state (let ((load-path (list "/old"))
                     (invocation-directory "/old-dir/")
                     (invocation-name "old-name"))
                 (funcall load (plist-get case :later))
                 (list :profiles (vok--profile-paths)
                       :load-path (butlast load-path)
                       :environment (mapcar #'getenv (profile-startup-facts-environment-names))
                       :invocation (list invocation-directory invocation-name)
                       :native native-comp-eln-load-path
                       :source find-function-C-source-directory))))
    (require 'woman)
    (require 'tramp)
    (append state (list :woman woman-manpath :tramp tramp-remote-path))))

(defun vok-random-run-unit (case)
  "`vok-random-run' for CASE, with the unit."
  (vok-random-run case (lambda (later)
                         (vok-test-load (if later vok-test-module vok-test-module-earlier)))))

(defun vok-random-run-unit-in-lisp (file case)
  "`vok-random-run' for CASE, with the stages in Lisp from FILE."
  (vok-random-run case (lambda (later)
                         (dlet ((vok-unit-in-lisp-earlier (not later)))
                           (load file nil t t)))))

(ert-deftest vok-random/the-unit-and-its-stages-in-lisp ()
  "A few hundred seeded random cases, in both revisions: the unit and the
stages in Lisp leave the same state."
  (let ((seed (or (getenv "VOK_TEST_SEED") (format "%d" (random 1000000000)))))
    (vok-test-with-tree tree '("a/share/emacs/site-lisp/sub/" "a/share/emacs/site-lisp/pkg.tar/in/"
                               "b/share/emacs/site-lisp/" "b/share/emacs/site-lisp/nl\n/x/"
                               "c/" "été/share/emacs/site-lisp/" "x.tar/share/emacs/site-lisp/"
                               "twin/")
      (random seed)
      ;; Both from one directory, so that stage 8 finds the same place.
      (let* ((twin (concat tree "twin/"))
             (later (concat twin "profile-startup.so"))
             (earlier (concat twin "profile-startup-earlier.so"))
             (in-lisp (concat twin "profile-startup.el"))
             (cases (cl-loop repeat vok-random-cases collect (vok-random-case tree))))
        (copy-file vok-test-module later)
        (copy-file vok-test-module-earlier earlier)
        (copy-file vok-random-unit-in-lisp in-lisp)
        (let ((unit (vok-test-child `(mapcar #'vok-random-run-unit ',cases)
                                    :env `(("VOK_TEST_MODULE" . ,later)
                                           ("VOK_TEST_MODULE_EARLIER" . ,earlier))
                                    :files (list vok-random-file) :timeout 600))
              (lisp (vok-test-child `(mapcar (lambda (case)
                                               (vok-random-run-unit-in-lisp ,in-lisp case))
                                             ',cases)
                                    :files (list vok-random-file) :timeout 600)))
          (should (equal (list :seed seed (length unit) (length lisp))
                         (list :seed seed (length cases) (length cases))))
          (cl-loop for case in cases
                   for u in unit
                   for l in lisp
                   for n from 0
                   do (should (equal (list :seed seed :case n case u)
                                     (list :seed seed :case n case l))))
          (message "random cases: %d, seed %s" (length cases) seed))))))

;;; random-tests.el ends here
