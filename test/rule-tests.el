;;; rule-tests.el --- Which directories count, as the host says  -*- lexical-binding: t -*-

;; Copyright (C) 2026 The profile-startup developers
;;
;; This file is part of profile-startup, free software under the GNU
;; General Public License, version 3 or later; see COPYING.

;;; Commentary:

;; The rule for every directory that the unit puts on a list: held to the
;; host's own verdict, taken at the end of a real start, when the host has
;; registered every file-name handler it registers at all.  The unit's
;; verdicts are taken where the editor runs it, in its site-start, before
;; the archive handler is there; the record library's copy in Lisp, and
;; the unit in Lisp, are held to the same verdicts.

;;; Code:

(require 'vok-test)

(defconst vok-rule-file (or load-file-name buffer-file-name))
(defconst vok-rule-unit-in-lisp
  (expand-file-name "unit-in-lisp.el" (file-name-directory vok-rule-file)))

(defconst vok-rule-roots
  `("/ok" "/ok/" "/home/u/.profile-user" "/opt/store/abc-emacs-28.2" "~/p" "~root/p" "rel" "./rel"
    ;; Archives: the host's handler matches their suffixes case-sensitively.
    "/nowhere/p.iso" "/nowhere/p.tar.gz" "/x/p.gz" "/a/b.zip/c" "/a/x.ZIP" "/a/FOO.TAR"
    "/a/Lib.Tar" "/a/Prof.ISO" "/a/x.tar.GZ" "/a/.tar" "/a/tar" "/a/pkg-1.0.tar" "/a/a.b.c.iso"
    ;; Remote names, as written or once expanded or substituted.
    "/a//ssh:vok-unreachable.invalid:/y" "/a/$VOK_RMT" "/a/${VOK_RMT}" "/a/$VOK_NOPE" "/a/$$"
    "/a/~/b" "/tmp/a/~root/x" "/a/~vok-no-such-user/b" "/a/b~/c"
    "/./ssh:vok-unreachable.invalid:~" "/usr/../ssh:vok-unreachable.invalid:/p"
    "/ssh:vok-unreachable.invalid:/p" "/su::~" "/:quoted" "/a:b"
    ;; Names that expansion changes.
    "/a/./b" "/a/../b" "/a/b/." "/" "//a" "/ok//" "~/p/"
    ;; Trees whose meaning depends on the process.
    "/proc/self/cwd" "/proc/thread-self" "/proc/1" "/proc" "/dev/fd/3" "/dev/stdin" "/dev/stdout"
    "/dev/stderr" "/dev/null" "/procx" "/a/proc"
    ;; Control and format characters.
    "/a\1b" "/a\37b" "/a\177b" ,(string ?/ ?a #x85 ?b) ,(string ?/ ?a #x202e ?b) "/été")
  "Profile roots, each judged by the name of its native-code directory.
None holds whitespace, which separates the roots of VOK_PROFILES.")

(defconst vok-rule-components
  `("ok" "x.tar" "Lib.Tar" "pkg.zip" "Big.ZIP" "x.tar.gz" "a.gz" "aHOME" "a$HOME" "a$VOK_NOPE"
    "a~b" "nl\nx" "tab\tx" "sp x" ,(string ?c #x85) "été" "ssh:x" "x.iso.Z")
  "Names of directories of a profile's tree, each judged as the entry that
the walk makes of it.")

;;; In the child

(defun vok-rule-native-verdicts (roots)
  "For each of ROOTS, whether its native-code directory is on the list now."
  (mapcar (lambda (root)
            (and (member (concat root "/share/emacs/native-lisp/") native-comp-eln-load-path) t))
          roots))

(defun vok-rule-lisp-verdicts (names)
  "The record library's copy of the rule on each of NAMES."
  (mapcar #'profile-startup-facts-local-directory-p names))

(defun vok-rule-without-archive-handler (thunk)
  "Call THUNK with the file-name handlers that the host has in site-start."
  (let ((file-name-handler-alist
         (seq-remove (lambda (h) (eq (cdr h) 'tramp-archive-autoload-file-name-handler))
                     file-name-handler-alist)))
    (funcall thunk)))

(defun vok-rule-verdicts (roots tree components in-lisp)
  "Every verdict on ROOTS and on the COMPONENTS of TREE's library tree.
The unit's, from what its load in site-start left; the host's, now; the
Lisp copy's, now and with the handlers of site-start; the unit in Lisp
IN-LISP's, loaded now with those handlers."
  (let* ((archive-handler (and (rassq 'tramp-archive-autoload-file-name-handler
                                      file-name-handler-alist)
                               t))
         (natives (mapcar (lambda (r) (concat r "/share/emacs/native-lisp/")) roots))
         (lib (concat tree "share/emacs/site-lisp/"))
         (entries (mapcar (lambda (c) (concat lib c "/")) components))
         (unit (list (vok-rule-native-verdicts roots)
                     (mapcar (lambda (e) (and (member (string-remove-suffix "/" e) load-path) t))
                             entries)))
         (host (list (mapcar #'vok-test-host-counts-p natives)
                     (mapcar #'vok-test-host-counts-p entries)))
         (lisp (list (vok-rule-lisp-verdicts natives) (vok-rule-lisp-verdicts entries)))
         (lisp-early (vok-rule-without-archive-handler
                      (lambda () (list (vok-rule-lisp-verdicts natives)
                                       (vok-rule-lisp-verdicts entries)))))
         (in-lisp (vok-rule-without-archive-handler
                   (lambda ()
                     (let ((native-comp-eln-load-path (list "/first/"))
                           (load-path (list "/old"))
                           (normal-top-level-add-subdirs-inode-list nil))
                       (load in-lisp nil t t)
                       (list (vok-rule-native-verdicts roots)
                             (mapcar (lambda (e) (and (member (string-remove-suffix "/" e) load-path) t))
                                     entries)))))))
    (list :unit unit :host host :lisp lisp :lisp-early lisp-early :in-lisp in-lisp
          :archive-handler archive-handler)))

;;; In the parent

(ert-deftest vok-rule/verdicts-are-the-hosts ()
  "Each name counts for the unit, for the Lisp copy of the rule and for the
unit in Lisp exactly when it counts for the host at the end of a real
start: no control character, no handler as written or expanded, left as
it is by `expand-file-name' and `substitute-in-file-name', under no
process-relative tree."
  (vok-test-with-install prefix
    (vok-test-with-tree tree '()
      (let ((lib (concat tree "p/share/emacs/site-lisp/"))
            (home (concat tree "home/")))
        (make-directory home t)
        (dolist (c vok-rule-components) (vok-test-make-tree lib (list (concat c "/"))))
        (let* ((r (vok-test-child
                   `(vok-rule-verdicts ',vok-rule-roots ,(concat tree "p/") ',vok-rule-components
                                       ,vok-rule-unit-in-lisp)
                   :emacs-args '()
                   :files (list vok-rule-file)
                   :env `(("HOME" . ,home)
                          ("EMACSLOADPATH" . ,(concat prefix "share/emacs/site-lisp:"))
                          ("VOK_RMT" . "/ssh:vok-unreachable.invalid:/z")
                          ("VOK_PROFILES" . ,(encode-coding-string
                                              (mapconcat #'identity
                                                         (cons (concat tree "p") vok-rule-roots)
                                                         " ")
                                              'utf-8))
                          ("LANG" . "C.UTF-8"))))
               (names (list vok-rule-roots vok-rule-components))
               (label (lambda (verdicts) (cl-mapcar #'cl-mapcar
                                                    (list #'cons #'cons) names verdicts))))
          (should (equal (plist-get r :archive-handler) t))
          (dolist (who '(:unit :lisp :lisp-early :in-lisp))
            (should (equal (list who (funcall label (plist-get r who)))
                           (list who (funcall label (plist-get r :host))))))
          ;; Both kinds of verdict occur.
          (should (equal (sort (delete-dups (apply #'append (plist-get r :host)))
                               (lambda (a _) a))
                         '(t nil)))
          (message "rule: %d names, %d of them count"
                   (length (apply #'append names))
                   (length (delq nil (apply #'append (plist-get r :host))))))))))

(ert-deftest vok-rule/any-number-of-compression-suffixes ()
  "A name with two compression suffixes names an archive to the unit on every
host, as the archive handler of Emacs 28 takes it (that of Emacs 30
takes one)."
  (let ((r (vok-test-child
            '(progn (setq native-comp-eln-load-path (list "/first/"))
                    (vok-test-load)
                    (cdr native-comp-eln-load-path))
            :env '(("VOK_PROFILES" . "/a/x.tar.gz.gz /a/x.tar.gz /a/x.targz")))))
    (should (equal r '("/a/x.targz/share/emacs/native-lisp/")))))

;;; rule-tests.el ends here
