;;; repeat-tests.el --- Many loads in one editor  -*- lexical-binding: t -*-

(require 'vok-test)

(defun vok-repeat-rss-kib ()
  "The process's resident memory, in KiB."
  (with-temp-buffer
    (insert-file-contents "/proc/self/status")
    (re-search-forward "^VmRSS:[ \t]*\\([0-9]+\\)")
    (string-to-number (match-string 1))))

(defun vok-repeat-loads (n)
  "Load the unit N times, the lists that the stages grow reset each time."
  (let ((load-path0 load-path)
        (eln0 native-comp-eln-load-path)
        (after0 after-load-alist))
    (dotimes (_ n)
      (setenv "quillBundle_siteLisp" "/w")
      (setenv "EMACSLOADPATH" "/w:/a")
      (setenv "quillBundle_invocationName" "ed")
      (vok-test-load)
      (setq load-path load-path0
            native-comp-eln-load-path eln0
            after-load-alist after0
            vok-test-handed nil))))

(ert-deftest vok-repeat/ten-thousand-loads-keep-memory-flat ()
  "10,000 ordinary loads after 1,000 to warm up: the resident memory after
a garbage collection grows by less than 1 MiB."
  (vok-test-with-tree tree '("a/share/emacs/site-lisp/sub/" "b/share/emacs/site-lisp/")
    (let ((r (vok-test-child
              '(progn
                 (byte-compile 'vok-repeat-loads)
                 (vok-repeat-loads 1000)
                 (garbage-collect)
                 (let ((before (vok-repeat-rss-kib)))
                   (vok-repeat-loads 10000)
                   (garbage-collect)
                   (list before (vok-repeat-rss-kib))))
              :files (list (symbol-file 'vok-repeat-rss-kib))
              :timeout 900
              :env `(("VOK_PROFILES" . ,(concat tree "a " tree "b " tree "c"))))))
      (message "memory after 1,000 loads: %d KiB; after 10,000 more: %d KiB (%+d KiB)"
               (nth 0 r) (nth 1 r) (- (nth 1 r) (nth 0 r)))
      ;; Under --module-assertions the host keeps books on every value
      ;; (3.8 MiB per 10,000 loads of an empty module), and a sanitizer
      ;; holds freed memory back: the bound holds for the plain host.
      (unless (or vok-test-sanitizer-runtimes (member "--module-assertions" vok-test-emacs-flags))
        (should (< (- (nth 1 r) (nth 0 r)) 1024))))))

;;; repeat-tests.el ends here
