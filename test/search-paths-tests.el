;;; search-paths-tests.el --- Profile library and native-code paths  -*- lexical-binding: t -*-

;; Copyright (C) 2026 The profile-startup developers
;;
;; This file is part of profile-startup, free software under the GNU
;; General Public License, version 3 or later; see COPYING.

;;; Commentary:

;; Stages 1 and 6: the profiles' library directories on `load-path', their
;; native-code directories on `native-comp-eln-load-path'.

;;; Code:

(require 'vok-test)

(defun vok-search--libdir (root)
  "ROOT's library directory, as stage 1 puts it on `load-path'."
  (directory-file-name (concat (file-name-as-directory root)
                               (alist-get 'library profile-startup-facts-layout))))

(ert-deftest vok-search/library-paths-example ()
  "Three profiles, least specific first: the most specific directory leads.
Each directory's subdirectories follow it; the old entries follow them,
and `default-directory' is as it was."
  (vok-test-with-tree tree '("base/share/emacs/site-lisp/pkg-b/"
                             "group/share/emacs/site-lisp/"
                             "me/share/emacs/site-lisp/pkg-m/"
                             "me/share/emacs/site-lisp/pkg-n/")
    (let* ((roots (mapcar (lambda (p) (concat tree p)) '("base" "group" "me")))
           (dirs (mapcar #'vok-search--libdir roots))
           (r (vok-test-child
               `(let ((old load-path))
                  (vok-test-load)
                  (list :front (vok-test-new-front old)
                        :old-behind (eq (nthcdr (- (length load-path) (length old)) load-path) old)
                        :default-directory default-directory))
               :env `(("VOK_PROFILES" . ,(mapconcat #'identity roots " "))))))
      (should (equal r (list :front (list (nth 2 dirs) (concat (nth 2 dirs) "/pkg-m")
                                          (concat (nth 2 dirs) "/pkg-n")
                                          (nth 1 dirs)
                                          (nth 0 dirs) (concat (nth 0 dirs) "/pkg-b"))
                             :old-behind t
                             :default-directory (file-name-as-directory default-directory)))))))

(ert-deftest vok-search/library-path-cases ()
  "Missing, plain-file, trailing-slash, relative, duplicate and present roots."
  (vok-test-with-tree tree '("a/share/emacs/site-lisp/" "f/share/emacs/site-lisp"
                             "rel/share/emacs/site-lisp/" "été/share/emacs/site-lisp/")
    (let ((cases
           ;; VOK_PROFILES (in TREE), expected new front of `load-path'
           ;; in TREE.
           `(("missing" ())
             ("a missing" ("a"))
             ("a/" ("a"))
             ("a a" ("a" "a"))
             ("été" ("été"))
             ;; A plain file where the directory belongs is passed over as
             ;; a missing directory is: the scan would fail on it.
             ("f a" ("a")))))
      (dolist (case cases)
        (let* ((roots (mapcar (lambda (p) (concat tree p)) (split-string (car case))))
               (r (vok-test-child
                   '(let ((old load-path))
                      (vok-test-load)
                      (vok-test-new-front old))
                   :env `(("VOK_PROFILES" . ,(encode-coding-string
                                              (mapconcat #'identity roots " ") 'utf-8))))))
          (should (equal (list case r)
                         (list case (mapcar (lambda (p) (vok-search--libdir (concat tree p)))
                                            (nth 1 case))))))))
    ;; A relative root is passed over, though the directory it names from
    ;; the current one exists; a directory already on `load-path' goes in
    ;; front once more.
    (let ((r (vok-test-child
              `(let ((default-directory ,tree)
                     (load-path (list "/x" ,(vok-search--libdir (concat tree "a")) "/y")))
                 (vok-test-load)
                 (list :front (butlast load-path 3) :old (last load-path 3)
                       :default-directory default-directory))
              :env `(("VOK_PROFILES" . ,(concat tree "a rel"))))))
      (should (equal r (list :front (list (vok-search--libdir (concat tree "a")))
                             :old (list "/x" (vok-search--libdir (concat tree "a")) "/y")
                             :default-directory tree))))))

;; A profile's library tree as packages leave it, with directories that the
;; user cannot list: a package at mode 000 and a link to it, one below a
;; readable package, one that only allows search; and what the host's scan
;; takes or leaves, so that the walk that passes them over is seen to walk
;; as the host does.
(defconst vok-search-readable-tree
  '("open/open.el" "open/deep/deeper/" "zz/" "_private/" "RCS/" "CVS/" "rcs/" "cvs/"
    "quiet/.nosearch" "quiet/inner/" "file.el" "9lives/")
  "The directories and files of a library tree that anyone can read.")

(defconst vok-search-unlistable
  '(("closed" . #o000) ("open/deep/closed" . #o000) ("search-only" . #o111))
  "Directories of the tree that the user cannot list, and their modes.
Each holds a package.")

(ert-deftest vok-search/unlistable-directories-passed-over ()
  "A tree with directories the user cannot list, as an unprivileged user:
the rest of the tree goes on `load-path' as the host's scan puts the same
tree without them, and the sequence runs to its end.  Each of the scan's
rules keeps a directory of the tree off the list, and links to / and to
the profile are passed over."
  (vok-test-with-tree tree '()
    (set-file-modes tree #o755)
    (dolist (root '("with" "without"))
      (vok-test-make-tree (concat tree root "/share/emacs/site-lisp/") vok-search-readable-tree)
      (make-symbolic-link "open" (concat tree root "/share/emacs/site-lisp/link-to-open")))
    (let* ((lib "/share/emacs/site-lisp/")
           (with (concat tree "with" lib))
           (modes (lambda (mode)
                    (dolist (d vok-search-unlistable)
                      (set-file-modes (concat with (car d)) (or mode (cdr d)))))))
      (vok-test-make-tree with (mapcar (lambda (d) (concat (car d) "/pkg/")) vok-search-unlistable))
      (make-symbolic-link "closed" (concat with "link-to-closed"))
      ;; Links to a directory that holds the library directory: the walk
      ;; passes over them, where the host's scan would walk the file
      ;; system through them.
      (make-symbolic-link "/" (concat with "to-root"))
      (make-symbolic-link "../../.." (concat with "to-the-profile"))
      (funcall modes nil)
      (unwind-protect
          (let* ((r (vok-test-child
                     `(let ((old load-path))
                        (vok-test-load)
                        (list :front (vok-test-new-front old)
                              :hand-off (getenv "quillBundle_siteLisp")
                              :source-directory (stringp find-function-C-source-directory)))
                     :env `(("VOK_PROFILES" . ,(concat tree "with " tree "without"))
                            ("quillBundle_siteLisp" . "/w"))
                     :unprivileged t))
                 (in (lambda (root) (concat tree root lib)))
                 (relative (lambda (root)
                             (mapcar (lambda (d) (string-remove-prefix (funcall in root)
                                                                       (file-name-as-directory d)))
                                     (seq-filter (lambda (d) (string-prefix-p
                                                              (funcall in root)
                                                              (file-name-as-directory d)))
                                                 (plist-get r :front))))))
            (should (equal (list :hand-off (plist-get r :hand-off)
                                 :source-directory (plist-get r :source-directory))
                           '(:hand-off nil :source-directory t)))
            ;; The host's own scan of the readable tree, then the walk of
            ;; the same tree with the directories that cannot be listed.
            (should (equal (funcall relative "without")
                           ;; deeper/ once: the host scans a directory once,
                           ;; and meets it first through the link.
                           '("" "9lives/" "link-to-open/" "open/" "zz/" "link-to-open/deep/"
                             "open/deep/" "link-to-open/deep/deeper/")))
            (should (equal (funcall relative "with") (funcall relative "without"))))
        (funcall modes #o755)))))

(defconst vok-search-scan-ways
  '((advised . (advice-add 'normal-top-level-add-subdirs-to-load-path :before
                           (lambda () (push default-directory scanned))))
    (redefined . (let ((own (symbol-function 'normal-top-level-add-subdirs-to-load-path)))
                   (defalias 'normal-top-level-add-subdirs-to-load-path
                     (lambda () (push default-directory scanned) (funcall own)))))
    (newer-host . (setq emacs-major-version 99)))
  "Ways in which the host's scan is not the one whose rules the walk follows:
each a form run before the load, which notes each scan in `scanned'.")

(defun vok-search-held (operation &rest args)
  "A file-name handler that does each OPERATION on ARGS as if it were none."
  (let ((inhibit-file-name-handlers (cons 'vok-search-held inhibit-file-name-handlers))
        (inhibit-file-name-operation operation))
    (apply operation args)))

(ert-deftest vok-search/the-hosts-scan-where-it-is-not-its-own ()
  "Advised, redefined, or of a host version whose scan the walk does not
know: stage 1 calls the host's scan, by its name, and holds what it adds
to the rule as the walk does.  The result is the walk's, as an
unprivileged user too, whose scan fails on a directory it cannot list.
A directory that a handler takes goes with all below it, though the
handler takes none of the names below."
  (vok-test-with-tree tree '("p/share/emacs/site-lisp/pkg/inner/" "p/share/emacs/site-lisp/pkg.tar/in/"
                             "p/share/emacs/site-lisp/held/in/"
                             "p/share/emacs/site-lisp/nl\n/x/" "p/share/emacs/site-lisp/zz/"
                             "q/share/emacs/site-lisp/closed/pkg/" "q/share/emacs/site-lisp/open/")
    ;; A link up to the directory that holds the library directory, and
    ;; one into the start's own directory: passed over by every way.
    (make-symbolic-link ".." (concat tree "p/share/emacs/site-lisp/up"))
    (make-symbolic-link "/proc/self/cwd" (concat tree "p/share/emacs/site-lisp/cwd"))
    (set-file-modes tree #o755)
    (set-file-modes (concat tree "q/share/emacs/site-lisp/closed") #o000)
    (unwind-protect
        (let* ((env `(("VOK_PROFILES" . ,(concat tree "p " tree "q"))))
               (run (lambda (way)
                      (vok-test-child
                       `(let ((scanned nil) (old load-path))
                          (push (cons "/held/\\'" #'vok-search-held) file-name-handler-alist)
                          ,(cdr way)
                          (vok-test-count-calls 'directory-files)
                          (vok-test-load)
                          (list :front (vok-test-new-front old) :scanned (reverse scanned)
                                :listed-by-the-host (> (get 'directory-files 'vok-test-calls) 0)))
                       :env env :unprivileged t
                       :files (list (symbol-file 'vok-search-held)))))
               (walked (funcall run '(walk))))
          ;; The host's own scan lists with `directory-files'; the walk never does.
          (should-not (plist-get walked :listed-by-the-host))
          (should (equal (plist-get walked :front)
                         (mapcar (lambda (d) (concat tree d))
                                 '("q/share/emacs/site-lisp" "q/share/emacs/site-lisp/open"
                                   "p/share/emacs/site-lisp" "p/share/emacs/site-lisp/pkg"
                                   "p/share/emacs/site-lisp/zz" "p/share/emacs/site-lisp/pkg/inner"))))
          (dolist (way vok-search-scan-ways)
            (let ((r (funcall run way)))
              (should (equal (list (car way) (plist-get r :front)) (list (car way) (plist-get walked :front))))
              (unless (eq (car way) 'newer-host)
                (should (equal (list (car way) (plist-get r :scanned))
                               (list (car way) (mapcar #'vok-search--libdir
                                                       (list (concat tree "p") (concat tree "q"))))))))))
      (set-file-modes (concat tree "q/share/emacs/site-lisp/closed") #o755))))

(ert-deftest vok-search/published-once ()
  "Whatever ends stage 1 before its end leaves `load-path' and the record of
scanned directories as they were: a signal, a throw or a quit from the
host's last answer of the stage, after every tree is walked."
  (vok-test-with-tree tree '("a/share/emacs/site-lisp/pkg/" "b/share/emacs/site-lisp/pkg/")
    (dolist (exit '((signal vok-test-failure ("no")) (throw vok-test-tag "no") (signal quit nil)))
      (let ((r (vok-test-child
                `(let ((old load-path) (inodes normal-top-level-add-subdirs-inode-list) (n 0))
                   ;; The rule's last question is about the last directory
                   ;; of the last tree.
                   (vok-test-fail-when 'find-file-name-handler
                                       (lambda (name &rest _)
                                         (string-suffix-p "b/share/emacs/site-lisp/pkg/" name))
                                       ',exit)
                   (list (condition-case err (vok-test--catch-throws #'vok-test-load) (t (car err)))
                         (eq load-path old)
                         (eq normal-top-level-add-subdirs-inode-list inodes)))
                :env `(("VOK_PROFILES" . ,(concat tree "a " tree "b"))))))
        (should (equal (cdr r) '(t t)))))))

(ert-deftest vok-search/a-load-in-the-middle-of-a-walk ()
  "A load of the unit from advice on a host call in the middle of stage 1:
what both loads put on `load-path' and in the record of scanned
directories stays, the inner load's behind the outer's."
  (vok-test-with-tree tree '("a/share/emacs/site-lisp/pkg/" "b/share/emacs/site-lisp/pkg/")
    (let* ((a (concat tree "a")) (b (concat tree "b"))
           (r (vok-test-child
               `(let ((once nil) (old load-path) (record normal-top-level-add-subdirs-inode-list))
                  (advice-add 'find-file-name-handler :before
                              (lambda (&rest _)
                                (unless once
                                  (setq once t)
                                  (setenv "VOK_PROFILES" ,b)
                                  (vok-test-load)
                                  (setenv "VOK_PROFILES" ,a))))
                  (vok-test-load)
                  (list (vok-test-new-front old)
                        (length normal-top-level-add-subdirs-inode-list) (length record)))
               :env `(("VOK_PROFILES" . ,a)))))
      (should (equal r (list (list (vok-search--libdir a) (concat (vok-search--libdir a) "/pkg")
                                   (vok-search--libdir b) (concat (vok-search--libdir b) "/pkg"))
                             4 0))))))

(ert-deftest vok-search/native-code-paths-in-order ()
  "Stage 6 reads the list's first entry, asks for the profiles, then reads
the rest: advice on the profile function that changes the list shows it."
  (should (equal (vok-test-child
                  '(progn
                     (setq native-comp-eln-load-path (list "N1" "N2"))
                     (vok-test-load)
                     (setq native-comp-eln-load-path (list "N1" "N2"))
                     ;; Stage 1 asks first, stage 6 second.
                     (let ((calls 0))
                       (advice-add 'vok--profile-paths :before
                                   (lambda ()
                                     (when (= (cl-incf calls) 2)
                                       (setq native-comp-eln-load-path (list "M1" "M2" "M3"))))))
                     (vok-test-load)
                     native-comp-eln-load-path)
                  :env '(("VOK_PROFILES" . "/a")))
                 '("N1" "/a/share/emacs/native-lisp/" "M2" "M3"))))

(ert-deftest vok-search/no-profiles-no-file-operations ()
  "Unset, empty or blank VOK_PROFILES: stage 1 asks nothing of the file system;
stage 6 assigns a new list with the same entries."
  (dolist (value '(nil "" " \t\n"))
    (should (equal (vok-test-child
                    `(let ((file-functions '(expand-file-name file-remote-p file-exists-p
                                             file-accessible-directory-p file-readable-p)))
                       (mapc #'vok-test-count-calls file-functions)
                       (let ((lp load-path) (eln native-comp-eln-load-path))
                         (dolist (f file-functions) (put f 'vok-test-calls 0))
                         (vok-test-load)
                         (list :value ,value
                               :load-path-kept (eq lp load-path)
                               :file-calls (mapcar (lambda (f) (get f 'vok-test-calls))
                                                   file-functions)
                               :native-list-new (not (eq eln native-comp-eln-load-path))
                               :native-list-same (equal eln native-comp-eln-load-path))))
                    :env `(("VOK_PROFILES" . ,value)))
                   (list :value value :load-path-kept t :file-calls '(0 0 0 0 0)
                         :native-list-new t :native-list-same t)))))

(ert-deftest vok-search/native-code-paths ()
  "The old first entry, then the profiles' directories, then the old rest.
The profiles' directories most specific first, the old rest uncopied,
the old list itself unchanged."
  (dolist (case `((("N1" "N2") "/opt/base /opt/group /home/me/profile"
                   ("N1" "/home/me/profile/share/emacs/native-lisp/"
                    "/opt/group/share/emacs/native-lisp/"
                    "/opt/base/share/emacs/native-lisp/" "N2"))
                  ;; A relative root gets no entry; one with a trailing
                  ;; slash is read as stage 1 reads it, never giving "//";
                  ;; "~" is the home, as the host expands it.
                  (("E") "/p/ rel /p /p/ ~/q" ("E" ,(expand-file-name "~/q/share/emacs/native-lisp/")
                                                "/p/share/emacs/native-lisp/"
                                                "/p/share/emacs/native-lisp/"
                                                "/p/share/emacs/native-lisp/"))
                  ;; No first entry to keep: the list stays empty, so that
                  ;; no profile's directory becomes where new code goes.
                  (() "/a /b" ())
                  (() "" ())))
    (ert-info ((format "native-comp-eln-load-path %S, VOK_PROFILES %S" (car case) (nth 1 case)))
      (should (equal (vok-test-child
                      `(let* ((old (copy-sequence ',(car case)))
                              (copy (copy-sequence old)))
                         (setq native-comp-eln-load-path old)
                         (vok-test-load)
                         (list :list native-comp-eln-load-path
                               :old-unchanged (equal old copy)
                               :old-rest-is-the-tail
                               (or (null old) (eq (last native-comp-eln-load-path
                                                        (length (cdr old)))
                                                  (cdr old)))))
                      :env `(("VOK_PROFILES" . ,(nth 1 case))))
                     (list :list (nth 2 case) :old-unchanged t :old-rest-is-the-tail t))))))

(ert-deftest vok-search/native-code-paths-from-the-list-as-it-is-then ()
  "Stage 6 takes the profile list as it stands when it runs.
Changed after stage 1 (here by advice on the host's scan, which stage 1
runs), its roots are tested afresh: a remote one gets no entry, a new
local one gets its own.  Unchanged, stage 1's roots serve."
  (vok-test-with-tree tree '("a/share/emacs/site-lisp/")
    (let ((a (concat tree "a")) (b (concat tree "b")))
      (dolist (case `((,(concat a " /ssh:host:/p " b) (,b ,a))
                      (nil (,a))))
        (ert-info ((format "VOK_PROFILES changed to %S" (car case)))
          (should (equal (vok-test-child
                          `(progn
                             (setq native-comp-eln-load-path '("N1"))
                             (advice-add 'normal-top-level-add-subdirs-to-load-path :after
                                         (lambda () (when ,(car case) (setenv "VOK_PROFILES" ,(car case)))))
                             (vok-test-load)
                             (cdr native-comp-eln-load-path))
                          :env `(("VOK_PROFILES" . ,a)))
                         (mapcar (lambda (r) (concat r "/share/emacs/native-lisp/")) (cadr case)))))))))

(ert-deftest vok-search/native-code-paths-need-the-feature ()
  "Without `native-compile' stage 6 reads nothing; the later stages still run."
  (should (equal (vok-test-child
                  '(progn
                     (setq features (delq 'native-compile features))
                     (setq native-comp-eln-load-path '("N1"))
                     (vok-test-count-calls 'vok--profile-paths)
                     (vok-test-load)
                     (list native-comp-eln-load-path
                           (get 'vok--profile-paths 'vok-test-calls)
                           (length (vok-test-after-load-bodies 'tramp))
                           (stringp find-function-C-source-directory)))
                  :env '(("VOK_PROFILES" . "/a")))
                 '(("N1") 1 1 t))))

;; /proc/self/cwd is the directory of whoever looks: a link to it in a
;; profile would put the start's own directory, and its autoloads files,
;; on the list.
(ert-deftest vok-search/no-link-into-a-process-tree ()
  "A link inside a profile whose target, resolved link by link, passes
through /proc or /dev/fd is passed over with what lies below it; a link
elsewhere is followed."
  (vok-test-with-tree tree '("p/share/emacs/site-lisp/ok/" "x/in/" "start/evil/evil-autoloads.el")
    (let ((site (concat tree "p/share/emacs/site-lisp/")))
      (pcase-dolist (`(,name ,target) '(("cwd" "/proc/self/cwd") ("root" "/proc/self/root")
                                        ("fd" "/dev/fd/") ("rel" "../../../../x")
                                        ("chain" "../../../../hop")))
        (make-symbolic-link target (concat site name)))
      (make-symbolic-link "/proc/self/cwd" (concat tree "hop"))
      (should (equal (let ((default-directory (concat tree "start/")))
                       (vok-test-child '(let ((old load-path))
                                          (profile-startup-record-load vok-test-module)
                                          (profile-startup-record-set-up-packages)
                                          (list (vok-test-new-front old) (fboundp 'evil-cmd)
                                                (plist-get profile-startup-record :set-up)))
                                       :env `(("VOK_PROFILES" . ,(concat tree "p")))))
                     (list (mapcar (lambda (d) (directory-file-name (concat site d))) '("" "ok" "rel" "rel/in"))
                           nil nil))))))

;; A directory swapped for a link after it was listed must not redirect
;; the walk below it: each directory is opened in the one that listed it.
(ert-deftest vok-search/nothing-swapped-after-a-listing-redirects-the-walk ()
  "A package directory replaced by a link elsewhere once the walk listed it:
what the walk opens below it is what that listing named."
  (vok-test-with-tree tree '("p/share/emacs/site-lisp/a/b/" "elsewhere/b/evil/")
    (let ((a (concat tree "p/share/emacs/site-lisp/a")))
      (should (equal (vok-test-child
                      `(let ((old load-path) (swapped nil))
                         ;; The rule asks the host about a once the walk has listed it.
                         (advice-add 'find-file-name-handler :before
                                     (lambda (name &rest _)
                                       (when (and (not swapped) (equal name ,(concat a "/")))
                                         (setq swapped t)
                                         (rename-file ,a ,(concat a ".real"))
                                         (make-symbolic-link ,(concat tree "elsewhere") ,a))))
                         (vok-test-load)
                         (list swapped (vok-test-new-front old)))
                      :env `(("VOK_PROFILES" . ,(concat tree "p"))))
                     (list t (list (concat tree "p/share/emacs/site-lisp") a (concat a "/b"))))))))

;; A record without its entries would make a later scan of the host's
;; add them all again; entries without their record, the same.
(ert-deftest vok-search/published-together ()
  "`load-path' and the record of scanned directories change together or not
at all: a watcher that signals on the second leaves both as they were; a
quit that comes meanwhile waits until both are set."
  (vok-test-with-tree tree '("p/share/emacs/site-lisp/pkg/")
    (should (equal (vok-test-child
                    '(let ((path load-path) (record normal-top-level-add-subdirs-inode-list))
                       (add-variable-watcher 'normal-top-level-add-subdirs-inode-list
                                             (lambda (&rest _) (error "Watched")))
                       (list (condition-case err (progn (vok-test-load) nil) (error err))
                             (eq load-path path)
                             (eq normal-top-level-add-subdirs-inode-list record)))
                    :env `(("VOK_PROFILES" . ,(concat tree "p"))))
                   '((error "Watched") t t)))
    (should (equal (vok-test-child
                    `(let ((record normal-top-level-add-subdirs-inode-list))
                       (add-variable-watcher 'load-path (lambda (&rest _) (setq quit-flag t)))
                       (list (condition-case err (progn (vok-test-load) nil) (quit err))
                             (car load-path)
                             (> (length normal-top-level-add-subdirs-inode-list) (length record))))
                    :env `(("VOK_PROFILES" . ,(concat tree "p"))))
                   `((quit) ,(concat tree "p/share/emacs/site-lisp") t)))))

;; Cron, services and ssh without a locale run in the C locale, where a
;; byte above 127 is no character of the locale's coding.
(ert-deftest vok-search/a-root-of-raw-bytes-in-the-c-locale ()
  "A root that is no text in the locale's coding is read by its bytes: its
directory and its tree go on the list, one that does not exist is passed
over, and the stages after stage 1 run."
  (vok-test-with-tree tree '()
    (let ((raw (concat (encode-coding-string tree 'utf-8) "r\377")))
      (make-directory (concat raw "/share/emacs/site-lisp/pk") t)
      (should (equal (vok-test-child
                      '(progn (vok-test-load)
                              (list (mapcar (lambda (d) (encode-coding-string d 'utf-8-emacs-unix))
                                            (seq-take load-path 2))
                                    invocation-name (getenv "quillBundle_invocationName")))
                      :env `(("LC_ALL" . "C") ("VOK_PROFILES" . ,(concat "/nonexist/\377 " raw))
                             ("quillBundle_invocationName" . "ed")))
                     (list (list (concat raw "/share/emacs/site-lisp")
                                 (concat raw "/share/emacs/site-lisp/pk"))
                           "ed" nil))))))

;;; search-paths-tests.el ends here
