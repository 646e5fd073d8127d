;;; sequence-tests.el --- The host source directory and whole start-up runs  -*- lexical-binding: t -*-

(require 'vok-test)

(ert-deftest vok-sequence/host-source-directory ()
  "VERSION/src/ in the parent of the unit's directory, by names alone."
  (vok-test-with-tree tree '("opt/pfx/share/emacs/site-lisp/extra/")
    (dolist (case `(("opt/pfx/share/emacs/site-lisp/" ,emacs-version
                     ,(concat "opt/pfx/share/emacs/" emacs-version "/src/"))
                    ("opt/pfx/share/emacs/site-lisp/extra/" "30.0.50"
                     "opt/pfx/share/emacs/site-lisp/30.0.50/src/")))
      (let ((unit (concat tree (nth 0 case) "profile-startup.so")))
        (copy-file vok-test-module unit t)
        (should (equal (vok-test-child
                        `(progn
                           (setq find-function-C-source-directory "/old/")
                           (let ((emacs-version ,(nth 1 case)))
                             (vok-test-load ,unit))
                           (list find-function-C-source-directory
                                 (file-exists-p find-function-C-source-directory))))
                       (list (concat tree (nth 2 case)) nil)))))))

(ert-deftest vok-sequence/road-of-one-start ()
  "Two profiles and a launcher, through every stage, in both revisions."
  (vok-test-with-tree tree '("sys/share/emacs/site-lisp/pkg/" "user/share/emacs/site-lisp/")
    (let ((sys (concat tree "sys")) (user (concat tree "user")))
      (dolist (module (list vok-test-module vok-test-module-earlier))
        (let* ((later (equal module vok-test-module))
               (r (vok-test-child
                   `(let ((eln native-comp-eln-load-path)
                          (name invocation-name)
                          (old-load-path load-path))
                      (vok-test-load ,module)
                      (list (vok--profile-paths)
                            (seq-take load-path 3)
                            (equal (last load-path (length old-load-path)) old-load-path)
                            (vok-test-child-getenv "EMACSLOADPATH")
                            (vok-test-child-getenv "quillBundle_siteLisp")
                            (if (equal name invocation-name) :old invocation-name)
                            (vok-test-child-getenv "quillBundle_invocationName")
                            (equal native-comp-eln-load-path
                                   (append (list (car eln))
                                           (list ,(concat user "/share/emacs/native-lisp/")
                                                 ,(concat sys "/share/emacs/native-lisp/"))
                                           (cdr eln)))
                            find-function-C-source-directory
                            (progn (require 'woman) (seq-take woman-manpath 2))
                            (progn (require 'tramp) (seq-take tramp-remote-path 2))))
                   :env `(("VOK_PROFILES" . ,(concat sys " " user))
                          ("quillBundle_siteLisp" . "/w/lib")
                          ("EMACSLOADPATH" . "/w/lib:")
                          ("quillBundle_invocationName" . "ed")))))
          (should (equal (list later r)
                         (list later
                               (list (list user sys)
                                     (list (concat user "/share/emacs/site-lisp")
                                           (concat sys "/share/emacs/site-lisp")
                                           (concat sys "/share/emacs/site-lisp/pkg"))
                                     t "" nil
                                     (if later "ed" :old)
                                     (if later nil "ed")
                                     t
                                     (concat (file-name-directory
                                              (directory-file-name
                                               (file-name-directory module)))
                                             emacs-version "/src/")
                                     (list (concat user "/share/man/") (concat sys "/share/man/"))
                                     '("/run/wrappers/bin" "/run/current-system/sw/bin"))))))))))

(ert-deftest vok-sequence/error-in-stage-1-stops-the-sequence ()
  "An error in the first stage leaves everything after it undone."
  (vok-test-with-tree tree '("p/share/emacs/site-lisp/")
    (let ((r (vok-test-child
              '(progn
                 (setq find-function-C-source-directory "/before/")
                 (vok-test-fail-when 'normal-top-level-add-subdirs-to-load-path
                                     #'always '(signal vok-test-failure ("scan")))
                 (let ((dir default-directory)
                       (eln native-comp-eln-load-path))
                   (list (condition-case err (vok-test-load) (t err))
                         (mapcar #'vok-test-child-getenv
                                 '("quillBundle_siteLisp" "EMACSLOADPATH"
                                   "quillBundle_siteLispNative" "EMACSNATIVELOADPATH"
                                   "quillBundle_invocationName"))
                         find-function-C-source-directory
                         (equal dir default-directory)
                         (eq eln native-comp-eln-load-path)
                         vok-test-handed
                         (fboundp 'vok--profile-paths))))
              :env `(("VOK_PROFILES" . ,(concat tree "p"))
                     ("quillBundle_siteLisp" . "/w")
                     ("EMACSLOADPATH" . "/w:")
                     ("quillBundle_siteLispNative" . "/n")
                     ("EMACSNATIVELOADPATH" . "/n:/m")
                     ("quillBundle_invocationName" . "ed")))))
      (should (equal r '((vok-test-failure "scan")
                         ("/w" "/w:" "/n" "/n:/m" "ed")
                         "/before/" t t nil t))))))

;;; sequence-tests.el ends here
