;;; sizes-tests.el --- Large inputs  -*- lexical-binding: t -*-

;; Copyright (C) 2026 The profile-startup developers
;;
;; This file is part of profile-startup, free software under the GNU
;; General Public License, version 3 or later; see COPYING.

;;; Commentary:

;; Large inputs.

;;; Code:

(require 'vok-test)

(defun vok-sizes--field (i)
  "Return colon-path field number I: about 100 bytes."
  (concat (format "/store/%06d-" i) (make-string 95 ?x)))

(ert-deftest vok-sizes/large-colon-path ()
  "A 1 MiB EMACSLOADPATH of 10,000 fields: the launcher's entry goes,
every other field stays in its place."
  (let* ((fields (mapcar #'vok-sizes--field (number-sequence 1 10000)))
         (entry (nth 4999 fields))
         (with (mapconcat #'identity (append (list entry) fields (list entry "")) ":"))
         (expected (mapconcat #'identity (append (delete entry (copy-sequence fields)) (list ""))
                              ":")))
    (should (> (length with) (* 1024 1024)))
    ;; No program can be started with a variable this large (Linux takes
    ;; 128 KiB at most for one), so the host's own view is what counts:
    ;; `getenv-internal' gives the bytes as the environment holds them.
    (let ((r (vok-test-child
              `(progn
                 (vok-test-setenv '(("quillBundle_siteLisp" . ,entry) ("EMACSLOADPATH" . ,with)))
                 (vok-test-load)
                 (list :path (getenv-internal "EMACSLOADPATH")
                       :hand-off (getenv-internal "quillBundle_siteLisp"))))))
      (should (equal (length (plist-get r :path)) (length expected)))
      (should (equal r (list :path expected :hand-off nil))))))

(ert-deftest vok-sizes/ten-thousand-roots ()
  "10,000 roots, a few with library directories, some multibyte."
  (vok-test-with-tree tree '("r7/share/emacs/site-lisp/" "été9000/share/emacs/site-lisp/")
    (let* ((roots (mapcar (lambda (i) (concat tree (if (= i 9000) "été" "r") (number-to-string i)))
                          (number-sequence 1 10000)))
           (r (vok-test-child
               `(let ((old load-path) (eln native-comp-eln-load-path))
                  ;; Too large for a program's environment: set in the host.
                  (setenv "VOK_PROFILES" ,(mapconcat #'identity roots "\n "))
                  (vok-test-load)
                  (require 'woman)
                  (list (length (vok--profile-paths))
                        (seq-take load-path (- (length load-path) (length old)))
                        (- (length native-comp-eln-load-path) (length eln))
                        (nth 1 native-comp-eln-load-path)
                        (nth 10000 native-comp-eln-load-path)
                        (nth 9999 woman-manpath))))))
      (should (equal r (list 10000
                             (list (concat tree "été9000/share/emacs/site-lisp")
                                   (concat tree "r7/share/emacs/site-lisp"))
                             10000
                             (concat tree "r10000/share/emacs/native-lisp/")
                             (concat tree "r1/share/emacs/native-lisp/")
                             (concat tree "r1/share/man/")))))))

;;; sizes-tests.el ends here
