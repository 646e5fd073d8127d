;;; faults-tests.el --- Every host call of a load, made to fail  -*- lexical-binding: t -*-

(require 'vok-test)

(defconst vok-faults-scenarios
  ;; name, forms run before the load
  '((plain . nil)
    (packages-loaded . ((require 'woman) (require 'tramp)))))

(defun vok-faults--env (tree)
  `(("VOK_PROFILES" . ,(concat tree "sys " tree "missing " tree "user"))
    ("quillBundle_siteLisp" . "/w")
    ("EMACSLOADPATH" . "/w:")
    ("quillBundle_siteLispNative" . "/n")
    ("EMACSNATIVELOADPATH" . "/n:/m")
    ("quillBundle_invocationDirectory" . "/opt/bin")
    ("quillBundle_invocationName" . "ed")))

(defconst vok-faults-tree
  '("sys/share/emacs/site-lisp/pkg/" "user/share/emacs/site-lisp/"))

(defun vok-faults--trace (scenario env)
  "The unit's calls in a load under SCENARIO: ((FUNCTION SNAPSHOT) ...), in order."
  (vok-test-child
   `(progn
      ,@(cdr scenario)
      (let ((fns (vok-sweep-install vok-test-module)))
        (vok-sweep-load)
        (vok-sweep-uninstall fns)
        (reverse vok-sweep-trace)))
   :env env))

(defun vok-faults--fail (scenario env n exit)
  "Load with call N failing with EXIT; return what the checks need."
  (vok-test-child
   `(progn
      ,@(cdr scenario)
      (let* ((dir default-directory)
             (fns (vok-sweep-install vok-test-module)))
        (setq vok-sweep-fail-at ,n vok-sweep-exit ',exit)
        (let ((result (condition-case err (vok-sweep-load) (t err))))
          (vok-sweep-uninstall fns)
          (list result
                (vok-sweep-snapshot)
                (equal dir default-directory)
                ;; Alive, and the unit loads again cleanly.
                (condition-case err (vok-test-load) (t err))
                (+ 1 2)))))
   :env env))

(ert-deftest vok-faults/every-call-fails-once ()
  "Each host call of a load, made to signal and then to throw: the load
leaves with exactly that, every effect before the call is there and none
after it, `default-directory' is back, and the unit loads again."
  (vok-test-with-tree tree vok-faults-tree
    (let ((env (vok-faults--env tree))
          (points 0))
      (dolist (scenario vok-faults-scenarios)
        (let ((trace (vok-faults--trace scenario env)))
          (should (> (length trace) 20))
          (cl-loop
           for (fn snapshot) in trace
           for n from 1
           do (dolist (exit `((signal vok-test-failure (,n ,(symbol-name fn)))
                              (throw vok-test-tag (,n ,fn))))
                (let ((r (vok-faults--fail scenario env n exit)))
                  (should (equal (list (car scenario) n fn (nth 0 r))
                                 (list (car scenario) n fn
                                       (if (eq (car exit) 'throw)
                                           (list 'vok-test-throw (nth 1 exit) (nth 2 exit))
                                         (cons (nth 1 exit) (nth 2 exit))))))
                  (should (equal (list (car scenario) n fn (nth 1 r))
                                 (list (car scenario) n fn snapshot)))
                  (should (equal (nthcdr 2 r) '(t t 3)))
                  (cl-incf points))))
          (message "fault sweep, %s: %d host calls in the load: %s"
                   (car scenario) (length trace)
                   (mapconcat (lambda (c) (symbol-name (car c))) trace " "))))
      (message "fault sweep: %d fault points covered" points))))

(ert-deftest vok-faults/quit-during-the-scan ()
  "A real quit while the subdirectory scan runs."
  (vok-test-with-tree tree vok-faults-tree
    (let ((r (vok-test-child
              '(let ((dir default-directory) (old load-path))
                 (advice-add 'normal-top-level-add-subdirs-to-load-path :before
                             (lambda () (setq quit-flag t)))
                 (list (condition-case err (progn (vok-test-load) 'no-quit) (quit (car err)))
                       (equal dir default-directory)
                       (seq-take load-path (- (length load-path) (length old)))
                       (getenv "quillBundle_siteLisp")))
              :env (vok-faults--env tree))))
      (should (equal r (list 'quit t (list (concat tree "sys/share/emacs/site-lisp")) "/w"))))))

;;; faults-tests.el ends here
