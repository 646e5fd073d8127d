;;; report-tests.el --- The report, from the shell and inside the editor  -*- lexical-binding: t -*-

;; Copyright (C) 2026 The profile-startup developers

;; This file is part of profile-startup, free software under the GNU
;; General Public License, version 3 or later; see COPYING.

;;; Commentary:

;; The report in real editors: the installed script on small fixture
;; profiles, in the starts that users meet (the unit's site-start, none,
;; another one, a unit that fails to load), the sample of `make demo', and
;; M-x profile-startup-report in an editor started with the unit, with
;; and without the record that site-start keeps.

;;; Code:

(require 'vok-test)
(require 'json)

(declare-function profile-startup-report--json-value "profile-startup-report")
(declare-function profile-startup-report--ascii-json "profile-startup-report")
(declare-function profile-startup-report--text "profile-startup-report")

(defvar vok-report-tools
  (expand-file-name "../tools/" (file-name-directory vok-test-helper))
  "The checkout's tools directory.")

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
Return (STATUS OUTPUT ERRORS): the exit status, standard output and
standard error."
  (let ((errors (make-temp-file "vok-report-err")))
    (unwind-protect
        (with-temp-buffer
          (let* ((coding-system-for-read 'utf-8-unix)
                 (status (apply #'call-process "env" nil (list t errors) nil
                                (append (vok-test--env-args env)
                                        (list (concat "EMACS=" vok-test-emacs) program)
                                        args))))
            (list status (buffer-string)
                  (with-temp-buffer (insert-file-contents errors) (buffer-string)))))
      (delete-file errors))))

(defun vok-report-script (prefix)
  "The report's script installed in PREFIX."
  (concat prefix "bin/profile-startup-report"))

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
own library, values that keep their Lisp types, and no line of the
host's own start."
  (vok-test-with-install prefix
    (vok-test-with-tree tree '()
      (vok-report-fixture tree)
      (pcase-let* ((site (concat prefix "share/emacs/site-lisp"))
                   (`(,status ,out ,errors) (vok-report-run (vok-report-script prefix) '("--json")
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
        (should-not (string-match-p "^Loading " errors))
        (should (equal (list (vok-report-get r "mode") (vok-report-get r "version")
                             (vok-report-get r "site_start")
                             (vok-report-get r "site_start_is_the_unit")
                             (vok-report-get r "unit"))
                       (list "editor" vok-test-version (concat site "/site-start.elc") t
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
                       '(("before" . "/w/lib") ("after") ("now"))))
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
        ;; Nothing changed after the unit in a start without an init file.
        (should (eq (vok-report-get r "variables" "load-path" "since") :false))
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

(ert-deftest vok-report/starts-the-unit-did-not-make ()
  "A start that finds no site-start, another one, or a unit that fails to
load says so plainly, and reports no change.  Where the unit did not
run, the profiles are what VOK_PROFILES lists."
  (vok-test-with-install prefix
    (vok-test-with-tree tree '("other/site-start.el" "broken/" "home/")
      (vok-report-fixture tree)
      (with-temp-file (concat tree "other/site-start.el")
        (insert "(setq vok-report-other-site-start t)\n"))
      ;; The unit's site-start beside a module that is no module.
      (dolist (f '("site-start.elc" "profile-startup-report-record.elc"))
        (copy-file (concat prefix "share/emacs/site-lisp/" f) (concat tree "broken/")))
      (write-region "not a module\n" nil (concat tree "broken/profile-startup.so"))
      (dolist (row `(("no site-start" nil nil "this start loads no unit")
                     ("another site-start" ,(concat tree "other")
                      ,(concat tree "other/site-start.el") "(not the unit's)")
                     ("a unit that fails to load" ,(concat tree "broken")
                      ,(concat tree "broken/site-start.elc")
                      ,(concat tree "broken/profile-startup.so: its load failed: "))))
        (pcase-let* ((`(,name ,site ,expected-site ,says) row)
                     (env (vok-report-profiles-env tree site))
                     (script (vok-report-script prefix))
                     (`(,status ,out) (vok-report-run script '("--json") env))
                     (r (vok-report-read-json out))
                     (`(,_ ,text) (vok-report-run script '() env)))
          (should (equal (list name status
                               (vok-report-get r "site_start")
                               (cl-some (lambda (e) (eq (vok-report-get e "added") t))
                                        (vok-report-get r "variables" "load-path" "entries"))
                               (vok-report-get r "environment" "quillBundle_siteLisp" "now")
                               (vok-report-get r "profiles")
                               (vok-report-get r "profiles_from"))
                         (list name 0 expected-site nil "/w/lib"
                               (list (concat tree "user") (concat tree "sys")) "environment")))
          (should (string-search says text))
          (should (string-search "the unit did not run" text)))))))

(ert-deftest vok-report/values-as-text-and-json ()
  "Each value as the text shows it and as JSON: types kept, characters as
characters, bytes that are not UTF-8 escaped in the text and kept in
JSON, newlines and backslashes escaped."
  (skip-unless vok-test-build-dir)
  (load (expand-file-name "profile-startup-report.el" vok-test-build-dir) nil t)
  (dolist (row `(("/a" "/a" "\"/a\"")
                 ("/a [b]-~_c" "/a [b]-~_c" "\"/a [b]-~_c\"")
                 (,(decode-coding-string "/\303\251t\303\251" 'utf-8) "/été" "\"/\\u00e9t\\u00e9\"")
                 ("/\303\251" "/é" "\"/\\u00e9\"")
                 ("/w\377\376" "/w\\xff\\xfe" "{\"base64\":\"L3f//g==\"}")
                 (,(decode-coding-string "/\303\251\377" 'utf-8) "/é\\xff" "{\"base64\":\"L8Op/w==\"}")
                 ("a\nb\tc\\d\e" "a\\nb\\tc\\\\d\\x1b" "\"a\\nb\\tc\\\\d\\u001b\"")
                 (("/a" ("/bin" . "/usr/share/man") tramp-default-remote-path 3 nil)
                  "(\"/a\" (\"/bin\" . \"/usr/share/man\") tramp-default-remote-path 3 nil)"
                  ,(concat "[\"/a\",{\"car\":\"/bin\",\"cdr\":\"/usr/share/man\"},"
                           "{\"symbol\":\"tramp-default-remote-path\"},3,null]"))))
    (pcase-let ((`(,value ,text ,json) row))
      (should (equal (list value (if (stringp value) (profile-startup-report--text value)
                                   (profile-startup-report--text (prin1-to-string value)))
                           (profile-startup-report--ascii-json
                            (profile-startup-report--json-value value)))
                     (list value text json))))))

(ert-deftest vok-report/bytes-and-newlines-from-the-environment ()
  "Hand-off values with UTF-8, other bytes and a newline, through the
script: the text shows each on its line, and JSON parsed back gives
every byte."
  (vok-test-with-install prefix
    (vok-test-with-tree tree '()
      (vok-report-fixture tree)
      (let* ((entry "/w\303\251\377\nz")
             (env (vok-report-profiles-env tree (concat prefix "share/emacs/site-lisp")
                                           `("quillBundle_siteLisp" . ,entry)
                                           '("quillBundle_invocationName" . "\303\251d"))))
        (pcase-let ((`(,status ,text) (vok-report-run (vok-report-script prefix) '() env))
                    (`(,_ ,out) (vok-report-run (vok-report-script prefix) '("--json") env)))
          (should (eq status 0))
          (should (string-search "quillBundle_siteLisp\n    before: /wé\\xff\\nz\n    after:  (unset)"
                                 text))
          (should (string-search "invocation-name\n    before: emacs\n    after:  éd\n" text))
          (let ((r (vok-report-read-json out)))
            (should (equal (base64-decode-string
                            (vok-report-get r "environment" "quillBundle_siteLisp" "before"
                                            "base64"))
                           entry))
            (should (equal (vok-report-get r "variables" "invocation-name" "after") "éd"))))))))

(ert-deftest vok-report/the-script-as-users-expect ()
  "--help and --version; a bad option or a missing module in one line and
a non-zero status; through a symbolic link in another directory."
  (vok-test-with-install prefix
    (vok-test-with-tree tree '("elsewhere/")
      (let ((link (concat tree "elsewhere/report")))
        (make-symbolic-link (vok-report-script prefix) link)
        (pcase-dolist (`(,args ,status ,out ,errors)
                       `((("--help") 0 "\\`Usage: profile-startup-report " "\\`\\'")
                         (("--version") 0 ,(format "\\`profile-startup-report (profile-startup) %s\n\\'"
                                                   (regexp-quote vok-test-version))
                          "\\`\\'")
                         (("--bogus") 2 "\\`\\'" "\\`profile-startup-report: unknown option: --bogus[^\n]*\n\\'")
                         (("--module") 2 "\\`\\'" "\\`profile-startup-report: --module needs[^\n]*\n\\'")
                         (("--module" "/nonexistent.so") 1 "\\`\\'"
                          "\\`profile-startup-report: no module at /nonexistent.so\n\\'")
                         (("--json" "--module" ,vok-test-module) 0 "\\`{\"mode\":\"module\"" "")))
          (pcase-let ((`(,s ,o ,e) (vok-report-run link args '(("VOK_PROFILES" . "/p")))))
            (should (equal (list args s (string-match-p out o) (string-match-p errors e))
                           (list args status 0 0)))))))))

(ert-deftest vok-report/the-sample-and-a-build ()
  "`make demo's report on the bundled sample, and --module on a build."
  (vok-test-with-install prefix
    (pcase-let* ((`(,status ,out ,errors) (vok-report-run (concat vok-report-tools "demo")
                                                          (list "--prefix" prefix) nil))
                 (`(,mstatus ,mout) (vok-report-run (vok-report-script prefix)
                                                    (list "--json" "--module" vok-test-module)
                                                    '(("VOK_PROFILES" . "/p"))))
                 (m (vok-report-read-json mout)))
      (should (equal (list status errors) '(0 "")))
      (dolist (text '("(the unit's)" "Environment" "Once the packages load"
                      "text-tools: the copy in" "also at position"))
        (should (string-search text out)))
      (should (equal mstatus 0))
      (should (equal (list (vok-report-get m "mode") (vok-report-get m "unit")
                           (vok-report-get m "site_start_is_the_unit")
                           (vok-report-get m "profiles") (vok-report-get m "profiles_from"))
                     (list "module" vok-test-module :false '("/p") "unit"))))))

(defconst vok-report-command-form
  '(let ((messages (with-current-buffer (messages-buffer) (buffer-size))))
     ;; The host's shadow search writes its progress only where it counts
     ;; the editor as interactive.
     (let ((noninteractive nil)) (profile-startup-report))
     (with-current-buffer "*profile-startup*"
       (list :mode (list major-mode (derived-mode-p 'special-mode)
                         (boundp 'profile-startup-report-mode-hook)
                         (keymapp profile-startup-report-mode-map))
             :text (buffer-substring-no-properties (point-min) (point-max))
             :buttons (let (labels (b (next-button (point-min))))
                        (while b
                          (push (button-label b) labels)
                          (setq b (next-button (button-end b))))
                        labels)
             :tab (progn (goto-char (point-min))
                         (execute-kbd-macro (kbd "TAB"))
                         (and (button-at (point)) (button-label (button-at (point)))))
             :afresh (progn (setq invocation-name "again")
                            (execute-kbd-macro (kbd "g"))
                            (and (string-search "after the unit: ed\n    now:            again"
                                                (buffer-string))
                                 t))
             :messages (with-current-buffer (messages-buffer)
                         (buffer-substring-no-properties (1+ messages) (point-max))))))
  "M-x profile-startup-report, then TAB, then g after a change.")

(ert-deftest vok-report/the-command-in-a-started-editor ()
  "M-x profile-startup-report in an editor started with the unit.
Autoloaded by site-start, it reports from the record: what an init file
did afterwards is shown apart, not as the unit's.  Its buffer has its
own mode; TAB moves to a directory, g makes the report afresh; the
host's shadow search writes no messages.  Without the record, it says
so."
  (vok-test-with-install prefix
    (vok-test-with-tree tree '("init/lib/")
      (vok-report-fixture tree)
      (let* ((user-dir (concat tree "user/share/emacs/site-lisp"))
             (site (concat prefix "share/emacs/site-lisp"))
             (init (concat tree "init/lib"))
             (env (vok-report-profiles-env tree site '("quillBundle_invocationName" . "ed")))
             (r (vok-test-child
                 `(progn
                    (list :autoload (autoloadp (symbol-function 'profile-startup-report))
                          :loaded-before (featurep 'profile-startup-report)
                          ;; What an init file does after site-start.
                          :report (progn (add-to-list 'load-path ,init)
                                         (setenv "VOK_PROFILES" (concat (getenv "VOK_PROFILES")
                                                                        " /init"))
                                         ,vok-report-command-form)))
                 :emacs-args '() :env env))
             (text (plist-get (plist-get r :report) :text)))
        (should (equal (list (plist-get r :autoload) (plist-get r :loaded-before)) '(t nil)))
        (should (equal (plist-get (plist-get r :report) :mode)
                       '(profile-startup-report-mode special-mode t t)))
        (dolist (s (list "record:      kept by the unit's site-start"
                         (concat "+ " user-dir "   (exists)")
                         "quillBundle_siteLisp\n    before: /w/lib\n    after:  (unset)"
                         "Changed since the unit ran"
                         (concat "  load-path\n    > " init "\n")))
          (ert-info (s) (should (string-search s text))))
        (should-not (string-search (concat "+ " init) text))
        (should (string-search (concat "VOK_PROFILES\n    after the unit: " tree "sys " tree "user\n"
                                       "    now:            " tree "sys " tree "user /init")
                               text))
        (should (member user-dir (plist-get (plist-get r :report) :buttons)))
        (should (equal (plist-get (plist-get r :report) :tab)
                       (car (last (plist-get (plist-get r :report) :buttons)))))
        (should (plist-get (plist-get r :report) :afresh))
        (should-not (string-match-p "Checking\\|Ignoring" (plist-get (plist-get r :report) :messages)))
        ;; The library loaded into an editor that kept no record.
        (let* ((bare (vok-test-child
                      `(progn (add-to-list 'load-path ,site)
                              (require 'profile-startup-report)
                              (profile-startup-report)
                              (with-current-buffer "*profile-startup*" (buffer-string)))
                      :env env))
               (bare (substring-no-properties bare)))
          (should (string-search "record:      none: this editor did not start through the unit's"
                                 bare))
          (should-not (string-match-p "^    \\+ " bare)))))))

(defconst vok-report-package-lint-noted
  '(;; The project has no home page to name yet.
    "Package should have a Homepage or URL header."
    ;; package-lint 0.16 (Debian 12's) knows no Emacs after 27.
    "This makes the package uninstallable in all released Emacs versions."
    ;; The record waits for the unit's setting of each package to run.
    "`eval-after-load' is for use in configurations, and should rarely be used in packages.")
  "What package-lint says of the report's library, as noted.")

(ert-deftest vok-report/package-lint-says-nothing-more ()
  "The report's library and its record, as installed: package-lint (Debian's
elpa-package-lint) says only what `vok-report-package-lint-noted' says."
  (skip-unless vok-test-build-dir)
  (skip-unless (file-directory-p "/usr/share/emacs/site-lisp/elpa-src"))
  (let ((default-directory (file-name-as-directory vok-test-build-dir)))
    (with-temp-buffer
      (call-process vok-test-emacs nil t nil "--batch"
                    "--eval" (prin1-to-string
                              '(progn (require 'package) (package-initialize)
                                      (require 'package-lint nil t)
                                      (setq package-lint-main-file "profile-startup-report.el")))
                    "-f" "package-lint-batch-and-exit"
                    "profile-startup-report.el" "profile-startup-report-record.el")
      (skip-unless (not (string-search "package-lint-batch-and-exit" (buffer-string))))
      (let (messages)
        (goto-char (point-min))
        (while (re-search-forward "^[^:\n]+:[0-9]+:[0-9]+: \\(error\\|warning\\): \\(.*\\)$" nil t)
          (push (match-string 2) messages))
        (should (equal (seq-difference messages vok-report-package-lint-noted) nil))))))

;;; report-tests.el ends here
