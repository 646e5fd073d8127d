;;; sequence-tests.el --- The host source directory and whole start-up runs  -*- lexical-binding: t -*-

;; Copyright (C) 2026 The profile-startup developers
;;
;; This file is part of profile-startup, free software under the GNU
;; General Public License, version 3 or later; see COPYING.

;;; Commentary:

;; Stage 8, and runs of the whole sequence: the road of one start, an error
;; that ends it, and start-up values that must not end it.

;;; Code:

(require 'vok-test)

(ert-deftest vok-sequence/host-source-directory ()
  "VERSION/src/ in the parent of the unit's directory, by names alone."
  (vok-test-with-tree tree '("opt/pfx/share/emacs/site-lisp/extra/")
    (dolist (case `(("opt/pfx/share/emacs/site-lisp/" ,emacs-version
                     ,(concat "opt/pfx/share/emacs/" emacs-version "/src/"))
                    ("opt/pfx/share/emacs/site-lisp/extra/" "30.0.50"
                     "opt/pfx/share/emacs/site-lisp/30.0.50/src/")))
      (let ((unit (concat tree (nth 0 case) "profile-startup.so")))
        (copy-file vok-test-module unit t)
        (should (equal (list case (vok-test-child
                        `(progn
                           (setq find-function-C-source-directory "/old/")
                           (let ((emacs-version ,(nth 1 case)))
                             (vok-test-load ,unit))
                           (list find-function-C-source-directory
                                 (file-exists-p find-function-C-source-directory)))))
                       (list case (list (concat tree (nth 2 case)) nil))))))))

(ert-deftest vok-sequence/road-of-one-start ()
  "Two profiles and a launcher, through every stage, in both revisions."
  (vok-test-with-tree tree '("sys/share/emacs/site-lisp/pkg/" "user/share/emacs/site-lisp/")
    (let ((sys (concat tree "sys")) (user (concat tree "user")))
      (dolist (module (list vok-test-module vok-test-module-earlier))
        (let* ((later (equal module vok-test-module))
               (r (vok-test-child
                   `(let ((eln native-comp-eln-load-path)
                          (name invocation-name)
                          (old-load-path load-path))
                      (vok-test-load ,module)
                      (list :profiles (vok--profile-paths)
                            :load-path-front (seq-take load-path 3)
                            :old-load-path-behind (equal (last load-path (length old-load-path))
                                                         old-load-path)
                            :emacsloadpath (vok-test-child-getenv "EMACSLOADPATH")
                            :lisp-hand-off (vok-test-child-getenv "quillBundle_siteLisp")
                            :invocation-name (if (equal name invocation-name) :old invocation-name)
                            :name-hand-off (vok-test-child-getenv "quillBundle_invocationName")
                            :native-code (equal native-comp-eln-load-path
                                                (append (list (car eln))
                                                        (list ,(concat user "/share/emacs/native-lisp/")
                                                              ,(concat sys "/share/emacs/native-lisp/"))
                                                        (cdr eln)))
                            :source-directory find-function-C-source-directory
                            :woman (progn (require 'woman) (seq-take woman-manpath 2))
                            :tramp (progn (require 'tramp) (seq-take tramp-remote-path 2))))
                   :env `(("VOK_PROFILES" . ,(concat sys " " user))
                          ("quillBundle_siteLisp" . "/w/lib")
                          ("EMACSLOADPATH" . "/w/lib:")
                          ("quillBundle_invocationName" . "ed")))))
          (should (equal (list module r)
                         (list module
                               (list :profiles (list user sys)
                                     :load-path-front (list (concat user "/share/emacs/site-lisp")
                                                            (concat sys "/share/emacs/site-lisp")
                                                            (concat sys "/share/emacs/site-lisp/pkg"))
                                     :old-load-path-behind t
                                     :emacsloadpath ""
                                     :lisp-hand-off nil
                                     :invocation-name (if later "ed" :old)
                                     :name-hand-off (if later nil "ed")
                                     :native-code t
                                     :source-directory
                                     (concat (file-name-directory
                                              (directory-file-name
                                               (file-name-directory module)))
                                             emacs-version "/src/")
                                     :woman (list (concat user "/share/man/")
                                                  (concat sys "/share/man/"))
                                     :tramp '("/run/wrappers/bin"
                                              "/run/current-system/sw/bin"))))))))))

;; Start-up values for which the plain reading of the stages ends the start,
;; hangs it, makes later loads connect or run code from the current
;; directory, or leaves a broken editor behind.  Each row: its name,
;; VOK_PROFILES (names in the fixture tree written TREE/), more
;; environment, a form run before the load (in the fixture tree as the
;; current directory), and what must hold after it: the new front of
;; `load-path' (in TREE), the roots whose native-code and manual-page
;; directories go on `native-comp-eln-load-path' (behind its first entry)
;; and `woman-manpath' (:none: the native list stays empty), the colon
;; paths that a started program sees.
(defconst vok-sequence-start-values
  '(("plain file for a library directory" "TREE/f TREE/a" () nil
     :front ("a") :roots ("a" "f") :lisp nil :native nil)
    ("unreadable library directories" "TREE/closed TREE/search-only TREE/a" () nil
     :front ("a") :roots ("a" "search-only" "closed") :lisp nil :native nil)
    ("remote roots" "/ssh:vok-unreachable.invalid:/p /su::/tmp /ssh:vok-unreachable.invalid: TREE/a"
     () nil
     :front ("a") :roots ("a") :lisp nil :native nil)
    ("remote roots with relative remote paths"
     "/ssh:vok-unreachable.invalid:~ /ssh:vok-unreachable.invalid:p /su::~ TREE/a" () nil
     :front ("a") :roots ("a") :lisp nil :native nil)
    ("names that turn remote once expanded"
     "/./ssh:vok-unreachable.invalid:~ /usr/../ssh:vok-unreachable.invalid:/p TREE/a" () nil
     :front ("a") :roots ("a") :lisp nil :native nil)
    ;; VOK_PROFILES is split at blanks: "TREE/Jane Doe/p" is TREE/Jane and
    ;; the relative Doe/p, which names a directory of the current one.
    ("a root with a blank in its name" "TREE/Jane Doe/p" () nil
     :front ("Jane") :roots ("Jane") :lisp nil :native nil)
    ("relative roots" "rel ./rel TREE/a" () nil
     :front ("a") :roots ("a") :lisp nil :native nil)
    ("empty hand-off entries" "TREE/a"
     (("quillBundle_siteLisp" . "") ("EMACSLOADPATH" . "/a::/b:")
      ("quillBundle_siteLispNative" . "") ("EMACSNATIVELOADPATH" . ":/n"))
     nil
     :front ("a") :roots ("a") :lisp "/a::/b:" :native ":/n")
    ;; From the environment as the editor starts: the host decodes it,
    ;; and a started program sees the bytes again.
    ("bytes, blanks and newlines in hand-off values" "TREE/a"
     (("quillBundle_siteLisp" . "/w\377") ("EMACSLOADPATH" . "/\377a:/w\377:/w:/\303\251t\303\251:")
      ("quillBundle_siteLispNative" . "/w x\ny") ("EMACSNATIVELOADPATH" . "/w x\ny:/w x\ny :\t/a\n:"))
     nil
     :front ("a") :roots ("a") :lisp "/\377a:/w:/\303\251t\303\251:" :native "/w x\ny :\t/a\n:")
    ("empty native-code list" "TREE/a" () (setq native-comp-eln-load-path nil)
     :front ("a") :roots :none :lisp nil :native nil)))

(defconst vok-sequence-start-tree
  '("a/share/emacs/site-lisp/" "f/share/emacs/site-lisp"
    "closed/share/emacs/site-lisp/pkg/" "search-only/share/emacs/site-lisp/pkg/"
    "Jane/share/emacs/site-lisp/" "Doe/p/share/emacs/site-lisp/" "rel/share/emacs/site-lisp/"
    "bin/" "log/")
  "The fixture tree of `vok-sequence-start-values'.")

(ert-deftest vok-sequence/start-up-values-that-must-not-end-a-start ()
  "Each value lets the sequence run to its end, and no list gains an entry
that is relative or that a file-name handler takes.  No program starts,
then or in the later loads of compiled code and of `woman', and `tramp'
stays unloaded; a program started afterwards (an editor too) sees a sound
environment."
  (vok-test-with-tree tree vok-sequence-start-tree
    ;; The fixture is read by a child that may run as another user.  Its
    ;; bin/ comes first on PATH, with an ssh and an su that record their
    ;; start.
    (set-file-modes tree #o755)
    (set-file-modes (concat tree "log") #o777)
    (vok-test-fake-programs tree)
    (set-file-modes (concat tree "closed/share/emacs/site-lisp") #o000)
    (set-file-modes (concat tree "search-only/share/emacs/site-lisp") #o111)
    (unwind-protect
        (dolist (row vok-sequence-start-values)
          (pcase-let* ((`(,name ,profiles ,env ,setup . ,expected) row)
                       (in-tree (lambda (s) (string-replace "TREE/" tree s)))
                       (r (vok-test-child
                           `(let ((old load-path) eln manpath)
                              (cd ,tree)
                              ,setup
                              (require 'woman)
                              (setq eln native-comp-eln-load-path manpath woman-manpath)
                              (vok-test-load)
                              (require 'ert)
                              (list
                               :front (seq-take load-path (- (length load-path) (length old)))
                               :eln (if eln
                                        (and (equal (car native-comp-eln-load-path) (car eln))
                                             (equal (last native-comp-eln-load-path
                                                          (length (cdr eln)))
                                                    (cdr eln))
                                             (butlast (cdr native-comp-eln-load-path)
                                                      (length (cdr eln))))
                                      (or native-comp-eln-load-path :none))
                               :woman (butlast woman-manpath (length manpath))
                               :lisp (vok-test-child-getenv "EMACSLOADPATH")
                               :native (vok-test-child-getenv "EMACSNATIVELOADPATH")
                               :to-the-end
                               (list invocation-name
                                     (mapcar #'vok-test-child-getenv
                                             '("quillBundle_siteLisp" "quillBundle_siteLispNative"
                                               "quillBundle_invocationName"))
                                     (length (vok-test-after-load-bodies 'tramp))
                                     (stringp find-function-C-source-directory))
                               :tramp (featurep 'tramp)
                               :processes (process-list)
                               :started-editor
                               (with-temp-buffer
                                 (call-process vok-test-emacs nil '(t nil) nil "-Q" "--batch"
                                               "--eval" "(princ (locate-library \"simple\"))")
                                 (and (string-match-p "/simple\\.el" (buffer-string)) t))))
                           :env `(("VOK_PROFILES" . ,(funcall in-tree profiles))
                                  ("PATH" . ,(concat tree "bin:" (getenv "PATH")))
                                  ("quillBundle_invocationName" . "ed")
                                  ,@env)
                           :unprivileged t))
                       (roots (plist-get expected :roots)))
            (should (equal (list name r)
                           (list name
                                 (list :front (mapcar (lambda (root)
                                                        (concat tree root "/share/emacs/site-lisp"))
                                                      (plist-get expected :front))
                                       :eln (if (eq roots :none) :none
                                              (mapcar (lambda (root)
                                                        (concat tree root "/share/emacs/native-lisp/"))
                                                      roots))
                                       :woman (if (eq roots :none) (plist-get r :woman)
                                                (mapcar (lambda (root) (concat tree root "/share/man/"))
                                                        roots))
                                       :lisp (plist-get expected :lisp)
                                       :native (plist-get expected :native)
                                       :to-the-end (list "ed" '(nil nil nil) 1 t)
                                       :tramp nil
                                       :processes nil
                                       :started-editor t))))
            (should-not (file-exists-p (concat tree "log/started")))))
      (set-file-modes (concat tree "closed/share/emacs/site-lisp") #o755)
      (set-file-modes (concat tree "search-only/share/emacs/site-lisp") #o755))))

;;; sequence-tests.el ends here
