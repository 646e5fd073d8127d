;;; load-tests.el --- Loading the unit: entries, functions, failures  -*- lexical-binding: t -*-

(require 'vok-test)

(defconst vok-load-launcher-env
  '(("VOK_PROFILES" . "/prof/sys /prof/user")
    ("quillBundle_siteLisp" . "/w/lib")
    ("EMACSLOADPATH" . "/w/lib:")
    ("quillBundle_siteLispNative" . "/w/native")
    ("EMACSNATIVELOADPATH" . "/w/native:/n")
    ("quillBundle_invocationDirectory" . "/opt/tool/bin")
    ("quillBundle_invocationName" . "ed"))
  "A launcher's hand-off environment.")

(ert-deftest vok-load/anonymous-functions ()
  "The four anonymous functions: arity, documentation, no command, results."
  (let ((r (vok-test-child
            '(progn
               (vok-test-capture-module-functions)
               (vok-test-load)
               (require 'woman)
               (let ((fns (append vok-test-captured
                                  (vok-test-after-load-bodies 'woman)
                                  (vok-test-after-load-bodies 'tramp))))
                 (list (mapcar #'func-arity fns)
                       (mapcar (lambda (f) (documentation f t)) fns)
                       (mapcar #'commandp fns)
                       (funcall (nth 0 fns) "/p")
                       (funcall (nth 1 fns) "/p/")
                       (condition-case err (funcall (nth 0 fns)) (error (car err)))
                       (condition-case err (funcall (nth 2 fns) 1) (error (car err))))))
            :env '(("VOK_PROFILES" . "/p")))))
    (should (equal (nth 0 r) '((1 . 1) (1 . 1) (0 . 0) (0 . 0))))
    (should (equal (nth 1 r) '("\n\n(fn PROFILE-DIR)" "\n\n(fn X)" nil nil)))
    (should (equal (nth 2 r) '(nil nil nil nil)))
    (should (equal (nth 3 r) "/p/share/emacs/native-lisp/"))
    (should (equal (nth 4 r) "/p//share/man/"))
    (should (equal (nth 5 r) 'wrong-number-of-arguments))
    (should (equal (nth 6 r) 'wrong-number-of-arguments))))

(ert-deftest vok-load/late-load-changes-nothing ()
  "The late entry defines the functions, with the declared type, and runs nothing."
  (dolist (module (list vok-test-module vok-test-module-earlier))
    (let ((r (vok-test-child
              `(let ((before (vok-test-state)))
                 (vok-test-late-load ,module)
                 (list (equal before (vok-test-state))
                       (vok--profile-paths)
                       (get 'vok--profile-paths 'function-type)
                       (vok-test-child-getenv "quillBundle_siteLisp")))
              :env vok-load-launcher-env)))
      (should (equal r '(t ("/prof/user" "/prof/sys") (function nil sequence) "/w/lib"))))))

(ert-deftest vok-load/declared-type-where-the-host-reads-it ()
  "From Emacs 30 the host reads the `function-type' property: help shows
the declared type, and the native compiler infers from it."
  (skip-unless (and (>= emacs-major-version 30) (native-comp-available-p)))
  ;; The compiler, run inside an editor with the sanitizer runtimes
  ;; preloaded, outlasts any time limit; the late load itself runs there
  ;; in `vok-load/late-load-changes-nothing'.
  (skip-unless (not vok-test-sanitizer-runtimes))
  (vok-test-with-tree tree '()
    (let* ((caller (concat tree "vok-caller.el"))
           (r (vok-test-child
               `(progn
                  (vok-test-late-load)
                  (require 'comp)
                  (setq native-comp-eln-load-path (list ,(concat tree "eln/")))
                  (with-temp-file ,caller
                    (insert ";;; -*- lexical-binding: t -*-\n"
                            "(defun vok-caller () (vok--profile-paths))\n"))
                  (load (native-compile ,caller) nil t)
                  (list :help (with-temp-buffer
                                (let ((standard-output (current-buffer)))
                                  (describe-function-1 'vok--profile-paths))
                                (and (search-backward "Declared type: (function nil sequence)"
                                                      nil t)
                                     t))
                        :spec (comp-function-type-spec 'vok--profile-paths)
                        :caller (comp-function-type-spec 'vok-caller))))))
      (should (equal r '(:help t
                         :spec ((function nil sequence) . declared)
                         :caller ((function nil sequence) . inferred)))))))

(ert-deftest vok-load/ordinary-load-runs-the-sequence-each-time ()
  "Every ordinary load runs every stage again, even after a late load."
  (let ((r (vok-test-child
            '(let ((root (make-temp-file "vok-prof" t)))
               (vok-test-make-tree root '("share/emacs/site-lisp/"))
               (setenv "VOK_PROFILES" root)
               (let ((dir (expand-file-name "share/emacs/site-lisp" root))
                     (old-load-path load-path))
                 (vok-test-late-load)
                 (vok-test-load)
                 (setenv "quillBundle_invocationName" "second")
                 (vok-test-load)
                 (prog1 (list (cl-count dir load-path :test #'equal)
                              (length (vok-test-after-load-bodies 'woman))
                              (length (vok-test-after-load-bodies 'tramp))
                              invocation-name
                              (getenv "quillBundle_invocationName")
                              (equal (nthcdr 2 load-path) old-load-path))
                   (delete-directory root t)))))))
    (should (equal r '(2 2 2 "second" nil t)))))

(ert-deftest vok-load/loading-in-the-hosts-ways ()
  "`load' with and without the suffix and `require'-free `module-load'."
  (let ((r (vok-test-child
            `(let ((load-path (cons (file-name-directory vok-test-module) load-path))
                   (results nil))
               (push (load (file-name-base vok-test-module) nil t) results)
               (push (load (file-name-nondirectory vok-test-module) nil t) results)
               (push find-function-C-source-directory results)
               (setq find-function-C-source-directory "/untouched/")
               (push (condition-case err (module-load vok-test-module) (error err)) results)
               (push find-function-C-source-directory results)
               (push (fboundp 'vok--profile-paths) results)
               (nreverse results)))))
    (should (equal (nth 0 r) t))
    (should (equal (nth 1 r) t))
    (should (equal (nth 2 r)
                   (concat (file-name-directory
                            (directory-file-name (file-name-directory vok-test-module)))
                           emacs-version "/src/")))
    (should (equal (nthcdr 3 r) '(t "/untouched/" t)))))

(ert-deftest vok-load/failing-definition-runs-no-stage ()
  "An error from `defalias' leaves the load; no stage has run."
  (let ((r (vok-test-child
            '(let ((before (vok-test-state)))
               (advice-add 'defalias :before
                           (lambda (sym &rest _)
                             (when (eq sym 'vok--profile-paths)
                               (signal 'vok-test-failure '("defalias")))))
               (list (condition-case err (vok-test-load) (t err))
                     (equal before (vok-test-state))
                     (fboundp 'vok--profile-paths)
                     (progn (advice-mapc (lambda (f _) (advice-remove 'defalias f)) 'defalias)
                            (vok-test-load))
                     (getenv "quillBundle_siteLisp")))
            :env vok-load-launcher-env)))
    (should (equal r '((vok-test-failure "defalias") t nil t nil)))))

(ert-deftest vok-load/signals-and-throws-pass-unchanged ()
  "A host function's signal or throw leaves the load as it is, with any data."
  (dolist (exit '((signal vok-test-failure (1 "two" (3)))
                  (signal quit nil)
                  (throw vok-test-tag (a "b" 3))))
    (let ((r (vok-test-child
              `(progn
                 (advice-add 'getenv :before
                             (lambda (name &rest _)
                               (when (equal name "quillBundle_siteLisp")
                                 (,(car exit) ',(nth 1 exit) ',(nth 2 exit)))))
                 (list (condition-case err
                           (vok-test--catch-throws #'vok-test-load)
                         (t err))
                       ;; The editor is alive and loads the unit again.
                       (progn (advice-mapc (lambda (f _) (advice-remove 'getenv f)) 'getenv)
                              (vok-test-load))
                       (+ 1 2))))))
      (should (equal r (list (if (eq (car exit) 'throw)
                                 (list 'vok-test-throw (nth 1 exit) (nth 2 exit))
                               (cons (nth 1 exit) (nth 2 exit)))
                             t 3))))))

(ert-deftest vok-load/host-too-old ()
  "A host whose module interface is too small refuses the unit clearly."
  (skip-unless (getenv "VOK_TEST_MODULE_NEEDS_NEWER_HOST"))
  (let ((r (vok-test-child
            '(list (condition-case err
                       (load (getenv "VOK_TEST_MODULE_NEEDS_NEWER_HOST") nil t t)
                     (error err))
                   (fboundp 'vok--profile-paths)))))
    (should (equal r '((error "profile-startup needs Emacs 28 or later"
                              "this host's module interface is too old")
                       nil)))))

;;; load-tests.el ends here
