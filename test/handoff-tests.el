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
    ;; Bytes that are not UTF-8, multibyte text, blanks and newlines are
    ;; text like any other, kept byte for byte.
    ("/w\377" "/\377a:/w\377:/w:/\303\251t\303\251:" "/\377a:/w:/\303\251t\303\251:")
    ("/\303\251" "/\303\251:/x\200y" "/x\200y")
    ("/w x\ny" "/w x\ny:/w x\ny :\t/a\n:" "/w x\ny :\t/a\n:")
    ("/w" nil nil)
    (nil "/w:/a" "/w:/a")
    (nil nil nil)))

(ert-deftest vok-handoff/path-handoff-table ()
  "Both pairs, every case, in one editor: what a started program sees.
Each case sets both variables before its load, so that none sees another's."
  (should (equal (vok-test-child
                  `(mapcar (lambda (row)
                             (pcase-let ((`(,handoff ,path ,entry ,before) row))
                               (vok-test-setenv (list (cons handoff entry) (cons path before)))
                               (vok-test-load)
                               (list (getenv handoff) (vok-test-child-getenv path)
                                     (assoc handoff (vok-test-child-environment)))))
                           ',(cl-loop for pair in vok-handoff-pairs
                                      append (cl-loop for case in vok-handoff-path-cases
                                                      collect (list (car pair) (cdr pair)
                                                                    (nth 0 case) (nth 1 case))))))
                 (cl-loop for _pair in vok-handoff-pairs
                          append (cl-loop for case in vok-handoff-path-cases
                                          collect (list nil (nth 2 case) nil))))))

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

(defconst vok-handoff-invocation-cases
  ;; hand-off directory, hand-off name, expected `invocation-directory'
  ;; and `invocation-name' (:old for untouched)
  `(("/opt/tool/bin" "ed" "/opt/tool/bin/" "ed")
    ("/opt/tool/bin/" nil "/opt/tool/bin/" :old)
    ("/opt/my tools" " ed " "/opt/my tools/" " ed ")
    ;; Only an absolute, local directory counts, and only the name of a
    ;; program in it: the rest is cleared, and the host's own value stays.
    ("tool/bin" "sub/tool" :old :old)
    ;; A name that `expand-file-name' does not take as a program in the
    ;; directory, or that holds a control character.
    ("/opt/bin" "." "/opt/bin/" :old)
    ("/opt/bin" ".." "/opt/bin/" :old)
    ("/opt/bin" "~" "/opt/bin/" :old)
    ("/opt/bin" "~root" "/opt/bin/" :old)
    ("/opt/bin" "ed\t" "/opt/bin/" :old)
    ("/opt/bin" "ed\nx" "/opt/bin/" :old)
    ("/opt/bin" "e~d" "/opt/bin/" "e~d")
    ("/proc/self/cwd" "ed" :old "ed")
    ;; Already in directory form, held to the rule all the same.
    ("/proc/self/cwd/" "ed" :old "ed")
    ("bin/" nil :old :old)
    ("bin" "../../tmp/x" :old :old)
    (" " "/opt/ed" :old :old)
    ("" "" :old :old)
    ("/ssh:vok-unreachable.invalid:/bin" "ed" :old "ed")
    ("/opt/bin\n" nil :old :old)
    ("/opt/x.iso/bin" nil :old :old)
    ("/opt/a//ssh:vok-unreachable.invalid:/bin" nil :old :old)
    (nil nil :old :old)))

(ert-deftest vok-handoff/invocation-restore ()
  "The later revision assigns and clears; the earlier one touches neither.
Each revision in one editor, the host's values set again before each case."
  (dolist (module (list vok-test-module vok-test-module-earlier))
    (let ((later (equal module vok-test-module)))
      (should (equal (list later
                           (vok-test-child
                            `(let ((dir invocation-directory) (name invocation-name))
                               (mapcar (lambda (case)
                                         (setq invocation-directory dir invocation-name name)
                                         (vok-test-setenv
                                          (list (cons "quillBundle_invocationDirectory" (nth 0 case))
                                                (cons "quillBundle_invocationName" (nth 1 case))))
                                         (vok-test-load ,module)
                                         (list (if (equal invocation-directory dir) :old
                                                 invocation-directory)
                                               (if (equal invocation-name name) :old invocation-name)
                                               (getenv "quillBundle_invocationDirectory")
                                               (getenv "quillBundle_invocationName")
                                               (featurep 'tramp)))
                                       ',vok-handoff-invocation-cases))))
                     (list later
                           (mapcar (lambda (case)
                                     (if later
                                         (list (nth 2 case) (nth 3 case) nil nil nil)
                                       (list :old :old (nth 0 case) (nth 1 case) nil)))
                                   vok-handoff-invocation-cases)))))))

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
