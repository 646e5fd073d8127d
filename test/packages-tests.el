;;; packages-tests.el --- Setting up the profiles' packages, at start and in a running editor  -*- lexical-binding: t -*-

;; Copyright (C) 2026 The profile-startup developers
;;
;; This file is part of profile-startup, free software under the GNU
;; General Public License, version 3 or later; see COPYING.

;;; Commentary:

;; The set-up that site-start runs after the unit, from what the unit's
;; walk listed, and `profile-startup-refresh'.  Each case starts a fresh
;; child that loads the unit as site-start does (through the record) and
;; sets up the packages as site-start does.

;;; Code:

(require 'vok-test)

(defconst vok-packages-file (or load-file-name buffer-file-name)
  "This file, which the children that make packages load too.")

(defun vok-packages-make (tree packages)
  "Make PACKAGES in TREE: each (PROFILE NAME SUFFIXES [FORM]).
The package directory PROFILE/share/emacs/site-lisp/NAME gets NAME.el
and an autoloads file for each of SUFFIXES (\".el\", \".elc\",
\".el.gz\"), each of which notes in `vok-ran' that it ran, by its file's
name, and then evaluates FORM."
  (pcase-dolist (`(,profile ,place ,suffixes ,form) packages)
    (let ((dir (format "%s%s/share/emacs/site-lisp/%s/" tree profile place))
          (name (file-name-nondirectory place)))
      (make-directory dir t)
      (with-temp-file (concat dir name ".el") (insert (format "(provide '%s)\n" name)))
      (dolist (suffix suffixes)
        (let* ((file (concat dir name "-autoloads" suffix))
               (source (format ";;; -*- lexical-binding: t -*-\n(push %S vok-ran)\n(autoload '%s-cmd %S nil t)\n%s\n"
                              (file-name-nondirectory file) name name (or form ""))))
          (pcase suffix
            (".elc" (let ((el (make-temp-file "vok-autoloads" nil ".el" source))
                          (byte-compile-verbose nil) (inhibit-message t))
                      (byte-compile-file el)
                      (rename-file (concat el "c") file t)
                      (delete-file el)))
            (_ (let ((coding-system-for-write 'utf-8-unix) (inhibit-message t))
                 ;; A name ending in .gz is written compressed.
                 (write-region source nil file nil 'silent)))))))))

(defun vok-packages-env (tree &rest profiles)
  "The environment of a child whose VOK_PROFILES lists PROFILES of TREE."
  `(("VOK_PROFILES" . ,(mapconcat (lambda (p) (concat tree p)) profiles " "))))

(defconst vok-packages-start
  '(progn
     (defvar vok-ran nil)
     (profile-startup-record-load vok-test-module)
     (profile-startup-record-set-up-packages))
  "What site-start does, in a child: the unit, then the set-up.")

(ert-deftest vok-packages/set-up-loads-each-winner-by-its-whole-name ()
  "Each name's winning copy, compiled first, by its whole name; a copy in
front of the unit's directories wins and nothing of it is loaded; the
set-up lists none of the directories that the walk listed."
  (vok-test-with-tree tree '("front/zpkg-autoloads.el")
    (vok-packages-make tree '(("sys" "vokpkg" (".el"))
                              ("user" "vokpkg" (".el" ".elc"))
                              ("user" "gzpkg" (".el.gz"))
                              ("user" "zpkg" (".el"))
                              ("sys" "deep/inner" (".el"))))
    ;; The editor's lock file, a link to nothing, is no autoloads file.
    (make-symbolic-link "me@host.1:1" (concat tree "user/share/emacs/site-lisp/zpkg/.#zpkg-autoloads.el"))
    (let* ((site (concat tree "user/share/emacs/site-lisp/"))
           (form `(progn
                    (defvar vok-ran nil)
                    (defvar vok-loads nil)
                    (defvar vok-listed nil)
                    (profile-startup-record-load vok-test-module)
                    ;; As a kept site-start may: a directory in front of the unit's.
                    (push ,(concat tree "front") load-path)
                    ;; The set-up's own loads (a compressed file's handler
                    ;; loads a copy of its own on Emacs 30).
                    (advice-add 'load :before (lambda (file &rest args)
                                                (when (string-prefix-p ,tree file)
                                                  (push (cons file args) vok-loads))))
                    (advice-add 'directory-files :before (lambda (dir &rest _) (push dir vok-listed)))
                    (profile-startup-record-set-up-packages)
                    (list :ran (reverse vok-ran)
                          :loads (mapcar (lambda (l) (cons (file-relative-name (car l) ,tree) (cdr l)))
                                         (reverse vok-loads))
                          :listed (mapcar (lambda (d) (file-relative-name d ,tree)) vok-listed)
                          :set-up (mapcar (lambda (e) (list (car e) (and (nth 1 e) (file-relative-name (nth 1 e) ,tree))
                                                            (nth 2 e)))
                                          (plist-get profile-startup-record :set-up))
                          :command (nth 1 (symbol-function 'vokpkg-cmd))))))
      (should (equal (vok-test-child form :env (vok-packages-env tree "sys" "user"))
                     `(:ran ("gzpkg-autoloads.el.gz" "vokpkg-autoloads.elc" "inner-autoloads.el")
                       :loads (("user/share/emacs/site-lisp/gzpkg/gzpkg-autoloads.el.gz" t t t)
                               ("user/share/emacs/site-lisp/vokpkg/vokpkg-autoloads.elc" t t t)
                               ("sys/share/emacs/site-lisp/deep/inner/inner-autoloads.el" t t t))
                       :listed ("front")
                       :set-up (("gzpkg-autoloads" "user/share/emacs/site-lisp/gzpkg/gzpkg-autoloads.el.gz" nil)
                                ("vokpkg-autoloads" "user/share/emacs/site-lisp/vokpkg/vokpkg-autoloads.elc" nil)
                                ("zpkg-autoloads" nil nil)
                                ("inner-autoloads" "sys/share/emacs/site-lisp/deep/inner/inner-autoloads.el" nil))
                       :command "vokpkg")))
      ;; With `load-prefer-newer', the newer source wins over its compiled file.
      (set-file-times (concat site "vokpkg/vokpkg-autoloads.elc") '(0 0))
      (should (equal (vok-test-child `(progn (setq load-prefer-newer t) ,vok-packages-start
                                             (sort vok-ran #'string<))
                                     :env (vok-packages-env tree "sys" "user"))
                     '("gzpkg-autoloads.el.gz" "inner-autoloads.el" "vokpkg-autoloads.el"
                       "zpkg-autoloads.el"))))))

(ert-deftest vok-packages/no-escape-ends-the-start ()
  "An error, a throw or a quit that the set-up meets, in a file or outside
any, is contained: the start goes on, one message says it, the record
keeps it; a package directory that goes after the walk is passed over."
  (vok-test-with-tree tree '()
    (vok-packages-make tree '(("p" "apkg" (".el")) ("p" "bpkg" (".el")) ("p" "cpkg" (".el"))))
    (let ((bpkg (concat tree "p/share/emacs/site-lisp/bpkg")))
      (pcase-dolist (`(,name ,setting ,expected)
                     `(("error outside a file"
                        (vok-test-fail-when 'get-load-suffixes #'always '(signal error ("no suffixes")))
                        (:ran nil :error (error "no suffixes") :quit nil
                              :message "Error setting up packages: no suffixes"))
                       ("throw outside a file"
                        (vok-test-fail-when 'get-load-suffixes #'always '(throw vok-nowhere 1))
                        (:ran nil :error (no-catch vok-nowhere 1) :quit nil
                              :message "Error setting up packages: No catch for tag: vok-nowhere, 1"))
                       ("quit outside a file"
                        (vok-test-fail-when 'get-load-suffixes #'always '(signal quit nil))
                        (:ran nil :error nil :quit (quit) :message "Quit setting up packages"))
                       ("quit in a file"
                        (vok-test-fail-when 'load (lambda (f &rest _) (string-match-p "bpkg" f))
                                            '(signal quit nil))
                        (:ran ("apkg-autoloads.el") :error nil :quit (quit)
                              :message "Quit setting up packages"))
                       ("a directory gone after the walk"
                        (advice-add 'load :before
                                    (lambda (f &rest _)
                                      (when (string-match-p "apkg" f)
                                        (rename-file ,bpkg ,(concat bpkg ".gone")))))
                        (:ran ("apkg-autoloads.el" "cpkg-autoloads.el") :error nil :quit nil
                              :message nil))))
        (let ((got (vok-test-child
                    `(progn
                       (defvar vok-ran nil)
                       (profile-startup-record-load vok-test-module)
                       ,setting
                       (profile-startup-record-set-up-packages)
                       (list :ran (reverse vok-ran)
                             :error (plist-get profile-startup-record :set-up-error)
                             :quit (plist-get profile-startup-record :set-up-quit)
                             :message (with-current-buffer "*Messages*"
                                        (goto-char (point-min))
                                        (and (re-search-forward "^\\(Error\\|Quit\\) .*" nil t)
                                             (string-remove-suffix
                                              (concat ,tree "p/share/emacs/site-lisp/bpkg/bpkg-autoloads.el")
                                              (match-string 0))))))
                    :env (vok-packages-env tree "p"))))
          (should (equal (list name got) (list name expected))))
        (when (file-exists-p (concat bpkg ".gone")) (rename-file (concat bpkg ".gone") bpkg))))))

(ert-deftest vok-packages/refresh-follows-the-profiles ()
  "`profile-startup-refresh' in a running editor: a package added to the
user profile is set up and goes ahead of the system profile's entries,
one that was removed leaves `load-path', the user's own entry stays
first, nothing is loaded twice; a profile added to VOK_PROFILES comes in
front, its native code too."
  (vok-test-with-tree tree '("third/share/emacs/site-lisp/")
    (vok-packages-make tree '(("sys" "oldpkg" (".el")) ("sys" "syspkg" (".el"))
                              ("user" "vokpkg" (".el"))
                              ("third" "thirdpkg" (".el"))))
    (let* ((sys (concat tree "sys/share/emacs/site-lisp"))
           (user (concat tree "user/share/emacs/site-lisp"))
           (third (concat tree "third/share/emacs/site-lisp"))
           (form
            `(progn
               ,vok-packages-start
               (push "/my/own" load-path)
               (let ((ran-at-start (reverse vok-ran)))
                 (setq vok-ran nil)
                 ;; A package comes into the user profile, one goes from the system's.
                 (vok-packages-make ,tree '(("user" "newpkg" (".el"))))
                 (delete-directory ,(concat sys "/oldpkg") t)
                 (let* ((refresh (profile-startup-refresh))
                        (first (list :start ran-at-start
                                     :ran (reverse vok-ran)
                                     :load-path (seq-take load-path 6)
                                     :old (member ,(concat sys "/oldpkg") load-path)
                                     :added (plist-get refresh :added)
                                     :removed (plist-get refresh :removed)
                                     :inode (and (member (let ((a (file-attributes ,(concat user "/newpkg"))))
                                                           (list (file-attribute-inode-number a)
                                                                 (file-attribute-device-number a)))
                                                         normal-top-level-add-subdirs-inode-list)
                                                 t)
                                     :message (with-current-buffer "*Messages*"
                                                (goto-char (point-max))
                                                (forward-line -1)
                                                (buffer-substring (point) (line-end-position))))))
                   (setq vok-ran nil)
                   ;; Another profile, now the most specific.
                   (setenv "VOK_PROFILES" (concat (getenv "VOK_PROFILES") " " ,(concat tree "third")))
                   (profile-startup-refresh)
                   (list first
                         (list :ran (reverse vok-ran)
                               :load-path (seq-take load-path 3)
                               :native (and (featurep 'native-compile)
                                            (seq-take (cdr native-comp-eln-load-path) 3)))))))))
      (should (equal (vok-test-child form :env (vok-packages-env tree "sys" "user")
                                     :files (list vok-packages-file))
                     `((:start ("vokpkg-autoloads.el" "oldpkg-autoloads.el" "syspkg-autoloads.el")
                        :ran ("newpkg-autoloads.el")
                        :load-path ("/my/own" ,user ,(concat user "/newpkg") ,(concat user "/vokpkg")
                                    ,sys ,(concat sys "/syspkg"))
                        :old nil
                        :added (,(concat user "/newpkg"))
                        :removed (,(concat sys "/oldpkg"))
                        :inode t
                        :message "profile-startup: 1 directory added to load-path, 1 taken out, 1 package set up")
                       (:ran ("thirdpkg-autoloads.el")
                        :load-path ("/my/own" ,third ,(concat third "/thirdpkg"))
                        :native ,(and (featurep 'native-compile)
                                      (mapcar (lambda (p) (concat tree p "/share/emacs/native-lisp/"))
                                              '("third" "user" "sys"))))))))))

(ert-deftest vok-packages/the-kept-site-start-compiled-first ()
  "The site-start that an install kept runs as `load' would have taken it:
its compiled file first, the newer of the two with `load-prefer-newer'."
  (vok-test-with-tree tree '()
    (let ((kept (concat tree "site-start.el.kept")))
      (with-temp-file kept (insert "(setq vok-kept 'source)\n"))
      (with-temp-file (concat tree "compiled.el") (insert "(setq vok-kept 'compiled)\n"))
      (let ((byte-compile-verbose nil) (inhibit-message t))
        (byte-compile-file (concat tree "compiled.el")))
      (rename-file (concat tree "compiled.elc") (concat tree "site-start.elc.kept"))
      (should (equal (mapcar (lambda (case)
                               (pcase-let ((`(,newer ,old) case))
                                 (set-file-times (concat tree "site-start.el.kept"))
                                 (set-file-times (concat tree "site-start.elc.kept"))
                                 (set-file-times (concat tree old) '(0 0))
                                 (vok-test-child `(progn (defvar vok-kept nil)
                                                         (setq load-prefer-newer ,newer)
                                                         (profile-startup-record-load-kept ,tree ".kept")
                                                         vok-kept))))
                             '((nil "site-start.elc.kept") (t "site-start.elc.kept")
                               (t "site-start.el.kept")))
                     '(compiled source compiled))))))

;;; The compiled file of the autoloads

(defconst vok-packages-quickstart-fixture
  '(("p" "lexpkg" (".el")
     "(add-to-list 'load-path (directory-file-name (file-name-directory #$)))
(defvar lexpkg-from load-file-name)
(defvar lexpkg-true load-true-file-name)
(defvar lexpkg-closure (let ((x 1)) (lambda () x)))")
    ("p" "dynpkg" (".el") nil)
    ("p" "elcpkg" (".elc") "(defvar elcpkg-from load-file-name)")
    ("p" "errpkg" (".el") "(error \"errpkg is broken\")"))
  "Packages for the compiled file: `#$', `load-file-name', a closure, a
file without lexical binding, a compiled one, and one that signals.")

(defun vok-packages-quickstart-tree (tree)
  "Make the quickstart fixture in TREE, with a real package's autoloads if here."
  (vok-packages-make tree vok-packages-quickstart-fixture)
  ;; A file in dynamic binding.
  (let ((file (concat tree "p/share/emacs/site-lisp/dynpkg/dynpkg-autoloads.el")))
    (with-temp-file file
      (insert ";;; dynpkg-autoloads.el\n(push (file-name-nondirectory load-file-name) vok-ran)\n"
              "(defvar dynpkg-lexical lexical-binding)\n(autoload 'dynpkg-cmd \"dynpkg\" nil t)\n")))
  ;; A real add-on's own autoloads file, as Debian ships it.
  (let ((real (car (file-expand-wildcards
                    (concat vok-test-build-dir "/deps/*/usr/share/emacs/site-lisp/elpa-src/*/*-autoloads.el")))))
    (when real
      (let ((dir (concat tree "p/share/emacs/site-lisp/" (file-name-nondirectory
                                                          (directory-file-name (file-name-directory real))) "/")))
        (make-directory dir t)
        (copy-file real dir t)))))

(defconst vok-packages-quickstart-state
  '(list :ran (reverse vok-ran)
         :quickstart (plist-get profile-startup-record :quickstart)
         :set-up (mapcar (lambda (e) (list (car e) (and (nth 1 e) t) (car-safe (nth 2 e))))
                         (plist-get profile-startup-record :set-up))
         :values (list (bound-and-true-p lexpkg-from) (bound-and-true-p lexpkg-true)
                       (and (boundp 'lexpkg-closure) (funcall lexpkg-closure))
                       (bound-and-true-p dynpkg-lexical) (bound-and-true-p elcpkg-from))
         :commands (mapcar (lambda (f) (and (fboundp f) (symbol-function f)))
                           '(lexpkg-cmd dynpkg-cmd elcpkg-cmd package-lint-current-buffer))
         :load-path (seq-take load-path 8)
         :errors (with-current-buffer "*Messages*"
                   (let ((n 0))
                     (goto-char (point-min))
                     (while (search-forward "errpkg is broken" nil t) (setq n (1+ n)))
                     n)))
  "What a start's set-up leaves, to hold a start from the compiled file to.")

(defun vok-packages-quickstart-start (tree &optional write before)
  "A start on the fixture in TREE, its cache in TREE/cache; with WRITE, the
compiled file written after it.  BEFORE runs first in the child."
  (vok-test-child `(progn ,before
                          (defvar vok-ran nil)
                          (profile-startup-record-load vok-test-module)
                          (profile-startup-record-set-up-packages)
                          (prog1 ,vok-packages-quickstart-state
                            ,@(and write '((profile-startup-write-quickstart)))))
                  :env `(("VOK_PROFILES" . ,(concat tree "p"))
                         ("XDG_CACHE_HOME" . ,(concat tree "cache")))))

(ert-deftest vok-packages/quickstart-is-the-same-start ()
  "A start from the compiled file leaves what a start file by file leaves:
the same commands, `load-path' entries, values that depend on the file
being loaded, lexical and dynamic binding as each file has it, each
error shown; a batch start alone writes nothing."
  (vok-test-with-tree tree '()
    (vok-packages-quickstart-tree tree)
    (let ((plain (vok-packages-quickstart-start tree)))
      (should-not (file-exists-p (concat tree "cache")))
      (vok-packages-quickstart-start tree t)
      (let ((cached (vok-packages-quickstart-start tree)))
        (should (equal (plist-get plain :quickstart) '(not-used "none written yet")))
        (should (equal (plist-get cached :quickstart) '(used)))
        (dolist (key '(:ran :set-up :values :commands :load-path :errors))
          (should (equal (list key (plist-get cached key)) (list key (plist-get plain key)))))
        (should (equal (plist-get plain :errors) 1))
        (should (equal (nth 2 (plist-get plain :values)) 1))))))

(ert-deftest vok-packages/quickstart-only-where-exact-and-safe ()
  "The compiled file is passed over where a file it was made from changed,
came or went, where someone else could have written it, and where its
load fails; the set-up then goes file by file, and the change counts."
  (vok-test-with-tree tree '()
    (vok-packages-quickstart-tree tree)
    (let* ((site (concat tree "p/share/emacs/site-lisp/"))
           (cache (concat tree "cache/profile-startup/"))
           (changed "the packages changed since it was written")
           (unsafe "another user could have written it"))
      (pcase-dolist (`(,what ,change ,why ,check ,undo)
                     `(("a file changed"
                        (with-temp-file ,(concat site "lexpkg/lexpkg-autoloads.el")
                          (insert "(push \"changed\" vok-ran)\n"))
                        ,changed (member "changed" (plist-get r :ran)) nil)
                       ("a package came"
                        (vok-packages-make ,tree '(("p" "newpkg" (".el"))))
                        ,changed (member "newpkg-autoloads.el" (plist-get r :ran)) nil)
                       ("a package went"
                        (delete-directory ,(concat site "newpkg") t)
                        ,changed (not (member "newpkg-autoloads.el" (plist-get r :ran))) nil)
                       ("others can write the file"
                        (set-file-modes ,(concat cache "quickstart.elc") #o666)
                        ,unsafe t (set-file-modes ,(concat cache "quickstart.elc") #o644))
                       ("others can write its directory"
                        (set-file-modes ,cache #o777)
                        ,unsafe t (set-file-modes ,cache #o700))
                       ,@(and (zerop (user-uid))
                              `(("another user owns it"
                                 (call-process "chown" nil nil nil (number-to-string vok-test-unprivileged-user) ,(concat cache "quickstart.elc"))
                                 ,unsafe t (call-process "chown" nil nil nil "0" ,(concat cache "quickstart.elc")))))))
        ;; A compiled file up to date, then the change.
        (vok-packages-quickstart-start tree t)
        (eval change t)
        (let ((r (vok-packages-quickstart-start tree)))
          (should (equal (list what (plist-get r :quickstart) (and (eval check `((r . ,r))) t))
                         (list what (list 'not-used why) t))))
        (eval undo t))
      ;; A compiled file whose load fails: one message, then file by file.
      (vok-packages-quickstart-start tree t)
      (let ((r (vok-packages-quickstart-start
                tree nil '(advice-add 'load :before
                                      (lambda (file &rest _)
                                        (when (string-suffix-p "quickstart.elc" file)
                                          (error "The cache is broken")))))))
        (should (equal (car (plist-get r :quickstart)) 'not-used))
        (should (string-match-p "The cache is broken" (nth 1 (plist-get r :quickstart))))
        (should (member "dynpkg-autoloads.el" (plist-get r :ran)))))))

;;; packages-tests.el ends here
