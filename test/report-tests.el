;;; report-tests.el --- The report behind make demo  -*- lexical-binding: t -*-

(require 'vok-test)
(require 'json)

(defvar vok-report-tools
  (expand-file-name "../tools/" (file-name-directory vok-test-helper)))

(defun vok-report-run (&rest args)
  "Run tools/demo with ARGS; return its exit status and output."
  (with-temp-buffer
    (let ((status (apply #'call-process (concat vok-report-tools "demo") nil '(t nil) nil
                         "--module" vok-test-module args)))
      (list status (buffer-string)))))

(ert-deftest vok-report/json-on-the-sample ()
  "The sample's report as JSON: hand-offs taken, profiles added, the winner."
  (pcase-let* ((`(,status ,out) (vok-report-run "--json"))
               (json-object-type 'alist) (json-array-type 'list) (json-key-type 'string)
               (r (json-read-from-string out))
               (env (cdr (assoc "environment" r)))
               (vars (cdr (assoc "variables" r)))
               (sample (expand-file-name "../examples/" vok-report-tools)))
    (should (eq status 0))
    (should (equal (cdr (assoc "after" (cdr (assoc "quillBundle_siteLisp" env)))) nil))
    (should (equal (cdr (assoc "after" (cdr (assoc "EMACSLOADPATH" env)))) ""))
    (should (equal (car (cdr (assoc "after" (cdr (assoc "load-path" vars)))))
                   (concat sample "profiles/user/share/emacs/site-lisp")))
    (should (equal (cdr (assoc "after" (cdr (assoc "invocation-name" vars)))) "emacs-profiled"))
    (should (equal (cdr (assoc "added" (cdr (assoc "woman-manpath" (cdr (assoc "packages" r))))))
                   (list (concat sample "profiles/user/share/man/")
                         (concat sample "profiles/system/share/man/"))))
    (should (equal (mapcar (lambda (s) (list (cdr (assoc "library" s))
                                             (cdr (assoc "winner_profile" s))))
                           (cdr (assoc "shadows" r)))
                   (list (list "text-tools" (concat sample "profiles/user")))))
    (should (numberp (cdr (assoc "load_seconds" r))))))

(ert-deftest vok-report/text-and-errors ()
  "The readable report has its sections; a bad option fails clearly."
  (pcase-let ((`(,status ,out) (vok-report-run)))
    (should (eq status 0))
    (dolist (heading '("Environment" "Variables" "Once the packages load"
                       "Libraries that more than one profile provides" "text-tools: the copy in"))
      (should (string-search heading out))))
  (should-not (eq 0 (car (vok-report-run "--bogus")))))

;;; report-tests.el ends here
