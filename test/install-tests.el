;;; install-tests.el --- Installing, uninstalling, building again  -*- lexical-binding: t -*-

;; Copyright (C) 2026 The profile-startup developers

;; This file is part of profile-startup, free software under the GNU
;; General Public License, version 3 or later; see COPYING.

;;; Commentary:

;; What an install puts in place, that `make uninstall' takes it back and
;; nothing else, that a site-start which is not the unit's is kept, and
;; that builds from two directories are the same byte for byte.  The
;; cases name no installed file: what an install put in place is what
;; CMake's own record of it says.

;;; Code:

(require 'vok-test)

(defvar vok-install-source-dir (getenv "VOK_TEST_SOURCE_DIR")
  "The checkout.")

(defun vok-install-contents (file)
  "FILE's bytes, or :directory for a directory."
  (if (file-directory-p file) :directory
    (with-temp-buffer
      (set-buffer-multibyte nil)
      (insert-file-contents-literally file)
      (buffer-string))))

(defun vok-install-files (dir)
  "Every file and directory below DIR, with its contents, as an alist."
  (mapcar (lambda (f) (cons (file-relative-name f dir) (vok-install-contents f)))
          (sort (directory-files-recursively dir "" t) #'string<)))

(defun vok-install-uninstall (prefix)
  "Take back the install in PREFIX; return (STATUS OUTPUT)."
  (with-temp-buffer
    (list (call-process vok-test-cmake nil t nil (concat "-DPREFIX=" prefix) "-P"
                        (expand-file-name "install/uninstall.cmake" vok-install-source-dir))
          (buffer-string))))

(defun vok-install-cmake-record ()
  "The files that CMake says its last install put in place."
  (with-temp-buffer
    (insert-file-contents (expand-file-name "install_manifest.txt" vok-test-build-dir))
    (split-string (buffer-string) "\n" t)))

(defconst vok-install-prefixes
  ;; name, what the prefix holds before (as for `vok-test-make-tree'),
  ;; or :none for a prefix that does not exist yet
  '(("an empty prefix" ())
    ("a prefix that does not exist yet" :none)
    ("a prefix with other files where the unit's go"
     ("bin/other" "share/emacs/site-lisp/other.el" "share/emacs/site-lisp/pkg/"
      "share/man/man1/other.1" "share/doc/other/README"))))

(ert-deftest vok-install/install-and-uninstall ()
  "An install into each kind of prefix, and `make uninstall' after it.
The install's list is CMake's record of what it put in place; nothing
in the tree names the build; uninstalling leaves the prefix as it was,
but for a file changed since, which it keeps and names."
  (skip-unless vok-test-build-dir)
  (vok-test-with-tree tree '()
    (pcase-dolist (`(,name ,before) vok-install-prefixes)
      (ert-info (name)
        (let ((prefix (concat tree (md5 name) "/")))
          (unless (eq before :none)
            (make-directory prefix t)
            (vok-test-make-tree prefix before))
          (let ((as-it-was (and (file-directory-p prefix) (vok-install-files prefix))))
            (pcase-let ((`(,status ,output) (vok-test-install prefix)))
              (should (equal (list status output) (list 0 output))))
            (let* ((installed (vok-install-cmake-record))
                   (manifest (with-temp-buffer
                               (insert-file-contents
                                (concat prefix "share/doc/profile-startup/install-manifest"))
                               (buffer-string))))
              (should (> (length installed) 5))
              (dolist (file installed)
                (should (string-prefix-p prefix file))
                ;; The manifest holds each, by its name in the prefix.
                (should (string-search (concat " " (string-remove-prefix prefix file) "\n")
                                       manifest))
                (with-temp-buffer
                  (set-buffer-multibyte nil)
                  (insert-file-contents-literally file)
                  (dolist (path (list vok-test-build-dir vok-install-source-dir))
                    (goto-char (point-min))
                    (should-not (search-forward (directory-file-name path) nil t))))))
            (pcase-let ((`(,status ,_) (vok-install-uninstall prefix)))
              (should (eq status 0)))
            (should (equal (and (file-directory-p prefix) (vok-install-files prefix))
                           as-it-was))))))
    ;; A staged install, as a package is made: the manifest lies in the
    ;; staged tree, and names the files by their place in the prefix.
    (let ((stage (concat tree "stage")))
      (pcase-let ((`(,status ,output) (vok-test-install "/usr/local" (concat "DESTDIR=" stage))))
        (should (equal (list status output) (list 0 output))))
      (with-temp-buffer
        (insert-file-contents (concat stage "/usr/local/share/doc/profile-startup/install-manifest"))
        (should (re-search-forward " share/emacs/site-lisp/site-start.el$" nil t))
        (should-not (search-forward stage nil t)))
      (let ((process-environment (cons (concat "DESTDIR=" stage) process-environment)))
        (should (eq 0 (car (vok-install-uninstall "/usr/local")))))
      (should-not (directory-files-recursively stage "")))
    ;; A file changed since the install stays, and the uninstall says so.
    (let ((prefix (concat tree "changed/")))
      (make-directory prefix)
      (vok-test-install prefix)
      (let ((changed (concat prefix "share/emacs/site-lisp/profile-startup-report.el")))
        (write-region ";; mine\n" nil changed t 'silent)
        (pcase-let ((`(,status ,output) (vok-install-uninstall prefix)))
          (should (eq status 0))
          (should (string-search (concat changed " changed since it was installed: kept")
                                 (replace-regexp-in-string "\n *" " " output))))
        (should (equal (mapcar #'car (vok-install-files prefix))
                       '("share" "share/emacs" "share/emacs/site-lisp"
                         "share/emacs/site-lisp/profile-startup-report.el")))))))

(defconst vok-install-site-starts
  ;; name, the file in the site directory and a form that makes it, and
  ;; whether it is the unit's
  '(("another site-start.el" "site-start.el" (insert "(setq mine t)\n") nil)
    ("another compiled site-start.elc" "site-start.elc"
     (progn (insert "(setq mine t)\n") (write-file "site-start.el")
            (byte-compile-file "site-start.el") (delete-file "site-start.el"))
     nil)
    ("the unit's own, from an earlier install" "site-start.el"
     (insert-file-contents (expand-file-name "site-start.el" vok-test-build-dir))
     t)))

(ert-deftest vok-install/a-site-start-that-is-not-the-units-is-kept ()
  "An install stops before a site-start that is not the unit's, and says so.
Nothing is installed, and the file stays; told to, the install replaces
it; the unit's own is replaced without a word."
  (skip-unless vok-test-build-dir)
  (vok-test-with-tree tree '()
    (pcase-dolist (`(,name ,file ,make ,units) vok-install-site-starts)
      (ert-info (name)
        (let* ((prefix (concat tree (md5 name) "/"))
               (site (concat prefix "share/emacs/site-lisp/")))
          (make-directory site t)
          (with-temp-buffer
            (let ((default-directory site) (byte-compile-verbose nil) (inhibit-message t))
              (eval make t)
              (when (buffer-modified-p) (write-region nil nil (concat site file) nil 'silent))))
          (let ((as-it-was (vok-install-files prefix)))
            (pcase-let ((`(,status ,output) (vok-test-install prefix)))
              (if units
                  (should (eq status 0))
                (should-not (eq status 0))
                (should (string-search (concat site file " is not the unit's site-start")
                                       (replace-regexp-in-string "\n *" " " output)))
                (should (equal (vok-install-files prefix) as-it-was))
                (pcase-let ((`(,status ,_) (vok-test-install
                                            prefix "PROFILE_STARTUP_REPLACE_SITE_START=yes")))
                  (should (eq status 0)))))
            ;; Either way, the unit's site-start is there now.
            (should (equal (vok-install-contents (concat site "site-start.el"))
                           (vok-install-contents (expand-file-name "site-start.el"
                                                                   vok-test-build-dir))))))))))

(defun vok-install-build (source build &rest options)
  "Configure the checkout's copy SOURCE into BUILD with OPTIONS, and build it."
  (dolist (args (list (append (list "-S" source "-B" build "-DBUILD_TESTING=OFF") options)
                      (list "--build" build "-j" (number-to-string (num-processors)))))
    (with-temp-buffer
      (unless (eq 0 (apply #'call-process vok-test-cmake nil t nil args))
        (ert-fail (list 'vok-install-build-failed args (buffer-string)))))))

(ert-deftest vok-install/builds-from-two-directories-are-the-same ()
  "The checkout copied to two directories, each built in a directory of its
own: the installed trees are the same byte for byte.  Built for the
earlier revision alone, the installed site-start runs that one."
  (skip-unless (and vok-test-build-dir (executable-find "git")
                    (file-directory-p (expand-file-name ".git" vok-install-source-dir))))
  (vok-test-with-tree tree '()
    (let ((files (with-temp-buffer
                   (call-process "git" nil t nil "-C" vok-install-source-dir "ls-files")
                   (split-string (buffer-string) "\n" t)))
          (trees nil))
      (dolist (copy '("one/src/" "two/deeper/checkout/"))
        (let ((source (concat tree copy)))
          (dolist (f files)
            (let ((to (expand-file-name f source)))
              (make-directory (file-name-directory to) t)
              (copy-file (expand-file-name f vok-install-source-dir) to t t)))
          (vok-install-build source (concat source "out"))
          (let ((prefix (concat tree copy "prefix/")))
            (make-directory prefix)
            (let ((vok-test-build-dir (concat source "out")))
              (should (eq 0 (car (vok-test-install prefix)))))
            (push (vok-install-files prefix) trees))))
      (should (equal (car trees) (cadr trees)))
      ;; The earlier revision alone.
      (let ((vok-test-build-dir (concat tree "one/src/out"))
            (prefix (concat tree "earlier/")))
        (vok-install-build (concat tree "one/src/") vok-test-build-dir
                           "-DPROFILE_STARTUP_REVISION=earlier"
                           "-DPROFILE_STARTUP_INSTALL_BOTH=OFF")
        (make-directory prefix)
        (should (eq 0 (car (vok-test-install prefix))))
        (let ((site (concat prefix "share/emacs/site-lisp/")))
          (should (file-exists-p (concat site "profile-startup-earlier.so")))
          (should-not (file-exists-p (concat site "profile-startup.so")))
          (should (equal (vok-test-child
                          '(list (fboundp 'vok--profile-paths)
                                 (equal invocation-name "ed")
                                 (getenv "quillBundle_invocationName"))
                          :emacs-args '()
                          :env `(("HOME" . ,tree) ("EMACSLOADPATH" . ,(concat site ":"))
                                 ("quillBundle_invocationName" . "ed")))
                         '(t nil "ed"))))))))

(ert-deftest vok-install/every-source-file-carries-the-notice ()
  "Every file of the checkout but the documents carries the copyright and
licence notice near its head."
  (skip-unless (and (executable-find "git")
                    (file-directory-p (expand-file-name ".git" vok-install-source-dir))))
  (let ((default-directory vok-install-source-dir))
    (dolist (file (split-string (shell-command-to-string "git ls-files") "\n" t))
      (unless (string-match-p "\\(\\`\\|/\\)\\(README\\(\\.md\\)?\\|NEWS\\|COPYING\\|\\.gitignore\\)\\'"
                              file)
        (with-temp-buffer
          (insert-file-contents file nil 0 1000)
          (ert-info (file)
            (should (re-search-forward
                     "Copyright (C) [0-9]+ The profile-startup developers" nil t))
            (should (re-search-forward "GNU General Public License\\|GNU\n[^\n]*General Public License"
                                       nil t))))))))

;;; install-tests.el ends here
