;;; install-tests.el --- Installing, uninstalling, building again  -*- lexical-binding: t -*-

;; Copyright (C) 2026 The profile-startup developers

;; This file is part of profile-startup, free software under the GNU
;; General Public License, version 3 or later; see COPYING.

;;; Commentary:

;; What an install puts in place, that `make uninstall' takes it back and
;; nothing else, never outside the prefix or through a symbolic link,
;; that a site-start which is not the unit's is kept and put back, that
;; an install that stops halfway leaves no part of a file, and that
;; builds from two directories are the same byte for byte.  The cases
;; name no installed file: what an install put in place is what CMake's
;; own record of it says.

;;; Code:

(require 'vok-test)

(defvar vok-install-source-dir (getenv "VOK_TEST_SOURCE_DIR")
  "The checkout.")

(defun vok-install-contents (file)
  "FILE's bytes, :directory for a directory, or (:link TARGET) for a link."
  (cond ((file-symlink-p file) (list :link (file-symlink-p file)))
        ((file-directory-p file) :directory)
        (t (with-temp-buffer
             (set-buffer-multibyte nil)
             (insert-file-contents-literally file)
             (buffer-string)))))

(defun vok-install-files (dir)
  "Every file and directory below DIR, with its contents, as an alist.
Links are listed, not followed."
  (let ((file-name-handler-alist nil))
    (mapcar (lambda (f) (cons (file-relative-name f dir) (vok-install-contents f)))
            (sort (directory-files-recursively dir "" t (lambda (d) (not (file-symlink-p d))))
                  #'string<))))

(defun vok-install-uninstall (prefix &rest environment)
  "Take back the install in PREFIX, ENVIRONMENT added; return (STATUS OUTPUT)."
  (with-temp-buffer
    (let ((process-environment (append environment process-environment)))
      (list (call-process (expand-file-name "profile-startup-install" vok-test-build-dir) nil t nil
                          "uninstall" prefix)
            (buffer-string)))))

(defun vok-install-cmake-record ()
  "The files that CMake says its last install put in place."
  (with-temp-buffer
    (insert-file-contents (expand-file-name "install_manifest.txt" vok-test-build-dir))
    (split-string (buffer-string) "\n" t)))

(defun vok-install-manifest (prefix)
  "The manifest of the install in PREFIX, as text."
  (with-temp-buffer
    (insert-file-contents (concat prefix "share/doc/profile-startup/install-manifest"))
    (buffer-string)))

(defun vok-install-one-line (output)
  "OUTPUT with each line break and the indentation after it as one blank."
  (replace-regexp-in-string "\n *" " " output))

(defconst vok-install-prefixes
  ;; name, the prefix's name in the fixture, what it holds before (as for
  ;; `vok-test-make-tree'), or :none for a prefix that does not exist yet
  '(("an empty prefix" "empty" ())
    ("a prefix that does not exist yet" "new" :none)
    ("a prefix with other files where the unit's go" "other"
     ("bin/other" "share/emacs/site-lisp/other.el" "share/emacs/site-lisp/pkg/"
      "share/man/man1/other.1" "share/man/man5/mine.5" "share/doc/other/README"))
    ("a prefix whose name holds glob characters, blanks and $" "gl[1] *?{a,b} $HOME"
     ("share/emacs/site-lisp/my-own.el" "share/man/man5/mine.5")))
  "Prefixes to install into and take the install back from.")

(ert-deftest vok-install/install-and-uninstall ()
  "An install into each kind of prefix, and `make uninstall' after it.
The install's list is CMake's record of what it put in place; nothing
in the tree names the build; uninstalling leaves the prefix as it was,
the prefix's own directory gone when the install made it, and names only
what it removed; a file changed since is kept, and named."
  (skip-unless vok-test-build-dir)
  (vok-test-with-tree tree '()
    (pcase-dolist (`(,name ,dir ,before) vok-install-prefixes)
      (ert-info (name)
        (let ((prefix (concat tree dir "/")))
          (unless (eq before :none)
            (make-directory prefix t)
            (vok-test-make-tree prefix before))
          (let ((as-it-was (and (file-directory-p prefix) (vok-install-files prefix))))
            (pcase-let ((`(,status ,output) (vok-test-install prefix)))
              (should (equal (list status output) (list 0 output))))
            (let* ((installed (vok-install-cmake-record))
                   (manifest (vok-install-manifest prefix)))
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
            (pcase-let ((`(,status ,output) (vok-install-uninstall prefix)))
              (should (eq status 0))
              ;; Each directory it says it removed is gone.
              (dolist (removed (split-string output "\n" t))
                (when (string-match "Removed: \\(.*\\)" removed)
                  (should-not (file-exists-p (match-string 1 removed))))))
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
      (should (eq 0 (car (vok-install-uninstall "/usr/local" (concat "DESTDIR=" stage)))))
      ;; The install made the staged tree, and the uninstall takes it back.
      (should-not (file-exists-p stage)))
    ;; A file changed since the install stays, and the uninstall says so.
    (let ((prefix (concat tree "changed/")))
      (make-directory prefix)
      (vok-test-install prefix)
      (let ((changed (concat prefix "share/emacs/site-lisp/profile-startup-report.el")))
        (write-region ";; mine\n" nil changed t 'silent)
        (pcase-let ((`(,status ,output) (vok-install-uninstall prefix)))
          (should (eq status 0))
          (should (string-search (concat changed " changed since it was installed: kept")
                                 (vok-install-one-line output))))
        (should (equal (mapcar #'car (vok-install-files prefix))
                       '("share" "share/emacs" "share/emacs/site-lisp"
                         "share/emacs/site-lisp/profile-startup-report.el")))))))

(ert-deftest vok-install/an-upgrade-takes-away-what-it-no-longer-installs ()
  "A file that an earlier install put in place and this one does not goes,
if it is as that install left it, and the manifest no longer names it; a
file of that kind that was changed since stays, as the user's."
  (skip-unless vok-test-build-dir)
  (vok-test-with-tree tree '()
    (let* ((prefix (concat tree "prefix/"))
           (site (concat prefix "share/emacs/site-lisp/"))
           (old "share/emacs/site-lisp/profile-startup-report-record.elc")
           (changed "share/emacs/site-lisp/profile-startup-old.el"))
      (make-directory prefix)
      (should (eq 0 (car (vok-test-install prefix))))
      ;; As an older version's install left its libraries.
      (write-region ";; the old record\n" nil (concat prefix old))
      (write-region ";; as installed\n" nil (concat prefix changed))
      (write-region (format "file %s %s\nfile %s %s\n"
                            (secure-hash 'sha256 ";; the old record\n") old
                            (secure-hash 'sha256 ";; as installed\n") changed)
                    nil (concat prefix "share/doc/profile-startup/install-manifest") t)
      (write-region ";; mine\n" nil (concat prefix changed) t)
      (pcase-let ((`(,status ,output) (vok-test-install prefix)))
        (should (eq status 0))
        (should (string-search (concat "Removed: " prefix old ", which an earlier install put in "
                                       "place and this one does not")
                               (vok-install-one-line output))))
      (should-not (file-exists-p (concat prefix old)))
      (should (file-exists-p (concat prefix changed)))
      (should-not (string-search old (vok-install-manifest prefix)))
      (should (file-exists-p (concat site "profile-startup-record.elc")))
      ;; The uninstall then keeps the changed file, and takes the rest.
      (should (eq 0 (car (vok-install-uninstall prefix))))
      (should (equal (mapcar #'car (vok-install-files prefix))
                     (list "share" "share/emacs" "share/emacs/site-lisp" changed))))))

;; Prefixes that an ordinary user owns, made ready by that user for root's
;; install or uninstall to act outside them.  Each row: its name; a form
;; run in the installed prefix PREFIX before the uninstall (or, with
;; :before-install, before the install), where VICTIM is a directory
;; outside it; whether the install must stop; and what VICTIM must hold
;; afterwards, as it held it before.
(defconst vok-install-hostile
  '(("manifest lines that climb out of the prefix"
     (with-temp-file (concat prefix "share/doc/profile-startup/install-manifest")
       (insert-file-contents (concat prefix "share/doc/profile-startup/install-manifest"))
       (goto-char (point-max))
       (insert (format "file %s ../victim/precious\n" (secure-hash 'sha256 "precious\n"))
               (format "file %s %svictim/precious\n" (secure-hash 'sha256 "precious\n")
                       (string-remove-prefix "/" (file-name-directory (directory-file-name prefix))))
               "dir ../victim/empty\n" "dir share/../../victim/empty\n")))
    ("a directory of the prefix replaced by a link to another, with the unit's file"
     (progn (copy-file (concat prefix "share/man/man1/profile-startup-report.1")
                       (concat victim "man1/profile-startup-report.1"))
            (delete-directory (concat prefix "share/man") t)
            (make-symbolic-link victim (concat prefix "share/man"))))
    ("a link where the manifest goes" :before-install
     (progn (make-directory (concat prefix "share/doc/profile-startup") t)
            (make-symbolic-link (concat victim "precious")
                                (concat prefix "share/doc/profile-startup/install-manifest"))))
    ("a library directory that is a link to another" :before-install :stops
     (progn (make-directory (concat prefix "share/emacs") t)
            (make-symbolic-link victim (concat prefix "share/emacs/site-lisp")))))
  "What a hostile owner of a prefix leaves there.")

(ert-deftest vok-install/nothing-outside-the-prefix-or-through-a-link ()
  "Root's install and uninstall into a prefix made ready by someone else
act inside it alone and never through a symbolic link: what lies
outside stays as it was."
  (skip-unless vok-test-build-dir)
  (vok-test-with-tree tree '()
    (pcase-dolist (`(,name . ,row) vok-install-hostile)
      (ert-info (name)
        (let* ((prefix (concat tree (md5 name) "/prefix/"))
               (victim (concat tree (md5 name) "/victim/"))
               (before-install (memq :before-install row))
               (stops (memq :stops row))
               (form (car (last row))))
          (make-directory prefix t)
          (vok-test-make-tree victim '("empty/" "man1/"))
          (write-region "precious\n" nil (concat victim "precious"))
          (when before-install (eval form `((prefix . ,prefix) (victim . ,victim))))
          (let ((as-it-was (vok-install-files victim)))
            (pcase-let ((`(,status ,output) (vok-test-install prefix)))
              (should (equal (list status (and stops (string-search "symbolic link" output) t))
                             (list (if stops 1 0) (and stops t)))))
            (unless before-install (eval form `((prefix . ,prefix) (victim . ,victim))))
            (setq as-it-was (vok-install-files victim))
            (unless stops (vok-install-uninstall prefix))
            (should (equal (vok-install-files victim) as-it-was))
            (should (equal (with-temp-buffer (insert-file-contents (concat victim "precious"))
                                             (buffer-string))
                           "precious\n"))))))))

(defun vok-install-old-site-starts (version tree)
  "The site-start.el and site-start.elc that VERSION installed, made in TREE.
From the checkout's history, as that version's build made them with
this editor.  Return their directory."
  (let* ((dir (concat tree "v" version "/"))
         (default-directory vok-install-source-dir))
    (make-directory dir t)
    (pcase version
      ("1.0"
       (call-process "git" nil (list :file (concat dir "site-start.el")) nil
                     "show" "8732a91^:install/site-start.el")
       (let ((default-directory dir))
         (call-process vok-test-emacs nil nil nil "-Q" "--batch" "-f" "batch-byte-compile"
                       "site-start.el")))
      ("1.1"
       (let ((source (concat dir "source/")) (build (concat dir "build/")))
         (make-directory source)
         (call-process "sh" nil nil nil "-c"
                       (format "git archive 9062d78 | tar -x -C %s" (shell-quote-argument source)))
         (dolist (args `(("-S" ,source "-B" ,build "-DBUILD_TESTING=OFF")
                         ("--build" ,build "--target" "lisp")))
           (with-temp-buffer (apply #'call-process vok-test-cmake nil t nil args)))
         (dolist (f '("site-start.el" "site-start.elc"))
           (copy-file (concat build f) (concat dir f))))))
    dir))

(defconst vok-install-site-starts
  ;; name, what lies in the site directory (a file and a form that makes
  ;; it, or a released version), and whether it is the unit's
  '(("another site-start.el" ("site-start.el" (insert "(setq mine t)\n")) nil)
    ("another compiled site-start.elc"
     ("site-start.elc" (progn (insert "(setq mine t)\n") (write-file "site-start.el")
                              (byte-compile-file "site-start.el") (delete-file "site-start.el")))
     nil)
    ("another site-start.el that quotes the unit's mark in a comment"
     ("site-start.el" (insert ";; (defconst profile-startup-site-start \"1.2\")\n"
                              ";; Show what profile-startup did to this editor\n(setq mine t)\n"))
     nil)
    ("the unit's own, as this version installs it"
     ("site-start.el" (insert-file-contents (expand-file-name "site-start.el" vok-test-build-dir)))
     t)
    ("the unit's own, as 1.0 installed it" "1.0" t)
    ("the unit's own, as 1.1 installed it" "1.1" t))
  "What may lie where the unit's site-start goes.")

(ert-deftest vok-install/a-site-start-that-is-not-the-units-is-kept ()
  "An install stops before a site-start that is not the unit's, and says so.
Nothing is installed, and the file stays; told to, the install replaces
it, keeps it beside the unit's under a name that says so, and the
uninstall puts it back.  The unit's own, of this version or a released
one, is replaced without a word."
  (skip-unless vok-test-build-dir)
  (vok-test-with-tree tree '()
    (pcase-dolist (`(,name ,what ,units) vok-install-site-starts)
      (ert-info (name)
        (let* ((prefix (concat tree (md5 name) "/"))
               (site (concat prefix "share/emacs/site-lisp/")))
          (make-directory site t)
          (if (stringp what)
              ;; Made from the checkout's history, where there is one.
              (let ((old (and (executable-find "git")
                              (file-directory-p (expand-file-name ".git" vok-install-source-dir))
                              (vok-install-old-site-starts what tree))))
                (dolist (f '("site-start.el" "site-start.elc"))
                  (when old (copy-file (concat old f) (concat site f)))))
            (with-temp-buffer
              (let ((default-directory site) (byte-compile-verbose nil) (inhibit-message t))
                (eval (cadr what) t)
                (when (buffer-modified-p)
                  (write-region nil nil (concat site (car what)) nil 'silent)))))
          (let ((as-it-was (vok-install-files prefix)))
            (pcase-let ((`(,status ,output) (vok-test-install prefix)))
              (if units
                  (should (equal (list status (string-search "Kept" output)) '(0 nil)))
                (let ((file (car what)))
                  (should-not (eq status 0))
                  (should (string-search (concat site file " is not the unit's site-start")
                                         (vok-install-one-line output)))
                  (should (equal (vok-install-files prefix) as-it-was))
                  (pcase-let ((`(,status ,output)
                               (vok-test-install prefix "PROFILE_STARTUP_REPLACE_SITE_START=yes")))
                    (should (eq status 0))
                    (should (string-search (format "Kept: %s%s, which is not the unit's, as %s%s.before-profile-startup"
                                                   site file site file)
                                           (vok-install-one-line output))))
                  (should (string-search (format "\nkept share/emacs/site-lisp/%s\n" file)
                                         (vok-install-manifest prefix)))
                  ;; An install again keeps what it kept.
                  (should (eq 0 (car (vok-test-install prefix))))
                  (should (eq 0 (car (vok-install-uninstall prefix))))
                  (should (equal (vok-install-files prefix) as-it-was))
                  (vok-test-install prefix "PROFILE_STARTUP_REPLACE_SITE_START=yes"))))
            ;; Either way, the unit's site-start is there now.
            (should (equal (vok-install-contents (concat site "site-start.el"))
                           (vok-install-contents (expand-file-name "site-start.el"
                                                                   vok-test-build-dir))))
            ;; One put in its place after the install stays at the
            ;; uninstall, and so does the one that the install kept.
            (unless units
              (let* ((file (concat site (car what)))
                     (kept (concat file ".before-profile-startup"))
                     (kept-contents (vok-install-contents kept))
                     (other ";; Another package's site-start.\n"))
                (write-region other nil file nil 'silent)
                (pcase-let ((`(,status ,output) (vok-install-uninstall prefix)))
                  (should (eq status 0))
                  (should (string-search (concat file " is there again")
                                         (vok-install-one-line output))))
                (should (equal (vok-install-contents file) other))
                (should (equal (vok-install-contents kept) kept-contents))))))))))

(ert-deftest vok-install/an-install-that-stops-leaves-no-part-of-a-file ()
  "A directory where a file of the unit goes stops the install before it
puts anything in place; once it is gone, the install runs.  On a full
disk, as root, the files of an earlier install stay whole, and the
install that stops leaves no copy behind."
  (skip-unless vok-test-build-dir)
  (vok-test-with-tree tree '()
    (let* ((prefix (concat tree "prefix/"))
           (blocker (concat prefix "bin/profile-startup-report/")))
      (make-directory blocker t)
      (pcase-let ((`(,status ,output) (vok-test-install prefix)))
        (should-not (eq status 0))
        (should (string-search (concat (directory-file-name blocker) " is a directory, where a file"
                                       " of the unit goes.  Move it, then install again.")
                               (vok-install-one-line output)))
        (should (string-search "Nothing was put in place." (vok-install-one-line output))))
      (should (equal (vok-install-files prefix) '(("bin" . :directory)
                                                  ("bin/profile-startup-report" . :directory))))
      (delete-directory blocker)
      (should (eq 0 (car (vok-test-install prefix))))
      (should (string-search "\ndir share/emacs/site-lisp\n" (vok-install-manifest prefix)))
      (should (eq 0 (car (vok-install-uninstall prefix))))
      (should (equal (vok-install-files prefix) '(("bin" . :directory)))))
    ;; A disk of its own, which the second install fills.  In a chroot
    ;; whose root is no mount of its own, mounts cannot be made private;
    ;; the install there is the same CMake script as here.
    (when (and (zerop (user-uid)) (executable-find "unshare")
               (eq 0 (call-process "unshare" nil nil nil
                                   "--mount" "--propagation" "private" "true")))
      (let ((prefix (concat tree "full/")))
        (make-directory prefix)
        (with-temp-buffer
          (should (eq 0 (call-process
                         "unshare" nil t nil "--mount" "--propagation" "private" "sh" "-ec"
                         (format "mount -t tmpfs -o size=1m,mode=755 tmpfs %1$s
%2$s --install %3$s --prefix %1$s >/dev/null
sha256sum %1$s/share/emacs/site-lisp/* > %4$s
dd if=/dev/zero of=%1$s/filler bs=1k 2>/dev/null || :
if %2$s --install %3$s --prefix %1$s >/dev/null 2>&1; then echo installed; fi
rm %1$s/filler
sha256sum -c %4$s >/dev/null && echo whole
ls -A %1$s/share/emacs/site-lisp | grep '^\\.' || :"
                                 (shell-quote-argument prefix)
                                 (shell-quote-argument vok-test-cmake)
                                 (shell-quote-argument vok-test-build-dir)
                                 (shell-quote-argument (concat tree "sums"))))))
          (should (equal (buffer-string) "whole\n")))))))

(ert-deftest vok-install/make-takes-each-prefix-as-one-word ()
  "`make install' and `make uninstall' pass PREFIX and DESTDIR as given,
blanks, quotes and $ included."
  (skip-unless (and vok-test-build-dir (executable-find "make")))
  (vok-test-with-tree tree '()
    (let* ((prefix (concat tree "a b$HOME 'q'"))
           (default-directory vok-install-source-dir))
      (should (eq 0 (call-process "sh" nil nil nil "-c"
                                  (vok-install-make-command "install" (concat "PREFIX=" prefix)
                                                            "DESTDIR="))))
      (should (file-exists-p (concat prefix "/share/emacs/site-lisp/site-start.el")))
      (should (eq 0 (call-process "sh" nil nil nil "-c"
                                  (vok-install-make-command "uninstall" (concat "PREFIX=" prefix)
                                                            "DESTDIR="))))
      (should (equal (directory-files tree nil "\\`[^.]") nil)))))

(ert-deftest vok-install/the-second-hosts-chroot-tool ()
  "tools/host-chroot refuses a --bind that would hide the chroot's own
directories, and a kill -9 of it ends what it started."
  (let ((tool (expand-file-name "tools/host-chroot" vok-install-source-dir)))
    (skip-unless (and (zerop (user-uid))
                      (file-exists-p (concat (or (getenv "VOK_CHROOT_CACHE")
                                                 "/var/cache/profile-startup")
                                             "/debian-12-emacs-30/.profile-startup-stamp"))))
    (dolist (dir '("/" "/usr"))
      (with-temp-buffer
        (should (equal (list dir (call-process tool nil t nil "30.1" "run" "--bind" dir "--" "true")
                             (and (string-search "would hide the chroot's own" (buffer-string)) t))
                       (list dir 1 t)))))
    (let* ((marker (format "sleep 1000.%06d" (random 1000000)))
           (p (start-process "chroot" nil tool "30.1" "run" "--" "sh" "-c" (concat "exec " marker)))
           (deadline (+ (float-time) 60))
           (running (lambda () (eq 0 (call-process "pgrep" nil nil nil "-f" marker)))))
      (while (and (not (funcall running)) (< (float-time) deadline)) (sleep-for 0.1))
      (should (funcall running))
      (signal-process p 'KILL)
      (while (and (funcall running) (< (float-time) deadline)) (sleep-for 0.1))
      (should-not (funcall running)))))

(defun vok-install-build (source build &rest options)
  "Configure the checkout's copy SOURCE into BUILD with OPTIONS, and build it."
  (dolist (args (list (append (list "-S" source "-B" build "-DBUILD_TESTING=OFF") options)
                      (list "--build" build "-j" (number-to-string (num-processors)))))
    (with-temp-buffer
      (unless (eq 0 (apply #'call-process vok-test-cmake nil t nil args))
        (ert-fail (list 'vok-install-build-failed args (buffer-string)))))))

(ert-deftest vok-install/builds-from-two-directories-are-the-same ()
  "The checkout copied to two directories, each built in a directory of its
own: the installed trees are the same byte for byte.  A `$HOME' in the
checkout's path makes the editor read no other file at configure.  Built
for the earlier revision alone, the installed site-start runs that one."
  (skip-unless (and vok-test-build-dir (executable-find "git")
                    (file-directory-p (expand-file-name ".git" vok-install-source-dir))))
  (vok-test-with-tree tree '()
    (let ((files (with-temp-buffer
                   (call-process "git" nil t nil "-C" vok-install-source-dir "ls-files")
                   (split-string (buffer-string) "\n" t)))
          (trees nil))
      ;; What the editor would read for the third checkout's files if it
      ;; took "$HOME" in its path for the home.
      (let ((planted (concat tree "three/inj" (getenv "HOME") "/checkout/startup/write-facts.el")))
        (make-directory (file-name-directory planted) t)
        (with-temp-file planted
          (insert (format "(write-region \"\" nil %S)\n(kill-emacs 1)\n" (concat tree "planted-ran")))))
      (let ((source (concat tree "three/inj$HOME/checkout/")))
        (dolist (f files)
          (let ((to (expand-file-name f source)))
            (make-directory (file-name-directory to) t)
            (copy-file (expand-file-name f vok-install-source-dir) to t t)))
        ;; The configure, and the build of the Lisp: where the editor reads.
        (dolist (args (list (list "-S" source "-B" (concat source "out") "-DBUILD_TESTING=OFF")
                            (list "--build" (concat source "out") "--target" "lisp")))
          (with-temp-buffer
            (unless (eq 0 (apply #'call-process vok-test-cmake nil t nil args))
              (ert-fail (list 'vok-install-build-failed args (buffer-string))))))
        (should (file-exists-p (concat source "out/site-start.elc")))
        (should-not (file-exists-p (concat tree "planted-ran"))))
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

(defun vok-install-checkout-files (regexp)
  "The checkout's files whose names match REGEXP, relative to it.
As git lists them where it can, or else every file but the build's."
  (let ((default-directory vok-install-source-dir))
    (if (and (executable-find "git") (file-directory-p ".git"))
        (seq-filter (lambda (f) (string-match-p regexp f))
                    (split-string (shell-command-to-string "git ls-files") "\n" t))
      (mapcar (lambda (f) (file-relative-name f vok-install-source-dir))
              (directory-files-recursively
               vok-install-source-dir regexp nil
               (lambda (dir) (not (string-match-p "/\\(\\.git\\|build[^/]*\\)\\'" dir))))))))

(ert-deftest vok-install/every-lisp-file-compiles-cleanly ()
  "Every Lisp file of the checkout byte-compiles with no warning, on this
host: the suites, the bench, the record and the samples, as the build
compiles the installed files."
  (skip-unless vok-test-build-dir)
  (vok-test-with-tree out '()
    (dolist (file (vok-install-checkout-files "\\.el\\'"))
      (with-temp-buffer
        (let ((default-directory vok-install-source-dir))
          (call-process vok-test-emacs nil t nil "-Q" "--batch" "-L" "test" "-L" "lisp"
                        "-L" vok-test-build-dir
                        "--eval" (prin1-to-string
                                  `(setq byte-compile-error-on-warn t
                                         byte-compile-dest-file-function
                                         (lambda (f) (concat ,out (file-name-nondirectory f) "c"))))
                        "-f" "batch-byte-compile" file))
        (goto-char (point-min))
        (flush-lines "\\`\\(Loading .*\\)?\\'")
        (should (equal (list file (string-trim (buffer-string))) (list file "")))))))

(ert-deftest vok-install/every-source-file-carries-the-notice ()
  "Every file of the checkout but the documents carries the copyright and
licence notice near its head."
  (skip-unless (and (executable-find "git")
                    (file-directory-p (expand-file-name ".git" vok-install-source-dir))))
  (let ((default-directory vok-install-source-dir))
    (dolist (file (split-string (shell-command-to-string "git ls-files") "\n" t))
      (unless (string-match-p "\\(\\`\\|/\\)\\(README\\|NEWS\\|COPYING\\|\\.gitignore\\|[^/]*\\.md\\)\\'"
                              file)
        (with-temp-buffer
          (insert-file-contents file nil 0 1000)
          (ert-info (file)
            (should (re-search-forward
                     "Copyright (C) [0-9]+ The profile-startup developers" nil t))
            (should (re-search-forward "GNU General Public License\\|GNU\n[^\n]*General Public License"
                                       nil t))))))))

;;; Trust, kills, words

(defun vok-install-as-nobody (&rest command)
  "COMMAND's argument list, run as `vok-test-unprivileged-user'."
  (let ((id (number-to-string vok-test-unprivileged-user)))
    (append (list "setpriv" (concat "--reuid=" id) (concat "--regid=" id) "--clear-groups")
            command)))

(defun vok-install-chown (file &optional group-only)
  "Give FILE, and all below it, to `vok-test-unprivileged-user'.
With GROUP-ONLY, only its group."
  (let ((id (number-to-string vok-test-unprivileged-user)))
    (call-process "chown" nil nil nil "-R" (if group-only (concat ":" id) (concat id ":" id))
                  file)))

(defconst vok-install-untrusted
  ;; name, how the fixture's directory of that name is made ready before
  ;; the install (the prefix lies below it, or is it), and what the
  ;; refusal says of it
  '(("a prefix that another user owns" "owned/"
     (vok-install-chown dir)
     ("is owned by nobody (uid 65534), who is neither you (root, uid 0) nor root"
      "Run this as nobody, who owns it"))
    ("a directory on the way that anyone can change" "open/"
     (set-file-modes dir #o777)
     ("can be changed by any user (mode 0777)" "chmod o-w"))
    ("a directory on the way that a group can change" "group/"
     (progn (vok-install-chown dir t) (set-file-modes dir #o775))
     ("can be changed by the members of its group nogroup (mode 0775)" "chmod g-w"))
    ("a shared directory as the prefix" "shared/"
     (set-file-modes dir #o1777)
     ("is shared (mode 1777)" "PREFIX=")))
  "Directories that the install and the uninstall must not trust.")

(ert-deftest vok-install/trusts-only-what-nobody-else-can-change ()
  "As root, on prefixes that another user could change on the way: the
install and the uninstall refuse before they act, say which directory,
why and how to go on; nothing is put in place or removed, inside the
prefix or outside it, while that user races to swap a directory and a
link.  A sticky directory on the way is fine, and so is a prefix that is
a link, whose true name the install and the uninstall use."
  (skip-unless (and vok-test-build-dir (zerop (user-uid)) (executable-find "setpriv")))
  (vok-test-with-tree tree '()
    (set-file-modes tree #o755)
    (pcase-dolist (`(,name ,dir ,make-ready ,words) vok-install-untrusted)
      (ert-info (name)
        (let* ((dir (concat tree dir))
               (prefix (if (string-prefix-p "a shared" name) dir (concat dir "prefix/")))
               (victim (concat tree "victim/")))
          (vok-test-make-tree victim '("share/doc/profile-startup/"))
          (write-region "precious\n" nil (concat victim "share/doc/profile-startup/install-manifest"))
          ;; A whole install first, made by root, which the uninstall is to
          ;; refuse to take back once the directory is untrusted.
          (make-directory prefix t)
          (should (eq 0 (car (vok-test-install prefix))))
          (eval make-ready `((dir . ,dir)))
          (let* ((as-it-was (list (vok-install-files prefix) (vok-install-files victim)))
                 ;; The prefix's owner swaps its documents' directory for a
                 ;; link to the victim's, and back, all the while.
                 (racer (and (string-prefix-p "a prefix that another user owns" name)
                             (apply #'start-process "racer" nil
                                    (vok-install-as-nobody
                                     "sh" "-c"
                                     (format "cd %s/share/doc && while :; do mv profile-startup d.x; ln -s %s profile-startup; rm profile-startup; mv d.x profile-startup; done"
                                             (shell-quote-argument prefix)
                                             (shell-quote-argument (concat victim "share/doc/profile-startup"))))))))
            (unwind-protect
                (dolist (run (list (lambda () (vok-test-install prefix))
                                   (lambda () (vok-install-uninstall prefix))))
                  (pcase-let ((`(,status ,output) (funcall run)))
                    (let ((output (vok-install-one-line output)))
                      (ert-info (output :prefix "Output: ")
                        (should-not (eq status 0))
                        (dolist (w (append words '("Nothing was")))
                          (should (equal (list w (and (string-search w output) t)) (list w t))))))))
              (when racer
                (delete-process racer)
                ;; A command it had started may still end its step.
                (sleep-for 0.2)))
            ;; Stopped anywhere in its loop, the racer may have left the
            ;; link in the directory's place, the directory aside, or both.
            (let ((docs (concat prefix "share/doc/profile-startup")))
              (when (file-symlink-p docs) (delete-file docs))
              (when (file-exists-p (concat prefix "share/doc/d.x"))
                (rename-file (concat prefix "share/doc/d.x") docs)))
            (should (equal (list (vok-install-files prefix) (vok-install-files victim)) as-it-was))))))
    ;; /tmp's kind on the way, and a prefix that is a link.
    (let* ((sticky (concat tree "sticky/"))
           (real (concat sticky "real/"))
           (link (concat tree "link")))
      (make-directory real t)
      (set-file-modes sticky #o1777)
      (make-symbolic-link real link)
      (pcase-let ((`(,status ,output) (vok-test-install link)))
        (should (equal (list status (and (string-search (concat link " is " (directory-file-name real)
                                                                "; installing into")
                                                        (vok-install-one-line output))
                                         t))
                       '(0 t))))
      (should (file-exists-p (concat real "share/emacs/site-lisp/site-start.el")))
      (should (file-symlink-p link))
      (should (eq 0 (car (vok-install-uninstall link))))
      (should (equal (vok-install-files real) nil)))))

(defconst vok-install-co-user-ways
  ;; name, what the co-user makes (a shell command run as that user in
  ;; the fixture TREE, VICTIM being root's), the prefix and DESTDIR to
  ;; install with (relative to TREE), what the refusal says, and the
  ;; racer that swaps, all the while, what the co-user may swap there
  '(("a co-user's link in a sticky directory as PREFIX"
     "ln -s \"$VICTIM\" sticky/pfx" "sticky/pfx" nil
     ("sticky/pfx is a symbolic link that nobody (uid 65534) made")
     "while :; do rm -f sticky/pfx; mkdir sticky/pfx; rmdir sticky/pfx; ln -s \"$VICTIM\" sticky/pfx; done")
    ("a co-user's link as DESTDIR" "ln -s \"$VICTIM\" sticky/stage" "/usr/local" "sticky/stage"
     ("sticky/stage is a symbolic link that nobody (uid 65534) made") nil)
    ("a co-user's link on the way" "ln -s ../real sticky/way" "sticky/way/pfx" nil
     ("sticky/way is a symbolic link that nobody (uid 65534) made") nil)
    ("a root directory on the way that an ACL lets the co-user write" nil "acl/pfx" nil
     ("acl lets the user nobody (uid 65534) write in it, by an entry of its access control list"
      "setfacl -x u:65534")
     "cd acl && while :; do mv pfx x; ln -s \"$VICTIM\" pfx; rm pfx; mkdir pfx; rmdir pfx; mv x pfx; done"))
  "Ways by which a co-user could make root's install act elsewhere.")

(ert-deftest vok-install/a-co-users-link-or-acl-is-never-trusted ()
  "As root: a co-user's link as the prefix, as DESTDIR or on the way, and a
root directory on the way whose access control list lets the co-user
write, each refuse the install and the uninstall before they act, and
say why; with the co-user swapping directories and links there all the
while, 40 installs and 40 uninstalls touch nothing outside.  Root's own
link in the sticky directory is followed to its true name."
  (skip-unless (and vok-test-build-dir (zerop (user-uid)) (executable-find "setpriv")))
  (vok-test-with-tree tree '("sticky/" "real/" "acl/pfx/" "victim/")
    (set-file-modes tree #o755)
    (set-file-modes (concat tree "sticky") #o1777)
    (set-file-modes (concat tree "victim") #o700)
    ;; A whole install where the co-user wants root to act.
    (let ((victim (concat tree "victim/"))
          (process-environment (cons (concat "VICTIM=" tree "victim") process-environment)))
      (should (eq 0 (vok-install-tool "install" victim)))
      (skip-unless (set-file-acl (concat tree "acl")
                                 "user::rwx\nuser:65534:rwx\ngroup::r-x\nmask::rwx\nother::r-x\n"))
      (vok-install-chown (concat tree "acl/pfx"))
      (let ((as-it-was (vok-install-files victim)))
        (pcase-dolist (`(,name ,make ,prefix ,destdir ,words ,racer) vok-install-co-user-ways)
          (ert-info (name)
            (let ((default-directory tree)
                  (prefix (if (string-prefix-p "/" prefix) prefix (concat tree prefix)))
                  (process-environment (append (and destdir (list (concat "DESTDIR=" tree destdir)))
                                               process-environment)))
              (when make
                (should (eq 0 (apply #'call-process (car (vok-install-as-nobody "sh"))
                                     nil nil nil (cdr (vok-install-as-nobody "sh" "-c" make))))))
              (dolist (command '("install" "uninstall"))
                (pcase-let ((`(,status ,output)
                             (with-temp-buffer
                               (list (call-process (expand-file-name "profile-startup-install"
                                                                     vok-test-build-dir)
                                                   nil t nil command "--emacs" "" prefix)
                                     (buffer-string)))))
                  (ert-info ((vok-install-one-line output) :prefix "Output: ")
                    (should-not (eq status 0))
                    (dolist (w (append words '("Nothing was")))
                      (should (string-search w (vok-install-one-line output)))))))
              (when racer
                (let ((p (apply #'start-process "racer" nil (vok-install-as-nobody "sh" "-c" racer))))
                  ;; Where the name is not there at that moment, root's
                  ;; install makes a directory of its own there, which
                  ;; nobody else can take away: it may then go on.
                  (unwind-protect
                      (dotimes (_ 40)
                        (dolist (command '("install" "uninstall"))
                          (vok-install-tool command prefix)))
                    (delete-process p)
                    (sleep-for 0.2))
                  (when (and (file-directory-p prefix) (not (file-symlink-p prefix))
                             (eq 0 (file-attribute-user-id (file-attributes prefix))))
                    (vok-install-tool "uninstall" prefix))))
              (should (equal (vok-install-files victim) as-it-was))
              (should (equal (vok-install-files (concat tree "real/")) nil)))))
        ;; Root's own link in the sticky directory.
        (make-symbolic-link (concat tree "real") (concat tree "sticky/mine"))
        (pcase-let ((`(,status ,output)
                     (with-temp-buffer
                       (list (call-process (expand-file-name "profile-startup-install"
                                                             vok-test-build-dir)
                                           nil t nil "install" "--emacs" ""
                                           (concat tree "sticky/mine"))
                             (buffer-string)))))
          (should (equal (list status (and (string-search (concat "sticky/mine is " tree "real")
                                                          output)
                                           t))
                         '(0 t))))
        (should (file-exists-p (concat tree "real/share/emacs/site-lisp/site-start.el")))
        (should (eq 0 (vok-install-tool "uninstall" (concat tree "sticky/mine"))))
        (should (equal (vok-install-files (concat tree "real/")) nil))
        (should (equal (vok-install-files victim) as-it-was))))))

(defconst vok-install-steps '("mkdirat" "renameat" "renameat2" "unlinkat")
  "The calls by which the install and the uninstall change the tree.")

(defun vok-install-tool (command prefix &optional strace)
  "Run the install program's COMMAND on PREFIX, under STRACE's arguments if given.
The editor is not asked whether it loads the install."
  (let ((tool (expand-file-name "profile-startup-install" vok-test-build-dir)))
    (with-temp-buffer
      (apply #'call-process (if strace "strace" tool) nil t nil
             (append (and strace (append '("-qq") strace (list tool)))
                     (list command) (and (equal command "install") '("--emacs" ""))
                     (list prefix))))))

(defun vok-install-steps (command prefix)
  "How many times COMMAND on PREFIX makes each of `vok-install-steps', an alist."
  (vok-test--with-temporary-files ((trace "vok-strace"))
    (vok-install-tool command prefix
                      (list "-e" (concat "trace=" (string-join vok-install-steps ",")) "-o" trace))
    (with-temp-buffer
      (insert-file-contents trace)
      (mapcar (lambda (call) (cons call (how-many (concat "^" call "(") (point-min) (point-max))))
              vok-install-steps))))

(defun vok-install-killed (command prefix call n)
  "Run COMMAND on PREFIX, killed with SIGKILL as it makes its Nth CALL."
  (vok-install-tool command prefix
                    ;; strace injects only into the calls that it traces.
                    (list "-o" "/dev/null" "-e" (concat "trace=" call)
                          "-e" (format "inject=%s:signal=KILL:when=%d" call n))))

(defun vok-install-an-older-install (prefix)
  "Install into PREFIX, then make it look like the install of another version.
Each installed file gets a line more; the journal says so."
  (vok-test-install prefix)
  (let ((manifest (concat prefix "share/doc/profile-startup/install-manifest")))
    (with-temp-buffer
      (insert-file-contents manifest)
      (goto-char (point-min))
      (while (re-search-forward "^file [0-9a-f]+ \\(.*\\)$" nil t)
        (let* ((name (match-string 1))
               (file (concat prefix name)))
          (write-region "\n;; an older version\n" nil file t 'silent)
          (replace-match (concat "file " (with-temp-buffer
                                           (set-buffer-multibyte nil)
                                           (insert-file-contents-literally file)
                                           (secure-hash 'sha256 (current-buffer)))
                                 " " name)
                         t t)))
      (write-region nil nil manifest nil 'silent))))

(ert-deftest vok-install/a-killed-install-is-taken-back-or-completed ()
  "An install killed with SIGKILL at each step of its work (each directory
made, each file put in place or removed, each journal), into a prefix that
it makes and as an upgrade: `make uninstall' afterwards leaves no file
and no directory of the unit, and never a site-start without its module;
an install again completes it.  An uninstall killed at each of its steps:
one more leaves nothing."
  (skip-unless (and vok-test-build-dir (executable-find "strace")))
  (vok-test-with-tree tree '()
    (let* ((whole (let ((p (concat tree "whole/p/")))
                    (make-directory p t)
                    (vok-install-tool "install" p)
                    (prog1 (vok-install-files p) (vok-install-tool "uninstall" p))))
           (install-steps (vok-install-steps "install" (concat tree "count/p/")))
           (uninstall-steps (vok-install-steps "uninstall" (concat tree "count/p/"))))
      (should (> (apply #'+ (mapcar #'cdr install-steps)) 20))
      (should (> (apply #'+ (mapcar #'cdr uninstall-steps)) 15))
      (dolist (upgrade '(nil t))
        (pcase-dolist (`(,call . ,count) install-steps)
          (dotimes (i count)
            (let ((n (1+ i)))
              (ert-info ((format "%s killed at %s %d of %d" (if upgrade "an upgrade" "an install")
                                 call n count))
                (let* ((holder (concat tree (format "k%s-%s-%d/" (if upgrade "u" "") call n)))
                       (prefix (concat holder "p/")))
                  (make-directory holder)
                  (when upgrade (vok-install-an-older-install prefix))
                  (vok-install-killed "install" prefix call n)
                  ;; Never a site-start whose module is not there.
                  (let ((site (concat prefix "share/emacs/site-lisp/")))
                    (when (file-exists-p (concat site "site-start.elc"))
                      (should (file-exists-p (concat site "profile-startup.so")))))
                  ;; Where the kill came before anything was made, there
                  ;; is nothing to take back, and it says so.
                  (pcase-let ((`(,status ,output)
                               (vok-install-uninstall prefix)))
                    (should (equal (list (or (eq status 0)
                                             (and (string-search "nothing to take back" output) t))
                                         (string-search "changed since" output))
                                   (list t nil))))
                  (should (equal (vok-install-files holder) nil))
                  (when upgrade (vok-install-an-older-install prefix))
                  (vok-install-killed "install" prefix call n)
                  (should (eq 0 (vok-install-tool "install" prefix)))
                  (should (string-suffix-p "\ncomplete\n" (vok-install-manifest prefix)))
                  (should (equal (seq-remove (lambda (f) (string-suffix-p "install-manifest" (car f)))
                                             (vok-install-files prefix))
                                 (seq-remove (lambda (f) (string-suffix-p "install-manifest" (car f)))
                                             whole)))
                  (vok-install-uninstall prefix)
                  (should (equal (vok-install-files holder) nil))))))))
      (pcase-dolist (`(,call . ,count) uninstall-steps)
        (dotimes (i count)
          (let ((n (1+ i)))
            (ert-info ((format "an uninstall killed at %s %d of %d" call n count))
              (let* ((holder (concat tree (format "kx-%s-%d/" call n)))
                     (prefix (concat holder "p/")))
                (make-directory holder)
                (vok-install-tool "install" prefix)
                (vok-install-killed "uninstall" prefix call n)
                (pcase-let ((`(,status ,output) (vok-install-uninstall prefix)))
                  (should (or (eq status 0) (string-search "nothing to take back" output))))
                (should (equal (vok-install-files holder) nil))))))))))

(ert-deftest vok-install/a-replaced-site-start-that-is-a-link ()
  "A site-start that is a link, replaced when told to: kept as that link,
loaded at every start after the unit, and put back as that link."
  (skip-unless vok-test-build-dir)
  (vok-test-with-tree tree '()
    (let* ((prefix (concat tree "prefix/"))
           (site (concat prefix "share/emacs/site-lisp/"))
           (admin (concat tree "admin-site-start.el")))
      (make-directory site t)
      (write-region "(setq vok-admin-ran (1+ (if (boundp 'vok-admin-ran) vok-admin-ran 0)))\n"
                    nil admin)
      (make-symbolic-link admin (concat site "site-start.el"))
      (pcase-let ((`(,status ,output)
                   (vok-test-install prefix "PROFILE_STARTUP_REPLACE_SITE_START=yes")))
        (should (equal (list status (and (string-search "loads it after the unit at every start"
                                                        (vok-install-one-line output))
                                         t))
                       '(0 t))))
      (should (equal (file-symlink-p (concat site "site-start.el.before-profile-startup")) admin))
      (should (equal (vok-test-child
                      '(list (and (boundp 'vok-admin-ran) vok-admin-ran) (fboundp 'vok--profile-paths))
                      :emacs-args '()
                      :env `(("HOME" . ,tree) ("EMACSLOADPATH" . ,(concat site ":"))))
                     '(1 t)))
      (should (eq 0 (car (vok-install-uninstall prefix))))
      (should (equal (file-symlink-p (concat site "site-start.el")) admin))
      (should-not (file-exists-p (concat site "site-start.el.before-profile-startup"))))))

(defun vok-install-make-command (target &rest variables)
  "The command that `make TARGET VARIABLES...' runs for TARGET itself.
Read from make's dry run, so that nothing is built."
  (let ((default-directory vok-install-source-dir))
    (with-temp-buffer
      ;; Under a make of its own (make test-all), make would print where
      ;; it is unless told not to.
      (apply #'call-process "make" nil t nil "-s" "-n" "--no-print-directory" target
             (concat "BUILD=" vok-test-build-dir) variables)
      ;; The install's own line, which make would run.
      (goto-char (point-max))
      (re-search-backward "^DESTDIR=")
      (let ((start (point)))
        (while (progn (end-of-line) (eq (char-before) ?\\))
          (forward-line))
        (string-replace "\\\n" "" (buffer-substring start (point)))))))

(ert-deftest vok-install/stripped-for-packagers ()
  "`make install STRIP=yes' strips the modules as `cmake --install --strip'
does; no module carries the compilers' notes."
  (skip-unless (and vok-test-build-dir (executable-find "make") (executable-find "readelf")))
  (vok-test-with-tree tree '()
    (let ((default-directory vok-install-source-dir))
      (should (eq 0 (call-process "sh" nil nil nil "-c"
                                  (vok-install-make-command "install" "STRIP=yes"
                                                            (concat "PREFIX=" tree) "DESTDIR=")))))
    (dolist (module (directory-files (concat tree "share/emacs/site-lisp") t "\\.so\\'"))
      (with-temp-buffer
        (call-process "readelf" nil t nil "-S" "-W" module)
        (should-not (string-search ".symtab" (buffer-string)))
        (should-not (string-search ".comment" (buffer-string)))))))

(ert-deftest vok-install/an-install-the-editor-does-not-load-says-how ()
  "An install into a prefix whose site directory this machine's editor does
not search ends with the line for the environment and the line for
early-init.el that make the editor load it, and each line does; into one
that it searches, the install says nothing of it."
  (skip-unless vok-test-build-dir)
  (vok-test-with-tree tree '("home/.emacs.d/")
    (let* ((prefix (concat tree "prefix/"))
           (site (concat prefix "share/emacs/site-lisp"))
           (home (concat tree "home/"))
           (loaded '(and profile-startup-record t)))
      (make-directory prefix)
      (pcase-let ((`(,status ,output) (vok-test-install prefix)))
        (should (eq status 0))
        (should (string-search (format "does not look in %s, so it does not run the unit" site)
                               (vok-install-one-line output)))
        (should (string-match "^    EMACSLOADPATH='\\(.*\\)':$" output))
        (should (equal (match-string 1 output) site))
        (should (string-match "^    \\((push .* load-path)\\)$" output))
        (let ((line (match-string 1 output)))
          (with-temp-file (concat home ".emacs.d/early-init.el") (insert line "\n"))
          (should (vok-test-child loaded :emacs-args '() :terminal t :env `(("HOME" . ,home))))))
      (should (vok-test-child loaded :emacs-args '()
                              :env `(("HOME" . ,home) ("EMACSLOADPATH" . ,(concat site ":")))))
      (pcase-let ((`(,status ,output)
                   (vok-test-install prefix (concat "EMACSLOADPATH=" site ":"))))
        (should (eq status 0))
        (should-not (string-search "does not look in" output))))))

(defun vok-install-in-namespace (mounts script &rest args)
  "Run the shell SCRIPT as root in a mount namespace of its own.
MOUNTS are directories that get an empty file system of their own there
first.  ARGS are SCRIPT's positional arguments.  Return (STATUS OUTPUT),
or nil where this machine cannot make such a namespace (a chroot whose
root is no mount)."
  (when (and (zerop (user-uid)) (executable-find "unshare")
             (eq 0 (call-process "unshare" nil nil nil "--mount" "--propagation" "private" "true")))
    (with-temp-buffer
      (list (apply #'call-process "unshare" nil t nil "--mount" "--propagation" "private"
                   "sh" "-ec"
                   (concat (mapconcat (lambda (m) (format "mount -t tmpfs -o mode=755 tmpfs %s\n"
                                                          (shell-quote-argument m)))
                                      mounts "")
                           script)
                   "sh" args)
            (buffer-string)))))

(ert-deftest vok-install/a-drop-in-for-the-machine ()
  "`SITE_START_D' installs, in place of site-start, a drop-in that Debian's
start runs: every editor runs the unit and sets up the profiles'
packages, once, beside a user's own install of the unit in front of the
load path; the drop-in comes last and the uninstall takes it back.  As
root, in a mount namespace with an /etc/emacs/site-start.d of its own."
  (skip-unless (and vok-test-build-dir (file-directory-p "/etc/emacs/site-start.d")))
  (vok-test-with-tree tree '("p/share/emacs/site-lisp/pkg/" "user/" "home/")
    (set-file-modes tree #o755)
    (with-temp-file (concat tree "p/share/emacs/site-lisp/pkg/pkg-autoloads.el")
      (insert "(setq vok-pkg-set-up (1+ (if (boundp 'vok-pkg-set-up) vok-pkg-set-up 0)))\n"))
    (should (eq 0 (vok-install-tool "install" (concat tree "user/"))))
    (let* ((tool (expand-file-name "profile-startup-install" vok-test-build-dir))
           (prefix (concat tree "machine"))
           (form (prin1-to-string
                  '(princ (format "%S\n" (list (plist-get profile-startup-record :unit)
                                               (and (boundp 'vok-pkg-set-up) vok-pkg-set-up)
                                               (locate-library "site-start"))))))
           (result
            (vok-install-in-namespace
             '("/etc/emacs/site-start.d")
             "\"$1\" install --emacs '' --site-start-d /etc/emacs/site-start.d \"$2\" >/dev/null
ls /etc/emacs/site-start.d
ls \"$2/share/emacs/site-lisp\" | grep -c '^site-start' || :
HOME=\"$3/home\" VOK_PROFILES=\"$3/p\" \"$4\" --batch --eval \"$5\" 2>/dev/null
HOME=\"$3/home\" VOK_PROFILES=\"$3/p\" EMACSLOADPATH=\"$3/user/share/emacs/site-lisp:\" \"$4\" --batch --eval \"$5\" 2>/dev/null
\"$1\" uninstall \"$2\" >/dev/null
ls -A /etc/emacs/site-start.d
test -e \"$2\" || echo gone"
             tool prefix (directory-file-name tree) vok-test-emacs form)))
      (skip-unless result)
      (should (equal result
                     (list 0 (concat "50profile-startup.el\n"
                                     "0\n"
                                     (format "%S\n" (list (concat prefix "/share/emacs/site-lisp/profile-startup.so")
                                                          1 nil))
                                     ;; The user's install comes first on the
                                     ;; load path; the unit still runs once.
                                     (format "%S\n" (list (concat prefix "/share/emacs/site-lisp/profile-startup.so")
                                                          1
                                                          (concat tree "user/share/emacs/site-lisp/site-start.elc")))
                                     "gone\n")))))
    (vok-install-tool "uninstall" (concat tree "user/"))))

(ert-deftest vok-install/the-hint-and-the-warning-as-the-editor-starts ()
  "The install asks the editor as it starts (not under -Q) whether it
searches the site directory: into this machine's /usr/local, nothing to
say; with an administrator's /etc/emacs/site-start.el in front, a plain
warning that names it and the drop-in as the way out; with the drop-in,
nothing again.  As root, in a mount namespace with a /usr/local and an
/etc/emacs of its own."
  (skip-unless vok-test-build-dir)
  (let ((result (vok-install-in-namespace
                 '("/usr/local" "/etc/emacs")
                 "mkdir /etc/emacs/site-start.d
\"$1\" install /usr/local
echo '(setq admin t)' > /etc/emacs/site-start.el
\"$1\" install /usr/local
\"$1\" install --site-start-d /etc/emacs/site-start.d /usr/local
\"$1\" uninstall /usr/local >/dev/null
find /usr/local /etc/emacs/site-start.d -mindepth 1"
                 (expand-file-name "profile-startup-install" vok-test-build-dir))))
    (skip-unless result)
    (pcase-let ((`(,status ,output) result))
      (should (eq status 0))
      (let ((lines (split-string output "\n" t)))
        (should-not (seq-find (lambda (l) (string-search "does not look in" l)) lines))
        (should (equal (seq-filter (lambda (l) (string-search "warning" l)) lines)
                       '("profile-startup: warning: this machine's editor loads /etc/emacs/site-start.el as its site-start, which comes before /usr/local/share/emacs/site-lisp on its load path and hides the unit's: the editor loads only the first site-start it finds.  To have every editor run the unit beside it, install a drop-in for its site-start.d instead: make install SITE_START_D=DIR (on Debian, /etc/emacs/site-start.d).")))
        ;; The drop-in took the site-start's place; nothing of the install
        ;; is left.
        (should (equal (seq-remove (lambda (l) (string-match-p "\\`\\(profile-startup:\\|Removed: \\)" l))
                                   lines)
                       nil))))))

;;; install-tests.el ends here
