;;; deferred-tests.el --- The bodies left for woman and tramp  -*- lexical-binding: t -*-

;; Copyright (C) 2026 The profile-startup developers
;;
;; This file is part of profile-startup, free software under the GNU
;; General Public License, version 3 or later; see COPYING.

;;; Commentary:

;; Stage 7 and the two bodies it hands to the host, and loads of the unit
;; that happen while a body or a stage runs.

;;; Code:

(require 'vok-test)

(defconst vok-deferred-loaded-after
  ;; the package, its variable, how many entries of its front to look at,
  ;; what they are, and what must stand behind them
  ;; A root with a trailing slash is read as every stage reads it: "/p/b/"
  ;; gives "/p/b/share/man/", never "/p/b//share/man/", which `woman'
  ;; would read as "/share/man/".
  '((woman woman-manpath 3 ("/p/a/share/man/" "/p/b/share/man/" "/p/a/share/man/")
           (equal (nthcdr 3 woman-manpath) (profile-startup-record-standard-value 'woman-manpath)))
    (tramp tramp-remote-path 2 ("/run/wrappers/bin" "/run/current-system/sw/bin")
           (and (memq 'tramp-default-remote-path tramp-remote-path) t)))
  "Packages loaded after the unit.")

(ert-deftest vok-deferred/packages-loaded-after-the-unit ()
  "Each body runs when its package loads; the manual-page body with the
profile list of then."
  (pcase-dolist (`(,feature ,var ,n ,front ,behind) vok-deferred-loaded-after)
    (should (equal (list feature
                         (vok-test-child
                          `(progn
                             (vok-test-load)
                             (setenv "VOK_PROFILES" "/p/a /p/b/ /p/a")
                             (require ',feature)
                             (list (seq-take ,var ,n) ,behind))
                          :env '(("VOK_PROFILES" . "/old"))))
                   (list feature (list front t))))))

(ert-deftest vok-deferred/manual-page-body ()
  "New entries in front, the old value as the tail itself; not idempotent;
the name `vok--profile-paths' is called as it stands when the body runs."
  (let ((r (vok-test-child
            '(progn
               (require 'woman)
               (let ((old (list "m1" "/B/share/man/")))
                 (setq woman-manpath old)
                 (vok-test-load)
                 (let ((first woman-manpath)
                       (body (car (vok-test-after-load-bodies 'woman))))
                   (list :first first
                         :old-is-the-tail (eq (nthcdr 2 first) old)
                         :old-unchanged (equal old '("m1" "/B/share/man/"))
                         :returns-the-value (eq (funcall body) woman-manpath)
                         :second woman-manpath
                         :no-profiles-same-list (progn (setenv "VOK_PROFILES")
                                                       (let ((before woman-manpath))
                                                         (eq (funcall body) before)))
                         :redefined (progn (fset 'vok--profile-paths (lambda () '("/redefined")))
                                           (car (funcall body)))))))
            :env '(("VOK_PROFILES" . "/A /B")))))
    (should (equal r '(:first ("/B/share/man/" "/A/share/man/" "m1" "/B/share/man/")
                       :old-is-the-tail t :old-unchanged t :returns-the-value t
                       :second ("/B/share/man/" "/A/share/man/" "/B/share/man/" "/A/share/man/"
                                "m1" "/B/share/man/")
                       :no-profiles-same-list t
                       :redefined "/redefined/share/man/")))))

(ert-deftest vok-deferred/manual-page-body-fails-before-assigning ()
  "An unbound `woman-manpath' when the body runs: the host's error, nothing assigned."
  (should (equal (vok-test-child
                  '(progn
                     (vok-test-load)
                     (makunbound 'woman-manpath)
                     (list (condition-case err
                               (funcall (car (vok-test-after-load-bodies 'woman)))
                             (error err))
                           (boundp 'woman-manpath))))
                 '((void-variable woman-manpath) nil))))

(defconst vok-deferred-tramp-cases
  ;; old value, new value, assignments
  '((("/bin" tramp-default-remote-path)
     ("/run/wrappers/bin" "/run/current-system/sw/bin" "/bin" tramp-default-remote-path) 2)
    (("/run/current-system/sw/bin" "/bin")
     ("/run/wrappers/bin" "/run/current-system/sw/bin" "/bin") 1)
    (("/bin" "/run/wrappers/bin")
     ("/run/current-system/sw/bin" "/bin" "/run/wrappers/bin") 1)
    (("/run/wrappers/bin" "/bin" "/run/current-system/sw/bin")
     ("/run/wrappers/bin" "/bin" "/run/current-system/sw/bin") 0)
    (() ("/run/wrappers/bin" "/run/current-system/sw/bin") 2)
    (("/run/wrappers/bin/" run-wrappers-bin)
     ("/run/wrappers/bin" "/run/current-system/sw/bin" "/run/wrappers/bin/" run-wrappers-bin) 2)))

(ert-deftest vok-deferred/remote-path-body ()
  "Each missing directory goes in front, present ones stay.
The old list is the tail, unchanged; a second run assigns nothing."
  (dolist (case vok-deferred-tramp-cases)
    (let ((r (vok-test-child
              `(progn
                 (defvar tramp-remote-path)
                 (setq tramp-remote-path (copy-sequence ',(car case)))
                 (vok-test-load)
                 (let* ((old tramp-remote-path)
                        (body (car (vok-test-after-load-bodies 'tramp)))
                        (assignments 0))
                   (add-variable-watcher 'tramp-remote-path
                                         (lambda (&rest _) (cl-incf assignments)))
                   (let* ((result (funcall body))
                          (first-assignments assignments)
                          (again (funcall body)))
                     (list result (eq result tramp-remote-path)
                           (eq (last result (length old)) old)
                           (equal old ',(car case))
                           first-assignments
                           (eq again result) (- assignments first-assignments))))))))
      (should (equal (list case r)
                     (list case (list (nth 1 case) t t t (nth 2 case) t 0)))))))

(ert-deftest vok-deferred/both-loaded-before-the-unit ()
  "Both bodies run inside stage 7, the manual-page body first, before stage 8."
  (should (equal (vok-test-child
                  '(progn
                     (require 'woman)
                     (require 'tramp)
                     (setq find-function-C-source-directory "/before/")
                     (let ((order nil))
                       (dolist (var '(woman-manpath tramp-remote-path))
                         (add-variable-watcher
                          var (lambda (symbol &rest _)
                                (push (list symbol find-function-C-source-directory) order))))
                       (vok-test-load)
                       (list (nreverse order)
                             (car woman-manpath)
                             (seq-take tramp-remote-path 2))))
                  :env '(("VOK_PROFILES" . "/u")))
                 '(((woman-manpath "/before/") (tramp-remote-path "/before/")
                    (tramp-remote-path "/before/"))
                   "/u/share/man/"
                   ("/run/wrappers/bin" "/run/current-system/sw/bin")))))

(ert-deftest vok-deferred/body-error-during-hand-over ()
  "A body that fails when handed over ends the load: no more hand-over, no stage 8."
  (should (equal (vok-test-child
                  '(progn
                     (require 'woman)
                     (makunbound 'woman-manpath)
                     (setq find-function-C-source-directory "/before/")
                     (list (condition-case err (vok-test-load) (error err))
                           (vok-test-after-load-bodies 'tramp)
                           find-function-C-source-directory
                           (getenv "quillBundle_siteLisp")))
                  :env '(("VOK_PROFILES" . "/u") ("quillBundle_siteLisp" . "/w")))
                 '((void-variable woman-manpath) nil "/before/" nil))))

(defvar vok-deferred--nested nil "Non-nil inside a load made by the advice below.")

(defun vok-deferred--load-from-advice (&rest _)
  "Load the unit, and collect the garbage, unless inside such a load already."
  (unless vok-deferred--nested
    (let ((vok-deferred--nested t))
      (vok-test-load)
      (garbage-collect))))

(defconst vok-deferred-loads-in-between
  ;; name, form: every way in which the unit loads while a body or stage
  ;; holds its functions.
  '(("a load from advice on the profile list, woman loaded later"
     (progn (vok-test-load)
            (advice-add 'vok--profile-paths :before #'vok-deferred--load-from-advice)
            (require 'woman)))
    ("a load from advice on the profile list, woman loaded first"
     (progn (require 'woman)
            (advice-add 'vok--profile-paths :before #'vok-deferred--load-from-advice)
            (vok-test-load)))
    ("loads in other threads while host calls yield"
     (progn (vok-test-load)
            (advice-add 'vok--profile-paths :before #'thread-yield)
            (advice-add 'mapcar :before (lambda (&rest _) (thread-yield)))
            (let ((threads (cl-loop repeat 3
                                    collect (make-thread
                                             (lambda ()
                                               (dotimes (_ 10)
                                                 (vok-test-load)
                                                 (garbage-collect)
                                                 (thread-yield)))))))
              (require 'woman)
              (mapc #'thread-join threads)
              (thread-last-error t))))))

(ert-deftest vok-deferred/loads-in-between-free-nothing-in-use ()
  "Loads of the unit while its manual-page body or a stage runs.
Every function object that the body or stage uses stays alive, and one
body per package waits."
  (dolist (row vok-deferred-loads-in-between)
    (let ((r (vok-test-child
              `(progn
                 (list :result (condition-case err ,(nth 1 row) (error err))
                       :manpath-front
                       (seq-uniq (seq-take-while (lambda (dir) (string-prefix-p "/p/" dir))
                                                 woman-manpath))
                       ;; Entries neither the profiles' nor the package's own.
                       :foreign (seq-difference
                                 woman-manpath
                                 (append '("/p/b/share/man/" "/p/a/share/man/")
                                         (profile-startup-record-standard-value 'woman-manpath)))
                       :waiting (list (length (cdr (assq 'woman after-load-alist)))
                                      (length (cdr (assq 'tramp after-load-alist))))))
              :env '(("VOK_PROFILES" . "/p/a /p/b"))
              :files (list (symbol-file 'vok-deferred--load-from-advice)))))
      (should (equal (list (car row) r)
                     (list (car row)
                           (list :result (plist-get r :result)
                                 :manpath-front '("/p/b/share/man/" "/p/a/share/man/")
                                 :foreign nil
                                 :waiting '(1 1))))))))

;;; deferred-tests.el ends here
