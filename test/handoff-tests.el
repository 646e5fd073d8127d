;;; handoff-tests.el --- The launcher's hand-off variables  -*- lexical-binding: t -*-

;; Copyright (C) 2026 The profile-startup developers
;;
;; This file is part of profile-startup, free software under the GNU
;; General Public License, version 3 or later; see COPYING.

;;; Commentary:

;; Stages 2 to 5: the launcher's hand-off variables, in both revisions.

;;; Code:

(require 'vok-test)

(defconst vok-handoff-pairs
  '(("quillBundle_siteLisp" . "EMACSLOADPATH")
    ("quillBundle_siteLispNative" . "EMACSNATIVELOADPATH")))

(defconst vok-handoff-path-cases
  ;; hand-off entry, colon path before, colon path after (nil: unset)
  '(("/w" "/w:/a" "/a")
    ("/w" "/a:/w:" "/a:")
    ("/w" "/w" nil)
    ("/w" "/a::/b" "/a::/b")
    ("/w" "/w:/a:/w" "/a")
    ("/w" "/a:/w::/w:/b" "/a::/b")
    ("/w" "/w:" "")
    ("/w" ":/w" "")
    ("/w" "" "")
    ("/w" ":" ":")
    ("/w" "/w/:/a" "/w/:/a")
    ("/w" " /w:/w :/a" " /w:/w :/a")
    ("/W" "/w:/a" "/w:/a")
    ("/x:/y" "/x:/y:/a" "/x:/y:/a")
    ;; An empty entry names no directory: the empty fields, which stand
    ;; for the host's own directories, all stay.
    ("" "/a::/b:" "/a::/b:")
    ("" "" "")
    ("" ":::" ":::")
    ("/w" nil nil)
    (nil "/w:/a" "/w:/a")
    (nil nil nil)))

(ert-deftest vok-handoff/path-handoff-table ()
  "Both pairs, every case: the host's variable, and what a started program sees."
  (dolist (pair vok-handoff-pairs)
    (dolist (case vok-handoff-path-cases)
      (let* ((handoff (car pair)) (path (cdr pair))
             (r (vok-test-child
                 `(progn
                    (vok-test-setenv '((,handoff . ,(nth 0 case)) (,path . ,(nth 1 case))))
                    (vok-test-load)
                    (list (getenv ,handoff) (getenv ,path)
                          (vok-test-child-getenv ,handoff) (vok-test-child-getenv ,path)
                          (assoc ,handoff (vok-test-child-environment)))))))
        (should (equal (list pair case r)
                       (list pair case (list nil (nth 2 case) nil (nth 2 case) nil))))))))

(ert-deftest vok-handoff/bytes-kept ()
  "Bytes that are not UTF-8 and multibyte text pass through byte for byte."
  (let ((r (vok-test-child
            '(progn
               (vok-test-load)
               (list (vok-test-child-getenv "EMACSLOADPATH")
                     (vok-test-child-getenv "EMACSNATIVELOADPATH")))
            :env '(("quillBundle_siteLisp" . "/w\377")
                   ("EMACSLOADPATH" . "/\377a:/w\377:/w:/\303\251t\303\251:")
                   ("quillBundle_siteLispNative" . "/\303\251")
                   ("EMACSNATIVELOADPATH" . "/\303\251:/x\200y")))))
    (should (equal r '("/\377a:/w:/\303\251t\303\251:" "/x\200y")))))

(ert-deftest vok-handoff/pairs-do-not-cross ()
  "Each hand-off edits its own colon path and no other."
  (should (equal (vok-test-child
                  '(progn
                     (vok-test-load)
                     (list (getenv "EMACSLOADPATH") (getenv "EMACSNATIVELOADPATH")))
                  :env '(("quillBundle_siteLisp" . "/w")
                         ("EMACSLOADPATH" . "/w:")
                         ("EMACSNATIVELOADPATH" . "/w:/n")))
                 '("" "/w:/n")))
  (should (equal (vok-test-child
                  '(progn
                     (vok-test-setenv '(("quillBundle_siteLispNative" . "/n")
                                        ("EMACSLOADPATH" . "/n:/a")
                                        ("EMACSNATIVELOADPATH" . "/n:/a")))
                     (vok-test-load)
                     (list (getenv "EMACSLOADPATH") (getenv "EMACSNATIVELOADPATH"))))
                 '("/n:/a" "/a"))))

(ert-deftest vok-handoff/hand-off-cleared-before-the-path-is-rewritten ()
  "A failure while the colon path is rewritten finds the hand-off cleared."
  (should (equal (vok-test-child
                  '(progn
                     (vok-test-setenv '(("quillBundle_siteLisp" . "/w")
                                        ("EMACSLOADPATH" . "/w:/a")))
                     (vok-test-fail-when 'setenv (lambda (name &rest _)
                                                   (equal name "EMACSLOADPATH"))
                                         '(signal vok-test-failure ("setenv")))
                     (list (condition-case err (vok-test-load) (t err))
                           (getenv "quillBundle_siteLisp") (getenv "EMACSLOADPATH"))))
                 '((vok-test-failure "setenv") nil "/w:/a"))))

(defconst vok-handoff-invocation-cases
  ;; hand-off directory, hand-off name, expected `invocation-directory'
  ;; and `invocation-name' (:old for untouched)
  `(("/opt/tool/bin" "sub/tool" "/opt/tool/bin/" "sub/tool")
    ("/opt/tool/bin/" nil "/opt/tool/bin/" :old)
    ("tool/bin" nil "tool/bin/" :old)
    ;; An empty value names no program: the host's own stays.
    ("" "ed" :old "ed")
    ("/opt/tool/bin" "" "/opt/tool/bin/" :old)
    ("" "" :old :old)
    (nil nil :old :old)))

(ert-deftest vok-handoff/invocation-restore ()
  "The later revision assigns and clears; the earlier one touches neither."
  (dolist (case vok-handoff-invocation-cases)
    (dolist (module (list vok-test-module vok-test-module-earlier))
      (let* ((later (equal module vok-test-module))
             (r (vok-test-child
                 `(let ((dir invocation-directory) (name invocation-name))
                    (vok-test-load ,module)
                    (list (if (equal invocation-directory dir) :old invocation-directory)
                          (if (equal invocation-name name) :old invocation-name)
                          (vok-test-child-getenv "quillBundle_invocationDirectory")
                          (vok-test-child-getenv "quillBundle_invocationName")))
                 :env `(("quillBundle_invocationDirectory" . ,(nth 0 case))
                        ("quillBundle_invocationName" . ,(nth 1 case))))))
        (should (equal (list later case r)
                       (list later case
                             (if later
                                 (list (nth 2 case) (nth 3 case) nil nil)
                               (list :old :old (nth 0 case) (nth 1 case))))))))))

(ert-deftest vok-handoff/invocation-assigned-before-cleared ()
  "A failure while the hand-off is cleared finds the host variable assigned."
  (should (equal (vok-test-child
                  '(progn
                     (vok-test-fail-when 'setenv (lambda (name &rest _)
                                                   (equal name "quillBundle_invocationName"))
                                         '(signal vok-test-failure ("setenv")))
                     (list (condition-case err (vok-test-load) (t err))
                           invocation-name (getenv "quillBundle_invocationName")))
                  :env '(("quillBundle_invocationName" . "ed")))
                 '((vok-test-failure "setenv") "ed" "ed"))))

(ert-deftest vok-handoff/second-run-changes-nothing ()
  "With the hand-offs taken, a second load finds nothing to do."
  (should (equal (vok-test-child
                  '(progn
                     (vok-test-load)
                     (let ((env (copy-sequence process-environment))
                           (dir invocation-directory) (name invocation-name))
                       (vok-test-load)
                       (list (equal env process-environment)
                             (equal dir invocation-directory) (equal name invocation-name))))
                  :env '(("quillBundle_siteLisp" . "/w") ("EMACSLOADPATH" . "/w:")
                         ("quillBundle_invocationDirectory" . "/opt/bin")
                         ("quillBundle_invocationName" . "ed")))
                 '(t t t))))

;;; handoff-tests.el ends here
