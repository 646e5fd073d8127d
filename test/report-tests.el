;;; report-tests.el --- The report, from the shell and inside the editor  -*- lexical-binding: t -*-

;;; Commentary:

;; The report in real editors: the installed script on small fixture
;; profiles, in the starts that users meet (the unit's site-start, none,
;; another one), the sample of `make demo', and M-x profile-startup-report
;; in an editor started with the unit.

;;; Code:

(require 'vok-test)
(require 'json)

(declare-function profile-startup-report--json-value "profile-startup-report")

(defvar vok-report-tools
  (expand-file-name "../tools/" (file-name-directory vok-test-helper))
  "The checkout's tools directory.")
(defvar vok-report-build-dir (getenv "VOK_TEST_BUILD_DIR")
  "The build directory, whose unit and report the cases install.")
(defvar vok-report-cmake (or (getenv "VOK_TEST_CMAKE") "cmake")
  "The cmake that installs them.")

(defun vok-report-read-json (text)
  "TEXT, one JSON object, as alists with string keys and lists for arrays."
  (let ((json-object-type 'alist) (json-array-type 'list) (json-key-type 'string)
        (json-false :false))
    (json-read-from-string text)))

(defun vok-report-get (object &rest keys)
  "The value at KEYS in the JSON OBJECT.
Strings are keys, numbers positions in arrays."
  (dolist (key keys object)
    (setq object (if (numberp key) (nth key object) (cdr (assoc key object))))))

(defun vok-report-run (program args env)
  "Run PROGRAM with ARGS in the environment ENV.
ENV is an alist on top of this editor's, the variables that the unit
reads removed first.
Return (STATUS OUTPUT), the output being standard output alone."
  (with-temp-buffer
    (let ((status (apply #'call-process "env" nil '(t nil) nil
                         (append (vok-test--env-args env)
                                 (list (concat "EMACS=" vok-test-emacs) program)
                                 args))))
      (list status (buffer-string)))))

(defmacro vok-report-with-prefix (prefix &rest body)
  "Install the unit and its report into a new temporary PREFIX, run BODY."
  (declare (indent 1))
  `(vok-test-with-tree ,prefix '()
     (call-process vok-report-cmake nil nil nil "--install" vok-report-build-dir
                   "--prefix" ,prefix)
     ,@body))

(defun vok-report-fixture (tree)
  "Make profiles in TREE: sys and user.
One library in both, one that hides the host's `tabify', native code for
this host in user's."
  (vok-test-make-tree tree `("sys/share/emacs/site-lisp/pkg/pkg.el"
                             "sys/share/emacs/site-lisp/both.el"
                             "user/share/emacs/site-lisp/both.el"
                             "user/share/emacs/site-lisp/tabify.el"
                             ,@(and (boundp 'comp-native-version-dir)
                                    (list (format "user/share/emacs/native-lisp/%s/both-0a1b-2c3d.eln"
                                                  comp-native-version-dir)))
                             "home/")))

(defun vok-report-profiles-env (tree site &rest more)
  "The environment of an editor with the profiles of TREE.
The unit's SITE directory is on its load path, and MORE is added.  The
launcher's colon path names the system profile's library directory as
well."
  (append `(("HOME" . ,(concat tree "home"))
            ("VOK_PROFILES" . ,(concat tree "sys " tree "user"))
            ("quillBundle_siteLisp" . "/w/lib")
            ("EMACSLOADPATH" . ,(concat "/w/lib:" tree "sys/share/emacs/site-lisp:"
                                        (if site (concat site ":") ""))))
          more))

(ert-deftest vok-report/the-users-start-with-the-unit ()
  "The installed script on the start that the user's editor makes.
The unit's site-start, additions marked by position, a duplicate shown as
one, directories that exist, native code, a profile hiding the host's
own library, and values that keep their Lisp types."
  (skip-unless vok-report-build-dir)
  (vok-report-with-prefix prefix
    (vok-test-with-tree tree '()
      (vok-report-fixture tree)
      (pcase-let* ((site (concat prefix "share/emacs/site-lisp"))
                   (`(,status ,out) (vok-report-run (concat prefix "bin/profile-startup-report")
                                                    '("--json")
                                                    (vok-report-profiles-env tree site)))
                   (r (vok-report-read-json out))
                   (load-path-entries (vok-report-get r "variables" "load-path" "entries"))
                   (user-dir (concat tree "user/share/emacs/site-lisp"))
                   (sys-dir (concat tree "sys/share/emacs/site-lisp"))
                   (position-of (lambda (dir added)
                                  (cl-loop for e in load-path-entries
                                           when (and (equal (vok-report-get e "value") dir)
                                                     (eq (eq (vok-report-get e "added") t) added))
                                           return (vok-report-get e "position")))))
        (should (equal status 0))
        (should (equal (list (vok-report-get r "mode") (vok-report-get r "site_start")
                             (vok-report-get r "site_start_is_the_unit")
                             (vok-report-get r "unit"))
                       (list "editor" (concat site "/site-start.elc") t
                             (concat site "/profile-startup.so"))))
        ;; The unit's copy of the system directory is the one marked added;
        ;; the launcher's copy further down is not, and each names the other.
        (let ((front (funcall position-of sys-dir t))
              (older (funcall position-of sys-dir nil)))
          (should (and front older (< front older)))
          (should (equal (vok-report-get load-path-entries (1- front) "also_at") (list older)))
          (should (equal (vok-report-get load-path-entries (1- older) "also_at") (list front))))
        (should (equal (funcall position-of user-dir t) 1))
        (should (equal (vok-report-get r "environment" "quillBundle_siteLisp")
                       '(("before" . "/w/lib") ("after"))))
        (should (member `(("variable" . "load-path") ("directory" . ,user-dir) ("exists" . t))
                        (vok-report-get r "directories")))
        (should (member `(("variable" . "find-function-C-source-directory")
                          ("directory" . ,(format "%sshare/emacs/%s/src/" prefix emacs-version))
                          ("exists" . :false))
                        (vok-report-get r "directories")))
        ;; A void variable is not an unset environment variable.
        (should (equal (vok-report-get r "variables" "find-function-C-source-directory" "before")
                       '(("void" . t))))
        (should (member '(("symbol" . "tramp-default-remote-path"))
                        (vok-report-get r "packages" "tramp-remote-path" "value")))
        (when (boundp 'comp-native-version-dir)
          (should (member `(("directory" . ,(concat tree "user/share/emacs/native-lisp/"))
                            ("version" . ,comp-native-version-dir)
                            ("libraries" "both"))
                          (vok-report-get r "native_code"))))
        (let ((shadows (vok-report-get r "shadows")))
          (should (cl-find-if (lambda (s) (and (equal (vok-report-get s "library") "both")
                                               (equal (vok-report-get s "winner_profile")
                                                      (concat tree "user"))
                                               (equal (vok-report-get s "shadowed_profile")
                                                      (concat tree "sys"))))
                              shadows))
          ;; The profile's tabify hides the host's own: no profile's copy loses.
          (should (cl-find-if (lambda (s) (and (equal (vok-report-get s "library") "tabify")
                                               (equal (vok-report-get s "winner_profile")
                                                      (concat tree "user"))
                                               (null (vok-report-get s "shadowed_profile"))))
                              shadows)))))))

(ert-deftest vok-report/starts-without-the-unit ()
  "A start that finds no site-start, or another one, says so plainly.
It reports no change."
  (skip-unless vok-report-build-dir)
  (vok-report-with-prefix prefix
    (vok-test-with-tree tree '("other/site-start.el" "home/")
      (vok-report-fixture tree)
      (with-temp-file (concat tree "other/site-start.el")
        (insert "(setq vok-report-other-site-start t)\n"))
      (dolist (row `(("no site-start" nil nil)
                     ("another site-start" ,(concat tree "other")
                      ,(concat tree "other/site-start.el"))))
        (pcase-let* ((`(,name ,site ,expected-site) row)
                     (env (vok-report-profiles-env tree site))
                     (script (concat prefix "bin/profile-startup-report"))
                     (`(,status ,out) (vok-report-run script '("--json") env))
                     (r (vok-report-read-json out))
                     (`(,_ ,text) (vok-report-run script '() env)))
          (should (equal (list name status
                               (vok-report-get r "unit")
                               (eq (vok-report-get r "site_start_is_the_unit") t)
                               (cl-some (lambda (e) (eq (vok-report-get e "added") t))
                                        (vok-report-get r "variables" "load-path" "entries"))
                               (vok-report-get r "environment" "quillBundle_siteLisp"))
                         (list name 0 nil nil nil '(("before" . "/w/lib") ("after" . "/w/lib")))))
          ;; The host's own site-start, where it has one, is no unit's either.
          (when expected-site
            (should (equal (vok-report-get r "site_start") expected-site)))
          (should (string-search (if (vok-report-get r "site_start") "(not the unit's)"
                                   "this start loads no unit")
                                 text)))))))

(ert-deftest vok-report/json-keeps-lisp-types ()
  "List elements keep their types: strings, pairs, symbols, numbers."
  (load (concat vok-report-tools "profile-startup-report.el") nil t)
  (should (equal (json-encode (profile-startup-report--json-value
                               '("/a" ("/bin" . "/usr/share/man") tramp-default-remote-path 3 nil)))
                 (concat "[\"/a\",{\"car\":\"/bin\",\"cdr\":\"/usr/share/man\"},"
                         "{\"symbol\":\"tramp-default-remote-path\"},3,null]"))))

(ert-deftest vok-report/the-sample-and-a-build ()
  "`make demo's report on the bundled sample, and --module on a build."
  (skip-unless vok-report-build-dir)
  (vok-report-with-prefix prefix
    (pcase-let* ((`(,status ,out) (vok-report-run (concat vok-report-tools "demo")
                                                  (list "--prefix" prefix) nil))
                 (`(,mstatus ,mout) (vok-report-run (concat vok-report-tools "profile-startup-report")
                                                    (list "--json" "--module" vok-test-module)
                                                    '(("VOK_PROFILES" . "/p"))))
                 (m (vok-report-read-json mout)))
      (should (equal status 0))
      (dolist (text '("(the unit's)" "Environment" "Once the packages load"
                      "text-tools: the copy in" "also at position"))
        (should (string-search text out)))
      (should (equal mstatus 0))
      (should (equal (list (vok-report-get m "mode") (vok-report-get m "unit")
                           (vok-report-get m "profiles"))
                     (list "module" vok-test-module '("/p")))))
    (should-not (eq 0 (car (vok-report-run (concat vok-report-tools "profile-startup-report")
                                           '("--bogus") nil))))))

(ert-deftest vok-report/the-command-in-a-started-editor ()
  "The command `profile-startup-report' in an editor started with the unit.
Autoloaded by site-start, it shows the running editor against the state
that site-start kept, directories as buttons."
  (skip-unless vok-report-build-dir)
  (vok-report-with-prefix prefix
    (vok-test-with-tree tree '()
      (vok-report-fixture tree)
      (let* ((user-dir (concat tree "user/share/emacs/site-lisp"))
             (r (vok-test-child
                 '(list :autoload (autoloadp (symbol-function 'profile-startup-report))
                        :loaded-before (featurep 'profile-startup-report)
                        :text (progn
                                (profile-startup-report)
                                (with-current-buffer "*profile-startup*"
                                  (buffer-substring-no-properties (point-min) (point-max))))
                        :buttons (with-current-buffer "*profile-startup*"
                                   (let (labels (b (next-button (point-min))))
                                     (while b
                                       (push (button-label b) labels)
                                       (setq b (next-button (button-end b))))
                                     labels)))
                 :emacs-args '()
                 :env (vok-report-profiles-env tree (concat prefix "share/emacs/site-lisp")))))
        (should (equal (list (plist-get r :autoload) (plist-get r :loaded-before)) '(t nil)))
        (dolist (text (list "the state before the unit ran, kept by site-start"
                            (concat "+ " user-dir "   (exists)")
                            "quillBundle_siteLisp\n    before: /w/lib\n    after:  (unset)"))
          (should (string-search text (plist-get r :text))))
        (should (member user-dir (plist-get r :buttons)))))))

;;; report-tests.el ends here
