;;; startup-tests.el --- The installed unit in a real start of the editor  -*- lexical-binding: t -*-

;; Copyright (C) 2026 The profile-startup developers
;;
;; This file is part of profile-startup, free software under the GNU
;; General Public License, version 3 or later; see COPYING.

;;; Commentary:

;; The unit installed into a prefix and run by a real start of the editor,
;; through its site-start.

;;; Code:

(require 'vok-test)

(ert-deftest vok-startup/runs-as-the-editor-starts ()
  "A start with the prefix's site directory on the load path runs the unit;
the same start with -Q runs nothing of it."
  (vok-test-with-install prefix
    (vok-test-with-tree tree '("sys/share/emacs/site-lisp/pkg/" "user/share/emacs/site-lisp/"
                               "home/")
      (let* ((site (concat prefix "share/emacs/site-lisp"))
             (env (vok-test-launcher-env `("HOME" . ,(concat tree "home"))
                                         `("VOK_PROFILES" . ,(concat tree "sys " tree "user"))
                                         `("EMACSLOADPATH" . ,(concat "/w/lib:" site ":"))))
             (form '(list :unit (fboundp 'vok--profile-paths)
                          :load-path-front (seq-take load-path 3)
                          :emacsloadpath (vok-test-child-getenv "EMACSLOADPATH")
                          :hand-offs (mapcar #'vok-test-child-getenv
                                             '("quillBundle_siteLisp" "quillBundle_invocationName"))
                          :invocation-name invocation-name
                          :source-directory (and (boundp 'find-function-C-source-directory)
                                                 find-function-C-source-directory)))
             (started (vok-test-child form :env env :emacs-args '()))
             (bare (vok-test-child form :env env :emacs-args '("-Q"))))
        (should (equal started
                       (list :unit t
                             :load-path-front (list (concat tree "user/share/emacs/site-lisp")
                                                    (concat tree "sys/share/emacs/site-lisp")
                                                    (concat tree "sys/share/emacs/site-lisp/pkg"))
                             :emacsloadpath (concat site ":")
                             :hand-offs '(nil nil)
                             :invocation-name "ed"
                             :source-directory (concat prefix "share/emacs/" emacs-version "/src/"))))
        (should (equal (list :unit (plist-get bare :unit)
                             :emacsloadpath (plist-get bare :emacsloadpath)
                             :hand-offs (plist-get bare :hand-offs))
                       (list :unit nil
                             :emacsloadpath (concat "/w/lib:" site ":")
                             :hand-offs '("/w/lib" "ed"))))
        (should-not (member (concat tree "user/share/emacs/site-lisp")
                            (plist-get bare :load-path-front)))
        (should-not (equal (plist-get bare :invocation-name) "ed"))))))

(ert-deftest vok-startup/failure-at-start-up-lets-the-editor-start ()
  "An error or a quit that ends the unit's load at start-up is shown and
kept in the record, and the start goes on to its end."
  (vok-test-with-install prefix
    (vok-test-with-tree tree '("p/share/emacs/site-lisp/" "early/" "home/")
      (pcase-dolist (`(,exit ,recorded) '(((error "Scan failed") (error "Scan failed"))
                                           ((setq quit-flag t) (quit))))
        ;; The host loads each load-path directory's subdirs.el before
        ;; site-start: there the profile scan is made to fail.
        (with-temp-file (concat tree "early/subdirs.el")
          (prin1 `(advice-add 'normal-top-level-add-subdirs-to-load-path :before
                              (lambda ()
                                (when (equal default-directory
                                             ,(concat tree "p/share/emacs/site-lisp"))
                                  ,exit)))
                 (current-buffer)))
        (let ((r (vok-test-child
                  '(list (fboundp 'vok--profile-paths) (getenv "quillBundle_siteLisp")
                         (plist-get profile-startup-record :error)
                         ;; After-init-hook ran: the archive handler is there.
                         (and (rassq 'tramp-archive-autoload-file-name-handler
                                     file-name-handler-alist)
                              t))
                  :emacs-args '()
                  :env `(("HOME" . ,(concat tree "home"))
                         ("VOK_PROFILES" . ,(concat tree "p"))
                         ("quillBundle_siteLisp" . "/w")
                         ("EMACSLOADPATH" . ,(concat tree "early:" prefix "share/emacs/site-lisp:"))))))
          ;; The function was defined, the failing stage ended the sequence
          ;; (the hand-off is still there), and the editor started.
          (should (equal (list exit r) (list exit (list t "/w" recorded t)))))))))

(ert-deftest vok-startup/the-sample-launcher-starts-native-compilation ()
  "An editor started through the sample's launcher compiles native code.
The unit restores the invocation directory and name that the launcher
hands over, and the editor starts its compilation workers through them."
  (skip-unless (and (fboundp 'native-comp-available-p) (native-comp-available-p)))
  (vok-test-with-install prefix
    (vok-test-with-tree tree '("home/")
      (let* ((launcher (expand-file-name "../examples/launcher/bin/emacs-profiled"
                                         (file-name-directory vok-test-helper)))
             ;; Started through a link from elsewhere, as a user's PATH may have it.
             (link (concat tree "home/emacs-profiled"))
             (library (concat tree "vok-sample.el"))
             (form `(let ((done nil) (deadline (+ (float-time) 120)))
                      (add-hook 'native-comp-async-all-done-hook (lambda () (setq done t)))
                      (native-compile-async ,library)
                      (while (and (not done) (< (float-time) deadline))
                        (accept-process-output nil 0.1))
                      (prin1 (list :invocation (expand-file-name invocation-name
                                                                 invocation-directory)
                                   :done done
                                   :compiled (and (file-expand-wildcards
                                                   (concat (car native-comp-eln-load-path)
                                                           "*/vok-sample-*.eln"))
                                                  t)
                                   :log (with-current-buffer
                                            (get-buffer-create "*Async-native-compile-log*")
                                          (buffer-string))))))
             (process-environment
              (append (list (concat "HOME=" tree "home")
                            (concat "UNIT_SITE_LISP=" prefix "share/emacs/site-lisp"))
                      process-environment)))
        (with-temp-file library
          (insert ";;; vok-sample.el  -*- lexical-binding: t -*-\n(defun vok-sample () 1)\n"))
        (make-symbolic-link launcher link)
        (with-temp-buffer
          ;; A directory named without "~", which names another home in
          ;; this environment.
          (setq default-directory tree)
          (should (eq 0 (call-process link nil '(t nil) nil "--batch"
                                      "--eval" (prin1-to-string form))))
          (goto-char (point-min))
          (let ((r (read (current-buffer))))
            (should (equal (list (plist-get r :invocation) (plist-get r :done)
                                 (plist-get r :compiled))
                           (list launcher t t)))
            (should-not (string-search "No such file" (plist-get r :log)))))))))

;; Names from the environment and from a profile's tree that mean more
;; than they say once the start is over: the host registers its archive
;; handler after site-start, `woman' substitutes its path, the remote-file
;; package's patterns match after a newline, and the host starts its
;; native-compilation workers from the invocation directory.  Each row:
;; its name, VOK_PROFILES (TREE/ stands for the fixture), more
;; environment, and the roots (in TREE) whose directories the unit puts on
;; its lists; every other name must leave no trace.
(defconst vok-startup-names
  '(("an archive root" "/nowhere/p.iso TREE/ok" () ("ok"))
    ("an archive root that exists" "TREE/p.tar TREE/ok" () ("ok"))
    ;; Read as the host expands it, in every stage: a local directory
    ;; whose name holds a colon, never the remote name that
    ;; `substitute-in-file-name' would make of "//".
    ("a doubled slash" "TREE/ok//ssh:vok-unreachable.invalid:/y TREE/ok" ()
     ("ok/ssh:vok-unreachable.invalid:/y" "ok"))
    ("a $ root" "TREE/ok/$VOK_RMT TREE/ok" (("VOK_RMT" . "/ssh:vok-unreachable.invalid:/z"))
     ("ok"))
    ("remote roots" "/ssh:vok-unreachable.invalid:~ /./ssh:vok-unreachable.invalid:~ /su::~ TREE/ok"
     () ("ok"))
    ("a package directory with a newline" "TREE/nl" () ("nl"))
    ("a package directory named like an archive" "TREE/tar" () ("tar"))
    ("a relative invocation directory" "TREE/ok"
     (("quillBundle_invocationDirectory" . "bin") ("quillBundle_invocationName" . "emacs")) ("ok"))
    ("a remote invocation directory" "TREE/ok"
     (("quillBundle_invocationDirectory" . "/ssh:vok-unreachable.invalid:/bin")) ("ok"))
    ("an invocation directory in an archive" "TREE/ok"
     (("quillBundle_invocationDirectory" . "TREE/p.tar/bin")) ("ok"))
    ("an invocation name with a slash" "TREE/ok"
     (("quillBundle_invocationName" . "../../tmp/x")) ("ok"))
    ("an invocation name that is a home" "TREE/ok" (("quillBundle_invocationName" . "~")) ("ok"))
    ;; /proc/self/cwd is the start's own directory, which holds a
    ;; library directory of its own.
    ("a process-relative root" "/proc/self/cwd TREE/ok" () ("ok"))
    ("a process-relative invocation directory" "TREE/ok"
     (("quillBundle_invocationDirectory" . "/proc/self/cwd/bin")) ("ok"))
    ("a root that woman reads from a home" "TREE/ok/~root/x TREE/ok" () ("ok"))
    ("an archive's suffix in another case, which no handler takes" "TREE/case" () ("case")))
  "Hostile names, each in a real start.")

(defconst vok-startup-names-packages
  '(("ok" "pkg") ("case" "Lib.Tar"))
  "The package directories that the fixture's profiles hold.")

(defconst vok-startup-names-tree
  '("ok/share/emacs/site-lisp/pkg/" "ok/share/man/" "p.tar/share/emacs/site-lisp/" "p.tar/bin/"
    "ok/ssh:vok-unreachable.invalid:/y/share/emacs/site-lisp/"
    "share/emacs/site-lisp/cl-lib.el" "case/share/emacs/site-lisp/Lib.Tar/"
    "nl/share/emacs/site-lisp/a\n/ssh:vok-unreachable.invalid:/"
    "tar/share/emacs/site-lisp/foo.tar/inner/" "bin/" "log/" "home/")
  "The fixture of `vok-startup-names'.")

(ert-deftest vok-startup/names-that-change-meaning-later ()
  "Each hostile name in a real start through the installed site-start:
the unit puts nothing of it on a list, leaves the host's invocation
directory and name, and nothing starts a program or loads the remote-file
package, then or in the loads that follow: a library, woman's directory
list, the remote-file package itself and one more library."
  (vok-test-with-install prefix
    (vok-test-with-tree tree vok-startup-names-tree
      (vok-test-fake-programs tree)
      (let ((site (concat prefix "share/emacs/site-lisp")))
        (pcase-dolist (`(,name ,profiles ,env ,counted) vok-startup-names)
          (let* ((in-tree (lambda (s) (string-replace "TREE/" tree s)))
                 ;; The start's own directory is the fixture's.
                 (default-directory tree)
                 (r (vok-test-child
                     `(let* ((record profile-startup-record)
                             (before (plist-get record :before))
                             (added (lambda (var)
                                      (let ((old (cdr (assq var before))))
                                        (seq-difference (symbol-value var) old)))))
                        (list :error (plist-get record :error)
                              :tramp-at-start (featurep 'tramp)
                              :load-path (funcall added 'load-path)
                              :native (funcall added 'native-comp-eln-load-path)
                              :invocation (equal (list invocation-directory invocation-name)
                                                 (list (cdr (assq 'invocation-directory before))
                                                       (cdr (assq 'invocation-name before))))
                              :later (progn (require 'ert)
                                            (require 'woman)
                                            (woman-expand-directory-path woman-manpath woman-path)
                                            (require 'tramp)
                                            (require 'ediff)
                                            t)
                              :woman (seq-filter (lambda (d) (and (stringp d)
                                                                  (string-prefix-p ,tree d)))
                                                 woman-manpath)
                              :processes (process-list)))
                     :emacs-args '()
                     :env `(("HOME" . ,(concat tree "home"))
                            ("PATH" . ,(concat tree "bin:" (getenv "PATH")))
                            ("EMACSLOADPATH" . ,(concat site ":"))
                            ("VOK_PROFILES" . ,(funcall in-tree profiles))
                            ,@(mapcar (lambda (e) (cons (car e) (funcall in-tree (cdr e)))) env)))))
            (should (equal
                     (list name r)
                     (list name
                           (list :error nil :tramp-at-start nil
                                 :load-path
                                 (cl-loop for root in (reverse counted)
                                          for dir = (concat tree root "/share/emacs/site-lisp")
                                          collect dir
                                          append (mapcar (lambda (p) (concat dir "/" p))
                                                         (cdr (assoc root vok-startup-names-packages))))
                                 :native (and (featurep 'native-compile)
                                              (mapcar (lambda (root)
                                                        (concat tree root "/share/emacs/native-lisp/"))
                                                      (reverse counted)))
                                 :invocation t :later t
                                 :woman (mapcar (lambda (root) (concat tree root "/share/man/"))
                                                (reverse counted))
                                 :processes nil))))
            (should-not (file-exists-p (concat tree "log/started")))))))))

;; Packages of the profiles, each with an autoloads file that defines a
;; command and notes that it ran; as package directories of the profiles
;; "sys" and "user" (the more specific), one package in both.
(defconst vok-startup-packages
  '(("sys" "vokpkg" "(autoload 'vokpkg-cmd \"vokpkg\" nil t)")
    ("user" "vokpkg" "(autoload 'vokpkg-cmd \"vokpkg\" nil t)")
    ("user" "errpkg" "(error \"errpkg is broken\")")
    ("user" "quitpkg" "(signal 'quit nil)")
    ("user" "zpkg" "(autoload 'zpkg-cmd \"zpkg\" nil t)"))
  "Profile, package and the form of its autoloads file.")

(defun vok-startup-package-tree (tree packages)
  "Make the profiles of PACKAGES in TREE, each autoloads file compiled."
  (pcase-dolist (`(,profile ,name ,form) packages)
    (let ((dir (format "%s%s/share/emacs/site-lisp/%s/" tree profile name)))
      (make-directory dir t)
      (with-temp-file (concat dir name ".el")
        (insert (format "(provide '%s)\n" name)))
      (with-temp-file (concat dir name "-autoloads.el")
        (insert ";;; -*- lexical-binding: t -*-\n"
                (format "(push '(%s %s) vok-autoloads-ran)\n" profile name) form "\n"))
      (let ((byte-compile-verbose nil) (inhibit-message t))
        (byte-compile-file (concat dir name "-autoloads.el"))))))

(ert-deftest vok-startup/packages-set-up-as-the-editor-starts ()
  "In a user's editor, started on a terminal through the installed
site-start: each package's autoloads file runs, the copy that wins by
`load-path' only; one that signals or quits leaves the start going and
the init file run; the switch in early-init.el leaves them all alone."
  (vok-test-with-install prefix
    (vok-test-with-tree tree '("home/.emacs.d/")
      (vok-startup-package-tree tree vok-startup-packages)
      (let* ((site (concat prefix "share/emacs/site-lisp"))
             (home (concat tree "home/"))
             (form '(list :ran (reverse vok-autoloads-ran)
                          :command (and (autoloadp (symbol-function 'vokpkg-cmd))
                                        (locate-library (nth 1 (symbol-function 'vokpkg-cmd))))
                          :zpkg (fboundp 'zpkg-cmd)
                          :init (and (boundp 'vok-init-ran) vok-init-ran)
                          :messages (with-current-buffer "*Messages*"
                                      (and (string-search "Error loading autoloads: errpkg is broken"
                                                          (buffer-string))
                                           t))
                          :set-up (mapcar (lambda (e) (list (car e) (and (nth 1 e) t)
                                                            (car-safe (nth 2 e))))
                                          (plist-get profile-startup-record :set-up))
                          :quit (car-safe (plist-get profile-startup-record :set-up-quit))))
             (run (lambda (early)
                    (with-temp-file (concat home ".emacs.d/early-init.el")
                      (insert "(defvar vok-autoloads-ran nil)\n" early))
                    (with-temp-file (concat home ".emacs.d/init.el")
                      (insert "(setq vok-init-ran t)\n"))
                    (vok-test-child form :emacs-args '() :terminal t
                                    :env `(("HOME" . ,home)
                                           ("EMACSLOADPATH" . ,(concat site ":"))
                                           ("VOK_PROFILES" . ,(concat tree "sys " tree "user")))))))
        ;; The user profile's errpkg signals, its quitpkg quits: what
        ;; follows in the order of `load-path' is not set up.
        (should (equal (funcall run "")
                       `(:ran ((user errpkg) (user quitpkg)) :command nil :zpkg nil :init t
                              :messages t
                              :set-up (("errpkg-autoloads" t error) ("quitpkg-autoloads" t quit))
                              :quit quit)))
        ;; Without them: the winner's copy alone runs, and its command
        ;; loads the winner's library.
        (dolist (broken '("errpkg" "quitpkg"))
          (delete-directory (format "%suser/share/emacs/site-lisp/%s" tree broken) t))
        (should (equal (funcall run "")
                       `(:ran ((user vokpkg) (user zpkg))
                              :command ,(format "%suser/share/emacs/site-lisp/vokpkg/vokpkg.el" tree)
                              :zpkg t :init t :messages nil
                              :set-up (("vokpkg-autoloads" t nil) ("zpkg-autoloads" t nil))
                              :quit nil)))
        (should (equal (funcall run "(setq profile-startup-set-up-packages nil)\n")
                       '(:ran nil :command nil :zpkg nil :init t :messages nil :set-up nil
                              :quit nil)))))))

(ert-deftest vok-startup/hides-no-other-start ()
  "A user's install in front of the machine's start files: the unit runs
once, the site-start of another install of it runs what it would beyond
the unit (its kept file), and the administrator's own site-start that
both hide runs once, after them; the record names each."
  (vok-test-with-install prefix
    (vok-test-with-tree tree '("machine/" "admin/" "home/")
      (let* ((site (concat prefix "share/emacs/site-lisp/"))
             (machine (concat tree "machine/"))
             (admin (concat tree "admin/")))
        ;; The machine's install of the unit, which kept an administrator's
        ;; file, and behind both another administrator's site-start.
        (dolist (file '("site-start.el" "site-start.elc"))
          (copy-file (concat site file) machine))
        (with-temp-file (concat machine "site-start.el.before-profile-startup")
          (insert "(defvar vok-ran nil)\n(push 'kept vok-ran)\n"))
        (with-temp-file (concat admin "site-start.el")
          (insert "(defvar vok-ran nil)\n(push 'admin vok-ran)\n"))
        (should (equal (vok-test-child
                        '(list (reverse vok-ran)
                               (plist-get profile-startup-record :error)
                               (mapcar (lambda (h) (list (file-name-nondirectory (car h)) (nth 1 h)))
                                       (plist-get profile-startup-record :hidden)))
                        :emacs-args '()
                        :env `(("HOME" . ,(concat tree "home"))
                               ("EMACSLOADPATH" . ,(concat site ":" machine ":" admin ":"))))
                       '((kept admin) nil
                         (("site-start.elc" unit) ("site-start.el.before-profile-startup" nil)
                          ("site-start.el" nil)))))))))

;;; startup-tests.el ends here
