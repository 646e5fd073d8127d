;;; report-tests.el --- The report, from the shell and inside the editor  -*- lexical-binding: t -*-

;; Copyright (C) 2026 The profile-startup developers

;; This file is part of profile-startup, free software under the GNU
;; General Public License, version 3 or later; see COPYING.

;;; Commentary:

;; The report in real editors: the installed script on small fixture
;; profiles, in the starts that users meet (the unit's site-start, none,
;; another one, a unit that fails to load), on names from the
;; environment that must not make it connect, the sample of `make demo',
;; and M-x profile-startup-report in an editor started with the unit,
;; with and without the record that site-start keeps.

;;; Code:

(require 'vok-test)
(require 'json)

(declare-function profile-startup-report-json "profile-startup-report")
(declare-function profile-startup-report--text "profile-startup-report")
(declare-function profile-startup-report--lisp "profile-startup-report")
(declare-function profile-startup-report--lisp-value "profile-startup-report")
(declare-function profile-startup-report--entries "profile-startup-report")
(declare-function profile-startup-report--shadows "profile-startup-report")
(declare-function profile-startup-report--insert-shadow-list "profile-startup-report")
(declare-function load-path-shadows-find "shadow")

(defvar vok-report-tools
  (expand-file-name "../tools/" (file-name-directory vok-test-helper))
  "The checkout's tools directory.")

(defvar vok-report-manual-page
  (expand-file-name "../lisp/profile-startup-report.1" (file-name-directory vok-test-helper))
  "The report's manual page.")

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
                                (append (vok-test--env-args
                                         (append `(("EMACS" . ,vok-test-emacs)) env))
                                        (list program)
                                        args))))
            (list status (buffer-string)
                  (with-temp-buffer (insert-file-contents errors) (buffer-string)))))
      (delete-file errors))))

(defun vok-report-says (words text)
  "Whether TEXT says WORDS, a line break and its indent read as one blank.
The report wraps its prose to its width."
  (let ((squeeze (lambda (s) (replace-regexp-in-string "[ \n]+" " " s))))
    (string-search (funcall squeeze words) (funcall squeeze text))))

(defun vok-report-overlong-lines (text width)
  "The lines of TEXT wider than WIDTH, but for a word too long for any line.
A word is too long when it does not fit after the deepest indent of the
report's prose, 15 columns."
  (cl-remove-if (lambda (line)
                  (or (<= (string-width line) width)
                      (cl-some (lambda (word) (> (string-width word) (- width 15)))
                               (split-string line " " t))))
                (split-string text "\n")))

(defun vok-report-script (prefix)
  "The report's script installed in PREFIX."
  (concat prefix "bin/profile-startup-report"))

(defun vok-report-eln-name (source)
  "The name under which the host loads native code compiled from SOURCE."
  (file-name-nondirectory (comp-el-to-eln-filename source)))

(defun vok-report-fixture (tree)
  "Make profiles in TREE: sys and user.
One library in both, one that hides the host's `tabify', native code for
this host in user's, named as the host names it for the source as it is."
  (vok-test-make-tree tree '("sys/share/emacs/site-lisp/pkg/pkg.el"
                             "sys/share/emacs/site-lisp/both.el"
                             "user/share/emacs/site-lisp/both.el"
                             "user/share/emacs/site-lisp/tabify.el"
                             "home/"))
  (when (boundp 'comp-native-version-dir)
    (vok-test-make-tree
     tree (list (format "user/share/emacs/native-lisp/%s/%s" comp-native-version-dir
                        (vok-report-eln-name (concat tree "user/share/emacs/site-lisp/both.el")))))))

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
      ;; Native code of the system's copy of both, which the user's hides.
      (when (boundp 'comp-native-version-dir)
        (vok-test-make-tree
         tree (list (format "sys/share/emacs/native-lisp/%s/%s" comp-native-version-dir
                            (vok-report-eln-name (concat tree "sys/share/emacs/site-lisp/both.el"))))))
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
                             (vok-report-get r "unit") (vok-report-get r "load")
                             (vok-report-get r "profiles") (vok-report-get r "profiles_from")
                             (vok-report-get r "problems"))
                       (list "editor" vok-test-version (concat site "/site-start.elc") t
                             (concat site "/profile-startup.so") "done"
                             `((("root" . ,(concat tree "user")) ("counts" . t))
                               (("root" . ,(concat tree "sys")) ("counts" . t)))
                             "record"
                             ;; Nothing is wrong.
                             nil)))
        ;; The unit's copy of the system directory is the one marked added;
        ;; the launcher's copy further down is not, and each names the other.
        (let ((front (funcall position-of sys-dir t))
              (older (funcall position-of sys-dir nil)))
          (should (and front older (< front older)))
          (should (equal (vok-report-get load-path-entries (1- front) "also_at") (list older)))
          (should (equal (vok-report-get load-path-entries (1- older) "also_at") (list front)))
          (should (equal (vok-report-get load-path-entries (1- front) "exists") t))
          (should (equal (vok-report-get load-path-entries (1- older) "exists") nil)))
        (should (equal (funcall position-of user-dir t) 1))
        (should (equal (vok-report-get r "environment" "quillBundle_siteLisp")
                       '(("before" . "/w/lib") ("after") ("now") ("since" . :false))))
        (should (equal (mapcar (lambda (key)
                                 (vok-report-get r "variables" "find-function-C-source-directory" key))
                               '("before" "after" "exists"))
                       (list '(("void" . t)) (format "%sshare/emacs/%s/src/" prefix emacs-version)
                             :false)))
        (should (member '(("symbol" . "tramp-default-remote-path"))
                        (vok-report-get r "packages" "tramp-remote-path" "value")))
        ;; Nothing changed after the unit in a start without an init file.
        (should (eq (vok-report-get r "variables" "load-path" "since") :false))
        (when (boundp 'comp-native-version-dir)
          (should (member `(("directory" . ,(concat tree "user/share/emacs/native-lisp/"))
                            ("exists" . t)
                            ("builds" (("build" . ,comp-native-version-dir) ("this_editor" . t)
                                       ("libraries" "both") ("stale") ("hidden"))))
                          (vok-report-get r "native_code")))
          ;; The host loads no code of the copy that the user's hides.
          (should (member `(("directory" . ,(concat tree "sys/share/emacs/native-lisp/"))
                            ("exists" . t)
                            ("builds" (("build" . ,comp-native-version-dir) ("this_editor" . t)
                                       ("libraries" "both") ("stale") ("hidden" "both"))))
                          (vok-report-get r "native_code"))))
        (let ((shadows (vok-report-get r "shadows")))
          (should (member `(("library" . "both") ("winner" . ,(concat user-dir "/both"))
                            ("shadowed" . ,(concat sys-dir "/both"))
                            ("winner_profile" . ,(concat tree "user"))
                            ("shadowed_profile" . ,(concat tree "sys")))
                          shadows))
          (should (cl-find-if (lambda (s) (and (equal (vok-report-get s "library") "tabify")
                                               (equal (vok-report-get s "winner_profile")
                                                      (concat tree "user"))
                                               (null (vok-report-get s "shadowed_profile"))))
                              shadows)))))))

(ert-deftest vok-report/starts-the-unit-did-not-make ()
  "A start that finds no site-start, another one, or a unit that fails to
load says so plainly, and reports no change; --check says it alone, with
the status 1.  Where the unit did not run, the profiles are what
VOK_PROFILES lists."
  (vok-test-with-install prefix
    (vok-test-with-tree tree '("other/site-start.el" "broken/" "home/")
      (vok-report-fixture tree)
      (with-temp-file (concat tree "other/site-start.el")
        (insert "(setq vok-report-other-site-start t)\n"))
      ;; The unit's site-start beside a module that is no module.
      (dolist (f '("site-start.elc" "profile-startup-facts.elc" "profile-startup-record.elc"))
        (copy-file (concat prefix "share/emacs/site-lisp/" f) (concat tree "broken/")))
      (write-region "not a module\n" nil (concat tree "broken/profile-startup.so"))
      (dolist (row `(("no site-start" nil nil "this start loads no unit"
                      "the unit did not run"
                      "profile-startup: this start loads no unit: there is no site-start on its load path; to do: start the editor with EMACSLOADPATH=")
                     ("another site-start" ,(concat tree "other")
                      ,(concat tree "other/site-start.el") "(not the unit's)"
                      "the unit did not run"
                      ,(format "profile-startup: this start loads no unit: %sother/site-start.el is not the unit's site-start; to do: "
                               tree))
                     ("a unit that fails to load" ,(concat tree "broken")
                      ,(concat tree "broken/site-start.elc")
                      ,(concat tree "broken/profile-startup.so: its load failed (the problem above says how)")
                      "as the unit's load saw them; that load did not finish"
                      "profile-startup: the unit's load failed: ")))
        (pcase-let* ((`(,name ,site ,expected-site ,says ,profiles ,check) row)
                     (env (vok-report-profiles-env tree site))
                     (script (vok-report-script prefix))
                     (`(,status ,out) (vok-report-run script '("--json") env))
                     (r (vok-report-read-json out))
                     (`(,_ ,text ,text-errors) (vok-report-run script '() env))
                     (`(,check-status ,check-out) (vok-report-run script '("--check") env)))
          ;; A failed load is said once, by the report, not again as what
          ;; the editor wrote.
          (should-not (string-search "profile-startup: (" text-errors))
          (should (equal (list name status
                               (vok-report-get r "site_start")
                               (cl-some (lambda (e) (eq (vok-report-get e "added") t))
                                        (vok-report-get r "variables" "load-path" "entries"))
                               (vok-report-get r "environment" "quillBundle_siteLisp" "now")
                               (mapcar (lambda (p) (vok-report-get p "root"))
                                       (vok-report-get r "profiles"))
                               check-status)
                         (list name 0 expected-site nil "/w/lib"
                               (list (concat tree "user") (concat tree "sys")) 1)))
          (should (vok-report-says says text))
          (should (vok-report-says profiles text))
          (should (string-prefix-p check (car (split-string check-out "\n"))))
          (let ((first (vok-report-get r "problems" 0)))
            (should (equal (car (split-string check-out "\n"))
                           (format "profile-startup: %s; to do: %s" (vok-report-get first "what")
                                   (vok-report-get first "to_do"))))))))))

(defconst vok-report-characters
  ;; a value, its text, its JSON
  `(("/a" "/a" "\"/a\"")
    ("/a [b]-~_c" "/a [b]-~_c" "\"/a [b]-~_c\"")
    (,(decode-coding-string "/\303\251t\303\251" 'utf-8) "/été" "\"/\\u00e9t\\u00e9\"")
    ("/\303\251" "/é" "\"/\\u00e9\"")
    ("/w\377\376" "/w\\xff\\xfe" "{\"base64\":\"L3f//g==\"}")
    (,(decode-coding-string "/\303\251\377" 'utf-8) "/é\\xff" "{\"base64\":\"L8Op/w==\"}")
    ("a\nb\tc\\d\e\177" "a\\nb\\tc\\\\d\\x1b\\x7f" "\"a\\nb\\tc\\\\d\\u001b\\u007f\"")
    ;; C1 controls, bidirectional and other format characters: escaped,
    ;; so that no name hides or reorders what stands around it.
    (,(string ?/ #x85 ?a #x9b ?b) "/\\u0085a\\u009bb" "\"/\\u0085a\\u009bb\"")
    (,(string ?/ #x202e ?c ?d #x2066 #x200b #xfeff #x2028 ?e)
     "/\\u202ecd\\u2066\\u200b\\ufeff\\u2028e" "\"/\\u202ecd\\u2066\\u200b\\ufeff\\u2028e\"")
    (,(string ?/ #xe0041 ?x) "/\\U000e0041x" "\"/\\udb40\\udc41x\"")
    ;; Spaces other than the plain one: escaped, so that no name reads
    ;; as two.
    (,(string ?/ ?a #xa0 ?b #x2003 #x3000) "/a\\u00a0b\\u2003\\u3000"
     "\"/a\\u00a0b\\u2003\\u3000\"")
    ;; Forms beyond U+10FFFF, and the 5-byte one, name no Unicode
    ;; character: bytes in the text, base64 in the JSON.
    ("/\364\220\200\200" "/\\xf4\\x90\\x80\\x80" "{\"base64\":\"L/SQgIA=\"}")
    ("/\367\277\277\277" "/\\xf7\\xbf\\xbf\\xbf" "{\"base64\":\"L/e/v78=\"}")
    ("/\370\210\200\200\200" "/\\xf8\\x88\\x80\\x80\\x80" "{\"base64\":\"L/iIgICA\"}")
    (("/a" ("/bin" . "/usr/share/man") tramp-default-remote-path 3 nil)
     "(\"/a\" (\"/bin\" . \"/usr/share/man\") tramp-default-remote-path 3 nil)"
     ,(concat "[\"/a\",{\"car\":\"/bin\",\"cdr\":\"/usr/share/man\"},"
              "{\"symbol\":\"tramp-default-remote-path\"},3,null]")))
  "Values as the report's text and its JSON show them.")

(ert-deftest vok-report/values-as-text-and-json ()
  "Each value as the text shows it and as JSON: types kept, printable
characters as they are, every other one escaped, bytes that are not
UTF-8 escaped in the text and kept in JSON."
  (skip-unless vok-test-build-dir)
  (load (expand-file-name "profile-startup-report.el" vok-test-build-dir) nil t)
  (pcase-dolist (`(,value ,text ,json) vok-report-characters)
    (should (equal (list value (if (stringp value) (profile-startup-report--text value)
                                 (profile-startup-report--text (prin1-to-string value)))
                         (profile-startup-report-json (profile-startup-report--lisp value)))
                   (list value text json)))
    ;; What JSON gives back is the value's text, or its bytes.
    (when (stringp value)
      (let* ((back (json-read-from-string json))
             (bytes (encode-coding-string value 'utf-8-emacs t)))
        (should (equal (if (stringp back) (encode-coding-string back 'utf-8 t)
                         (base64-decode-string (cdr (assq 'base64 back))))
                       bytes))))))

(defconst vok-report-entries
  ;; BEFORE, AFTER, KEEP-FIRST, the entries marked added, and the also_at
  ;; of AFTER's first entry.
  (let ((twelve (make-list 12 "/d")))
    `((("/old") ("/p1" "/p2" "/old") nil ("/p1" "/p2") [])
      ;; Behind the first entry, which stays first.
      (("/cache/" "/sys/") ("/cache/" "/p1/" "/sys/") t ("/p1/") [])
      ;; A first entry that did not stay first: nothing was put behind it,
      ;; and what BEFORE lacks counts as added.
      (("/cache/" "/sys/") ("/other/" "/p1/" "/cache/" "/sys/") t ("/other/" "/p1/") [])
      ;; Twelve copies of one entry: each names the other positions, ten
      ;; at most.
      (("/old") ,(append twelve '("/old")) nil ,twelve [2 3 4 5 6 7 8 9 10 11])))
  "How the report tells the entries that the unit put on a list.")

(ert-deftest vok-report/entries-as-the-unit-put-them ()
  "The entries that the unit added to a list, by their position: in front
of the old ones, or behind the first, which must then stay first; the
other positions of an entry, ten at most."
  (skip-unless vok-test-build-dir)
  (load (expand-file-name "profile-startup-report.el" vok-test-build-dir) nil t)
  (pcase-dolist (`(,before ,after ,keep-first ,added ,also) vok-report-entries)
    (let ((entries (append (car (profile-startup-report--entries before after keep-first nil))
                           nil)))
      (should (equal (list before after
                           (cl-loop for e in entries
                                    when (eq (alist-get 'added e) t)
                                    collect (profile-startup-report--lisp-value (alist-get 'value e)))
                           (alist-get 'also_at (car entries)))
                     (list before after added also)))))
  ;; Whether an added directory exists: only a local one that is there;
  ;; a name that is no file name (a null byte) too is none.
  (let* ((default-directory "/")
         (entries (car (profile-startup-report--entries
                        '("/old") '("/tmp" "/ssh:vok-unreachable.invalid:/tmp" "/tmp/a\0b" "tmp"
                                    "/nowhere-vok" "/old")
                        nil t))))
    (should (equal (mapcar (lambda (e) (alist-get 'exists e)) entries)
                   '(t :json-false :json-false :json-false :json-false nil)))))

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
  "--help and --version; a bad option, a missing module or an editor that
cannot make the report in one line and a non-zero status; an unwritable
TMPDIR; the compiled library; through a symbolic link in another
directory; no temporary file left, even when the script is killed."
  (vok-test-with-install prefix
    (vok-test-with-tree tree '("elsewhere/" "tmp/")
      (let ((link (concat tree "elsewhere/report"))
            (logger (concat tree "elsewhere/logging-emacs")))
        (make-symbolic-link (vok-report-script prefix) link)
        ;; An editor that notes how it was started.
        (with-temp-file logger
          (insert "#!/bin/sh\necho \"$@\" >" tree "elsewhere/args\nexec "
                  (shell-quote-argument vok-test-emacs) " \"$@\"\n"))
        (set-file-modes logger #o755)
        (pcase-dolist (`(,args ,env ,status ,out ,errors)
                       `((("--help") () 0 "\\`Usage: profile-startup-report .*--check" "\\`\\'")
                         (("--version") () 0
                          ,(format "\\`profile-startup-report (profile-startup) %s\n\\'"
                                   (regexp-quote vok-test-version))
                          "\\`\\'")
                         (("--bogus") () 2 "\\`\\'"
                          "\\`profile-startup-report: unknown option: --bogus[^\n]*\n\\'")
                         (("--module") () 2 "\\`\\'" "\\`profile-startup-report: --module needs[^\n]*\n\\'")
                         (("--module" "/nonexistent.so") () 1 "\\`\\'"
                          "\\`profile-startup-report: no module at /nonexistent.so\n\\'")
                         ;; An escape sequence in what it was given reaches no terminal.
                         (("--module" "/x\e]52;c;aGk=\a.so") () 1 "\\`\\'"
                          "\\`profile-startup-report: no module at /x\\?]52;c;aGk=\\?\\.so\n\\'")
                         (("--json" "--module" ,vok-test-module) () 0 "\\`{\"summary\":{\"profiles\":"
                          "\\`\\'")
                         (() (("EMACS" . "/nonexistent/emacs")) 1 "\\`\\'"
                          "\\`profile-startup-report: cannot run /nonexistent/emacs: [^\n]*\n\\'")
                         (() (("EMACS" . "/bin/false")) 1 "\\`\\'"
                          "\\`profile-startup-report: /bin/false ended with the status 1 [^\n]*\n\\'")
                         (() (("EMACS" . "/bin/true")) 1 "\\`\\'"
                          "\\`profile-startup-report: /bin/true printed no report[^\n]*\n\\'")
                         (() (("TMPDIR" . ,(concat tree "missing"))) 0 "\\`profile-startup " "")
                         (() (("EMACS" . ,logger)) 0 "\\`profile-startup " "")))
          (pcase-let ((`(,s ,o ,e) (vok-report-run link args
                                                   (append `(("VOK_PROFILES" . "/p")
                                                             ("TMPDIR" . ,(concat tree "tmp")))
                                                           env))))
            (should (equal (list args env s (string-match-p out o) (string-match-p errors e))
                           (list args env status 0 0)))))
        ;; The script runs the compiled library.
        (should (string-match-p "-l [^ ]*/profile-startup-report\\.elc "
                                (with-temp-buffer (insert-file-contents (concat tree "elsewhere/args"))
                                                  (buffer-string))))
        (should-not (directory-files (concat tree "tmp") nil "\\`[^.]"))
        ;; Killed while its editor runs: the editor goes, and so do the files.
        (let* ((process-environment (append (list (concat "TMPDIR=" tree "tmp")
                                                  (concat "EMACS=" vok-test-emacs)
                                                  "VOK_PROFILES=/p")
                                            process-environment))
               (p (start-process "report" nil link))
               (deadline (+ (float-time) 30)))
          (while (and (not (directory-files-recursively (concat tree "tmp") ""))
                      (< (float-time) deadline))
            (sleep-for 0.05))
          (signal-process p 'TERM)
          (while (and (process-live-p p) (< (float-time) deadline)) (sleep-for 0.05))
          (sleep-for 0.5)
          (should (equal (list (process-exit-status p)
                               (directory-files (concat tree "tmp") nil "\\`[^.]"))
                         '(143 nil))))))))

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
                      "text-tools: the copy in" "also at position"
                      "code for other builds only, which this editor does not load"))
        (should (vok-report-says text out)))
      (should (equal mstatus 0))
      (should (equal (list (vok-report-get m "mode") (vok-report-get m "unit")
                           (vok-report-get m "site_start_is_the_unit")
                           (vok-report-get m "profiles") (vok-report-get m "profiles_from"))
                     (list "module" vok-test-module :false '((("root" . "/p") ("counts" . t)))
                           "record"))))))

(defconst vok-report-command-form
  '(let ((messages (with-current-buffer (messages-buffer) (buffer-size))))
     ;; The host's shadow search writes its progress only where it counts
     ;; the editor as interactive.
     ;; Called from a buffer whose directory is remote.
     (let ((noninteractive nil))
       (with-temp-buffer
         (setq default-directory "/ssh:vok-unreachable.invalid:/home/")
         (profile-startup-report)))
     (with-current-buffer "*profile-startup*"
       (list :directory (list (file-remote-p default-directory)
                              (file-directory-p default-directory)
                              (and (fboundp 'tramp-list-connections) (tramp-list-connections)))
             :mode (list major-mode (derived-mode-p 'special-mode)
                         (boundp 'profile-startup-report-mode-hook)
                         (keymapp profile-startup-report-mode-map))
             :header header-line-format
             ;; A face that is defined, not only named.
             :heading (let ((face (get-text-property (point-min) 'face)))
                        (list face (and (facep face) t)))
             :compiled (byte-code-function-p (symbol-function 'profile-startup-report-collect))
             :text (buffer-substring-no-properties (point-min) (point-max))
             :buttons (let (buttons (b (next-button (point-min))))
                        (while b
                          (push (list (button-label b) (button-get b 'follow-link)
                                      (button-get b 'directory))
                                buttons)
                          (setq b (next-button (button-end b))))
                        buttons)
             :tab (progn (goto-char (point-min))
                         (execute-kbd-macro (kbd "TAB"))
                         (and (button-at (point)) (button-label (button-at (point)))))
             :afresh (progn (setq invocation-name "again")
                            (execute-kbd-macro (kbd "g"))
                            (and (string-search "after the unit: ed\n    now:            again"
                                                (buffer-string))
                                 t))
             :json (profile-startup-report-json
                    (profile-startup-report-collect 'running profile-startup-record))
             :messages (with-current-buffer (messages-buffer)
                         (buffer-substring-no-properties (1+ messages) (point-max))))))
  "M-x profile-startup-report, then TAB, then g after a change.")

(ert-deftest vok-report/the-command-in-a-started-editor ()
  "M-x profile-startup-report in an editor started with the unit.
Autoloaded by site-start and compiled, it reports from the record: what
an init file did afterwards is shown apart, not as the unit's, the
profiles too.  Its buffer has its own mode, whose keys the header line
names; each existing directory is a button that a click follows, and
nothing else is; the first TAB moves to the first,
g makes the report afresh; the host's shadow search writes no messages.
Called from a buffer whose directory is remote, its own is local.
Without the record, it says so."
  (vok-test-with-install prefix
    (vok-test-with-tree tree '("init/lib/")
      (vok-report-fixture tree)
      (let* ((user-dir (concat tree "user/share/emacs/site-lisp"))
             (site (concat prefix "share/emacs/site-lisp"))
             (init (concat tree "init/lib"))
             (env (vok-report-profiles-env tree site '("quillBundle_invocationName" . "ed")
                                           ;; Set, empty, after the unit: no button.
                                           '("quillBundle_siteLispNative" . "/w/native")
                                           '("EMACSNATIVELOADPATH" . "/w/native")))
             (r (vok-test-child
                 `(progn
                    (list :autoload (autoloadp (symbol-function 'profile-startup-report))
                          :loaded-before (featurep 'profile-startup-report)
                          ;; What an init file does after site-start.
                          :report (progn (add-to-list 'load-path ,init)
                                         (setenv "VOK_PROFILES" (concat (getenv "VOK_PROFILES")
                                                                        " /init"))
                                         (setenv "EMACSNATIVELOADPATH" "")
                                         ,vok-report-command-form)))
                 :emacs-args '() :env env))
             (report (plist-get r :report))
             (text (plist-get report :text))
             (buttons (plist-get report :buttons)))
        (should (equal (list (plist-get r :autoload) (plist-get r :loaded-before)
                             (plist-get report :compiled))
                       '(t nil t)))
        (should (equal (plist-get report :mode)
                       '(profile-startup-report-mode special-mode t t)))
        (should (equal (plist-get report :directory) '(nil t nil)))
        (should (equal (plist-get report :heading) '(outline-1 t)))
        (should (equal (plist-get report :header)
                       " TAB, S-TAB: next, previous directory   RET: open it   g: again   q: quit"))
        (dolist (s (list "record:      kept by the unit's site-start"
                         (concat "profiles:    " tree "user, " tree "sys (most specific first)\n"
                                 "               VOK_PROFILES changed since the unit ran; now: "
                                 "/init, " tree "user, " tree "sys\n")
                         (concat "+ " user-dir "   (exists)")
                         "quillBundle_siteLisp\n    before: /w/lib\n    after:  (unset)"
                         "Changed since the unit ran"
                         (concat "  load-path\n    > " init "\n")))
          (ert-info (s) (should (vok-report-says s text))))
        (should-not (string-search (concat "+ " init) text))
        (should (string-search (concat "VOK_PROFILES\n    after the unit: " tree "sys " tree "user\n"
                                       "    now:            " tree "sys " tree "user /init")
                               text))
        (should (member (list user-dir t user-dir) buttons))
        ;; Every button names a directory that exists, and follows a click.
        (dolist (b buttons)
          (should (equal (list (nth 1 b) (file-name-absolute-p (nth 2 b))
                               (file-directory-p (nth 2 b)))
                         (list t t t))))
        (should (equal (plist-get report :tab) (car (car (last buttons)))))
        (should (plist-get report :afresh))
        (should-not (string-match-p "Checking\\|Ignoring" (plist-get report :messages)))
        (let ((json (vok-report-read-json (plist-get report :json))))
          (should (equal (vok-report-get json "profiles_now")
                         (list "/init" (concat tree "user") (concat tree "sys")))))
        ;; The library loaded into an editor that kept no record.
        (let* ((bare (vok-test-child
                      `(progn (add-to-list 'load-path ,site)
                              (require 'profile-startup-report)
                              (profile-startup-report)
                              (with-current-buffer "*profile-startup*" (buffer-string)))
                      :env env))
               (bare (substring-no-properties bare)))
          (should (vok-report-says "record:      none: this editor did not start through the unit's"
                                 bare))
          (should-not (string-match-p "^    \\+ " bare)))))))

;; Roots and hand-off values that the unit passes over, in the report.
;; Each row: VOK_PROFILES (TREE/ for the fixture), more environment.
(defconst vok-report-names
  '(("/ssh:vok-unreachable.invalid:~ /./ssh:vok-unreachable.invalid:~ /su::~ TREE/user" ()
     ("TREE/user"))
    ;; Expanded, as the unit forms a library directory, "//" is "/": that
    ;; root's is local, though its other directories are not.
    ("/nowhere/p.iso TREE/sys//ssh:vok-unreachable.invalid:/y TREE/sys/$VOK_RMT TREE/user"
     (("VOK_RMT" . "/ssh:vok-unreachable.invalid:/z"))
     ("TREE/sys//ssh:vok-unreachable.invalid:/y" "TREE/user"))
    ("TREE/user" (("quillBundle_invocationDirectory" . "/ssh:vok-unreachable.invalid:/bin"))
     ("TREE/user")))
  "Names from the environment that must not make the report connect, and the
roots whose library directory counts.")

(ert-deftest vok-report/names-from-the-environment ()
  "With roots and values that the unit passes over, the script (text,
JSON and --check) and M-x end as they should, start no program, show
the local profiles, and name the others as passed over."
  (vok-test-with-install prefix
    (vok-test-with-tree tree '("bin/" "log/")
      (vok-report-fixture tree)
      (vok-test-fake-programs tree)
      (let ((site (concat prefix "share/emacs/site-lisp"))
            (script (vok-report-script prefix)))
        (pcase-dolist (`(,profiles ,more ,local) vok-report-names)
          (let* ((in-tree (lambda (s) (string-replace "TREE/" tree s)))
                 (env (append `(("HOME" . ,(concat tree "home"))
                                ("PATH" . ,(concat tree "bin:" (getenv "PATH")))
                                ("VOK_PROFILES" . ,(funcall in-tree profiles)))
                              (mapcar (lambda (e) (cons (car e) (funcall in-tree (cdr e)))) more)
                              `(("EMACSLOADPATH" . ,(concat site ":")))))
                 (roots (profile-startup-facts-profiles
                         (list (concat "VOK_PROFILES=" (funcall in-tree profiles))))))
            (pcase-let ((`(,status ,text) (vok-report-run script '() env))
                        (`(,jstatus ,out) (vok-report-run script '("--json") env))
                        (`(,cstatus) (vok-report-run script '("--check") env))
                        (command (vok-test-child
                                  '(progn (profile-startup-report)
                                          (with-current-buffer "*profile-startup*"
                                            (list (featurep 'tramp)
                                                  (buffer-substring-no-properties
                                                   (point-min) (point-max)))))
                                  :emacs-args '() :env env)))
              (ert-info ((format "VOK_PROFILES %s" profiles))
                ;; A root that is passed over is a problem.
                (should (equal (list status jstatus cstatus (car command))
                               (list 0 0 (if (= (length local) (length roots)) 0 1) nil)))
                (should (equal (cl-loop for p in (vok-report-get (vok-report-read-json out) "profiles")
                                        collect (cons (vok-report-get p "root")
                                                      (vok-report-get p "counts")))
                               (mapcar (lambda (root)
                                         (cons root (if (member root (mapcar in-tree local))
                                                        t :false)))
                                       roots)))
                (dolist (text (list text (cadr command)))
                  (should (vok-report-says (concat "profiles:    " (mapconcat #'identity roots ", "))
                                         text))
                  (when (cdr roots)
                    (should (vok-report-says "passed over, not an absolute, local directory: " text))))
                (should-not (file-exists-p (concat tree "log/started")))))))))))

(ert-deftest vok-report/shadows-grouped-by-directory ()
  "One package's directory hiding another's is one entry of the text, with
its libraries counted, each library in the JSON; in a buffer, the count
lists them; a library alone keeps its own entry."
  (vok-test-with-install prefix
    (vok-test-with-tree tree '("sys/share/emacs/site-lisp/pkg/a.el" "sys/share/emacs/site-lisp/pkg/b.el"
                               "sys/share/emacs/site-lisp/pkg/c.el" "sys/share/emacs/site-lisp/one.el"
                               "user/share/emacs/site-lisp/pkg/a.el" "user/share/emacs/site-lisp/pkg/b.el"
                               "user/share/emacs/site-lisp/pkg/c.el" "user/share/emacs/site-lisp/one.el"
                               "home/")
      (let* ((env `(("HOME" . ,(concat tree "home")) ("VOK_PROFILES" . ,(concat tree "sys " tree "user"))
                    ("EMACSLOADPATH" . ,(concat prefix "share/emacs/site-lisp:"))))
             (script (vok-report-script prefix))
             (text (nth 1 (vok-report-run script '() env)))
             (r (vok-report-read-json (nth 1 (vok-report-run script '("--json") env)))))
        (should (equal (mapcar (lambda (s) (vok-report-get s "library")) (vok-report-get r "shadows"))
                       '("one" "a" "b" "c")))
        (should (vok-report-says (format "3 libraries: the copies in %suser win %suser/share/emacs/site-lisp/pkg/ over %ssys/share/emacs/site-lisp/pkg/"
                                         tree tree tree)
                                 text))
        (should (vok-report-says (format "one: the copy in %suser wins" tree) text))
        (should-not (vok-report-says "a: the copy in" text))))
    ;; The button in a buffer.
    (load (expand-file-name "profile-startup-report.el" vok-test-build-dir) nil t)
    (with-temp-buffer
      (profile-startup-report--insert-shadow-list
       (vconcat (mapcar (lambda (l) `((library . ,l) (winner . ,(concat "/u/pkg/" l))
                                      (shadowed . ,(concat "/s/pkg/" l))
                                      (winner_profile . "/u") (shadowed_profile . "/s")))
                        '("a" "b" "c"))))
      (goto-char (point-min))
      (should (looking-at-p "  3 libraries: the copies in /u win\n      /u/pkg/\n    over /s/pkg/\n\\'"))
      (push-button (+ (point-min) 2))
      (should (equal (buffer-string)
                     "  3 libraries: the copies in /u win\n      /u/pkg/\n    over /s/pkg/\n        a b c\n")))))

(ert-deftest vok-report/shadows-as-the-host-finds-them ()
  "The report's one pass finds the shadows that the host's own search
finds, in load-path order and then by name, on a small tree: compiled
and gzipped files, a library seen in three directories, a directory
twice on the path and through a link, and the files the host ignores."
  (skip-unless vok-test-build-dir)
  (load (expand-file-name "profile-startup-report.el" vok-test-build-dir) nil t)
  (require 'shadow)
  (vok-test-with-tree tree '("a/zeta.el" "a/alpha.elc" "a/subdirs.el" "a/leim-list.el"
                             "b/alpha.el" "b/alpha.elc" "b/beta.el.gz" "b/zeta.el"
                             "c/beta.el" "c/alpha.el" "c/only.el" "d/" "e/")
    (make-symbolic-link (concat tree "a") (concat tree "link-to-a"))
    (let* ((load-path (mapcar (lambda (d) (concat tree d)) '("a" "b" "e" "link-to-a" "c" "a")))
           (host (let ((found (let ((inhibit-message t)) (load-path-shadows-find load-path)))
                       pairs)
                   (while found (push (list (pop found) (pop found)) pairs))
                   (nreverse pairs)))
           ;; Every directory counts as a profile's, so that every shadow shows.
           (owners (let ((table (make-hash-table :test #'equal)))
                     (puthash tree "/profile" table)
                     table))
           (mine (mapcar (lambda (s) (list (cdr (assq 'winner s)) (cdr (assq 'shadowed s))))
                         (profile-startup-report--shadows owners))))
      (should (> (length host) 3))
      (should (equal (sort (copy-sequence mine) (lambda (x y) (string< (format "%S" x) (format "%S" y))))
                     (sort (copy-sequence host) (lambda (x y) (string< (format "%S" x) (format "%S" y))))))
      (should (equal mine (list (list (concat tree "a/alpha") (concat tree "b/alpha"))
                                (list (concat tree "a/zeta") (concat tree "b/zeta"))
                                (list (concat tree "a/alpha") (concat tree "c/alpha"))
                                (list (concat tree "b/beta") (concat tree "c/beta"))))))))

;; Unlisted, since a name in it is not printable ASCII: the non-ASCII
;; name of one library, and the control character in another's.
(defconst vok-report-unlisted-names '("uni/\u00e9.el" "ctl/a\tb.el"))

(ert-deftest vok-report/shadows-from-what-the-walk-listed ()
  "The walk lists, for the report, what the host's search for shadows
lists: of each directory that it puts on the load path, the names with a
Lisp library's suffix (a directory with one too) and the directory's
identity through a link; none in a directory that its user cannot
search; a directory that holds a name which is not printable ASCII not
at all.  The report finds from that the shadows that it finds on disk."
  (skip-unless vok-test-build-dir)
  (vok-test-with-tree tree (append '("user/share/emacs/site-lisp/a.el" "user/share/emacs/site-lisp/b.elc"
                                     "user/share/emacs/site-lisp/c.el.gz" "user/share/emacs/site-lisp/d.elc.gz"
                                     "user/share/emacs/site-lisp/e.el~" "user/share/emacs/site-lisp/f.txt"
                                     "user/share/emacs/site-lisp/.hidden.el"
                                     "user/share/emacs/site-lisp/dir.el/g.el"
                                     "user/share/emacs/site-lisp/closed/j.el"
                                     "sys/share/emacs/site-lisp/a.el" "sys/share/emacs/site-lisp/pkg/c.el"
                                     "sys/share/emacs/site-lisp/pkg/g.el" "sys/share/emacs/site-lisp/pkg/j.el")
                                   (mapcar (lambda (f) (concat "user/share/emacs/site-lisp/" f))
                                           vok-report-unlisted-names))
    ;; Another profile's package through a link, the same directory twice.
    (make-symbolic-link (concat tree "sys/share/emacs/site-lisp/pkg")
                        (concat tree "user/share/emacs/site-lisp/link"))
    (set-file-modes tree #o755)
    (let ((closed (concat tree "user/share/emacs/site-lisp/closed")))
      (set-file-modes closed #o644)
      (unwind-protect
          (let* ((regexp "\\.elc?\\(?:\\.gz\\)?\\'")
                 (r (vok-test-child
                     `(let ((profile-startup-record-listings t))
                        (profile-startup-record-load vok-test-module)
                        (let* ((listings (plist-get profile-startup-record :listings))
                               (owners (profile-startup-report--owners (profile-startup-facts-profiles)))
                               (mine (profile-startup-report--with-names-known
                                      (profile-startup-report--shadows owners t listings)))
                               (disk (profile-startup-report--with-names-known
                                      (profile-startup-report--shadows owners t nil))))
                          (list :walk (mapcar (lambda (l) (list (car l) (list (nth 1 l) (nth 2 l))
                                                                (sort (nthcdr 3 l) #'string<)))
                                              listings)
                                :host (mapcar (lambda (l)
                                                (let ((dir (car l)))
                                                  (list dir (nthcdr 10 (file-attributes
                                                                        (file-name-as-directory dir)))
                                                        (and (file-accessible-directory-p dir)
                                                             (sort (directory-files dir nil ,regexp t)
                                                                   #'string<)))))
                                              listings)
                                :unlisted (cl-loop for e in (plist-get profile-startup-record :entries)
                                                   unless (assoc e listings) collect e)
                                ;; The sources that win, in any order.
                                :shadows (list (equal (car mine) (car disk))
                                               (equal (sort (cdr mine) #'string<)
                                                      (sort (cdr disk) #'string<)))
                                :found (mapcar (lambda (s) (cdr (assq 'library s))) (car mine)))))
                     :env `(("VOK_PROFILES" . ,(concat tree "sys " tree "user")))
                     :files (list (expand-file-name "profile-startup-report.el" vok-test-build-dir))
                     :unprivileged t))
                 (in (lambda (d) (concat tree "user/share/emacs/site-lisp/" d)))
                 (walk (plist-get r :walk)))
            (should (equal walk (plist-get r :host)))
            (should (equal (nth 2 (assoc (directory-file-name (funcall in "")) walk))
                           '(".hidden.el" "a.el" "b.elc" "c.el.gz" "d.elc.gz" "dir.el")))
            ;; The link and its target are one directory.
            (should (equal (nth 1 (assoc (funcall in "link") walk))
                           (nth 1 (assoc (concat tree "sys/share/emacs/site-lisp/pkg") walk))))
            (should (equal (sort (plist-get r :unlisted) #'string<)
                           (sort (mapcar (lambda (f) (funcall in (directory-file-name
                                                                  (file-name-directory f))))
                                         vok-report-unlisted-names)
                                 #'string<)))
            (should (equal (nth 2 (assoc (funcall in "closed") walk)) nil))
            (should (equal (plist-get r :shadows) '(t t)))
            (should (equal (sort (plist-get r :found) #'string<) '("a" "c" "g"))))
        (set-file-modes closed #o755)))))

(ert-deftest vok-report/native-code-for-another-build ()
  "A profile that holds native code for other builds only: the report
says which, and --check names it."
  (skip-unless (boundp 'comp-native-version-dir))
  (vok-test-with-install prefix
    (vok-test-with-tree tree '("other/share/emacs/native-lisp/28.2-0123abcd/greet-0a1b-2c3d.eln"
                               "home/")
      (let* ((site (concat prefix "share/emacs/site-lisp"))
             (env `(("HOME" . ,(concat tree "home")) ("VOK_PROFILES" . ,(concat tree "other"))
                    ("EMACSLOADPATH" . ,(concat site ":"))))
             (dir (concat tree "other/share/emacs/native-lisp/")))
        (pcase-let ((`(,_ ,text) (vok-report-run (vok-report-script prefix) '() env))
                    (`(,status ,check) (vok-report-run (vok-report-script prefix) '("--check") env)))
          (should (string-search (concat dir "\n      code for other builds only, which this"
                                         " editor does not load\n      for build 28.2-0123abcd:\n"
                                         "        greet\n")
                                 text))
          (should (equal (list status check)
                         (list 1 (format "profile-startup: %s holds native code for other builds only (28.2-0123abcd), none for this editor's (%s); to do: compile the profile's packages for this editor, which runs their byte code meanwhile\n"
                                         dir comp-native-version-dir)))))))))

(defun vok-report-manual-keys ()
  "The JSON keys that the manual page lists, each with its type: an alist."
  (with-temp-buffer
    (insert-file-contents vok-report-manual-page)
    (re-search-forward "^\\.SH JSON")
    (let ((end (save-excursion (re-search-forward "^\\.SH " nil t)))
          keys)
      (while (re-search-forward "^\\.TP\n\\.B \\([^\n]+\\)\n\\([^:\n]+\\):" end t)
        (push (cons (string-replace "\\" "" (match-string 1)) (match-string 2)) keys))
      (nreverse keys))))

(defun vok-report-json-keys (object path documented)
  "The key paths of the JSON OBJECT below PATH, by the names DOCUMENTED uses.
The members of environment, variables and packages are NAME; the
elements of an array are []; a key that DOCUMENTED gives as a value is
not descended into."
  (cond ((and (consp object) (consp (car object)) (stringp (caar object)))
         (cl-loop for (key . value) in object
                  for name = (if (member path '("environment" "variables" "packages")) "NAME" key)
                  for sub = (if path (concat path "." name) name)
                  collect sub
                  unless (string-prefix-p "value" (or (cdr (assoc sub documented)) ""))
                  append (vok-report-json-keys value sub documented)))
        ((and (consp object) path)
         (cl-loop for e in object append (vok-report-json-keys e (concat path "[]") documented)))))

(defun vok-report-rich-start (tree)
  "A start in TREE that has one of everything: (PREFIX ENV).
An install that kept an administrator's site-start; profiles sys and
user, a package in both, one whose autoloads fail, one that is passed
over; native code for a source as it is, for one that changed since, for
one that is gone, and for another build; a link loop on the load path.
The state's counts: 3 profiles (1 passed over), 3 package directories,
1 package set up, 2 libraries shadowed, and problems."
  (let ((prefix (concat tree "prefix/"))
        (site (concat tree "prefix/share/emacs/site-lisp/")))
    (vok-report-fixture tree)
    (make-directory site t)
    (write-region "(setq vok-report-admin t)\n" nil (concat site "site-start.el"))
    (should (eq 0 (car (vok-test-install prefix "PROFILE_STARTUP_REPLACE_SITE_START=yes"))))
    (dolist (p '(("sys" "pkg" "nil") ("user" "pkg" "nil") ("user" "bad" "(error \"bad\")")))
      (pcase-let ((`(,profile ,name ,form) p))
        (vok-test-make-tree tree (list (format "%s/share/emacs/site-lisp/%s/" profile name)))
        (write-region (concat form "\n") nil
                      (format "%s%s/share/emacs/site-lisp/%s/%s-autoloads.el" tree profile name name))))
    (when (boundp 'comp-native-version-dir)
      (let ((hello (concat tree "user/share/emacs/site-lisp/hello.el"))
            (both (concat tree "user/share/emacs/site-lisp/both.el"))
            (mine (format "user/share/emacs/native-lisp/%s/" comp-native-version-dir)))
        ;; hello compiled, then changed; both with older code beside its own.
        (write-region "(provide 'hello)\n" nil hello)
        (vok-test-make-tree tree (list (concat mine (vok-report-eln-name hello))
                                       (concat mine (replace-regexp-in-string
                                                     "-[0-9a-f]+\\.eln\\'" "-0000000000.eln"
                                                     (vok-report-eln-name both)))))
        (write-region ";; Changed.\n(provide 'hello)\n" nil hello))
      (vok-test-make-tree
       tree (list (format "user/share/emacs/native-lisp/%s/gone-0a1b2c-3d4e5f.eln"
                          comp-native-version-dir)
                  "user/share/emacs/native-lisp/28.2-0123abcd/greet-0a1b-2c3d.eln")))
    (make-symbolic-link "loop2" (concat tree "loop1"))
    (make-symbolic-link "loop1" (concat tree "loop2"))
    (list prefix
          `(("HOME" . ,(concat tree "home"))
            ("VOK_PROFILES" . ,(concat tree "sys " tree "user rel/passed"))
            ("EMACSLOADPATH" . ,(concat site ":" tree "loop1:"))))))

(ert-deftest vok-report/the-start-the-user-makes ()
  "The report's editor starts as the user's interactive editor does, to its
init file: with the unit's directory pushed onto the load path by
early-init.el, as the install says, --check finds the unit and all well;
a package of the editor's own package system is activated, its
directory on the load path and its autoloads run; the report says what
it did, in order.  Its init file is not read."
  (vok-test-with-install prefix
    (vok-test-with-tree tree '("p/share/emacs/site-lisp/pkg/"
                               "home/.emacs.d/elpa/mine-1.0/mine.el")
      (let ((site (concat prefix "share/emacs/site-lisp"))
            (elpa (concat tree "home/.emacs.d/elpa/mine-1.0")))
        (with-temp-file (concat tree "home/.emacs.d/early-init.el")
          (insert (format "(push %S load-path)\n" site)))
        (with-temp-file (concat tree "home/.emacs.d/init.el")
          (insert "(setenv \"VOK_PROFILES\" \"/init-file-was-read\")\n"))
        (with-temp-file (concat elpa "/mine-pkg.el")
          (insert "(define-package \"mine\" \"1.0\" \"Mine.\")\n"))
        (with-temp-file (concat elpa "/mine-autoloads.el")
          (insert "(add-to-list 'load-path (directory-file-name (file-name-directory load-file-name)))\n"
                  "(autoload 'mine-command \"mine\" nil t)\n"))
        (let ((env `(("HOME" . ,(concat tree "home")) ("VOK_PROFILES" . ,(concat tree "p")))))
          (pcase-let ((`(,status ,out) (vok-report-run (vok-report-script prefix) '("--check") env)))
            (should (equal (list status (split-string out "\n" t))
                           (list 0 '("profile-startup: all is well: 1 profile, 1 package directory put on the load path, 0 packages set up, 0 libraries shadowed, 0 problems")))))
          (pcase-let* ((`(,status ,out) (vok-report-run (vok-report-script prefix) '("--json") env))
                       (r (vok-report-read-json out))
                       (start (vok-report-get r "start")))
            (should (eq status 0))
            (should (equal (car start) "read ~/.emacs.d/early-init.el"))
            (should (member "activated the packages of the editor's package system (package-activate-all)"
                            start))
            (should (equal (car (last start)) "loaded site-start"))
            (should (equal (vok-report-get r "site_start") (concat site "/site-start.elc")))
            (should (member elpa (mapcar (lambda (e) (vok-report-get e "value"))
                                         (vok-report-get r "variables" "load-path" "entries"))))
            (should (equal (vok-report-get r "profiles" 0 "root") (concat tree "p"))))
          (pcase-let ((`(,_ ,text) (vok-report-run (vok-report-script prefix) '() env)))
            (should (vok-report-says "start: as your editor starts, but for your init file: read ~/.emacs.d/early-init.el;"
                                     text))))))))

(ert-deftest vok-report/what-the-editor-wrote-is-apart-and-escaped ()
  "A package whose autoloads signal with an escape sequence that would
write the terminal's clipboard: the report on standard output holds no
control character, and what the editor wrote on its error output comes
after it, under its own heading, escaped."
  (vok-test-with-install prefix
    (vok-test-with-tree tree '("p/share/emacs/site-lisp/evil/" "home/")
      (with-temp-file (concat tree "p/share/emacs/site-lisp/evil/evil-autoloads.el")
        (insert "(error \"\e]52;c;SGVsbG8=\a\")\n"))
      (pcase-let ((`(,status ,out ,errors)
                   (vok-report-run (vok-report-script prefix) '()
                                   `(("HOME" . ,(concat tree "home"))
                                     ("EMACSLOADPATH" . ,(concat prefix "share/emacs/site-lisp:"))
                                     ("VOK_PROFILES" . ,(concat tree "p"))))))
        (should (eq status 0))
        (should-not (string-match-p "[\e\a]" out))
        (should-not (string-match-p "[\e\a]" errors))
        (should (string-match-p "\\`profile-startup-report: what .* wrote on its error output:\n" errors))
        (should (string-search "  Error loading autoloads: " errors))
        (should (string-search "\\x1b]52;c;SGVsbG8=\\x07" errors))))))

(ert-deftest vok-report/problems-a-user-makes ()
  "--check names what a user may have got wrong: a root that does not exist
is a notice, the status 0 where the start is otherwise sound; profiles
separated by a colon are one profile, a problem."
  (vok-test-with-install prefix
    (vok-test-with-tree tree '("p/share/emacs/site-lisp/pkg/" "home/")
      (let ((site (concat prefix "share/emacs/site-lisp")))
        (pcase-dolist (`(,profiles ,status ,lines)
                       `((,(concat tree "p " tree "gone") 0
                          (,(format "profile-startup: notice: the profile %sgone does not exist; to do: make it, or take it out of VOK_PROFILES" tree)
                           "profile-startup: all is well: 2 profiles, 1 package directory put on the load path, 0 packages set up, 0 libraries shadowed, 0 problems, 1 notice"))
                         (,(concat tree "p:" tree "gone") 1
                          (,(format "profile-startup: notice: the profile %sp:%sgone does not exist; to do: make it, or take it out of VOK_PROFILES" tree tree)
                           ,(format "profile-startup: VOK_PROFILES holds a colon and no blank: it names one profile, %sp:%sgone; to do: separate the profiles by blanks, not colons" tree tree)))))
          (pcase-let ((`(,got-status ,out) (vok-report-run (vok-report-script prefix) '("--check")
                                                           `(("HOME" . ,(concat tree "home"))
                                                             ("EMACSLOADPATH" . ,(concat site ":"))
                                                             ("VOK_PROFILES" . ,profiles)))))
            (should (equal (list profiles got-status (split-string out "\n" t))
                           (list profiles status lines)))))))))

(ert-deftest vok-report/the-summary-counts-what-is-there ()
  "The summary heads the report with the counts of a state whose numbers are
known, in the text, the JSON and M-x alike; each problem says what to do;
--check prints one line each, and one line when all is well."
  (vok-test-with-tree tree '()
    (pcase-let* ((`(,prefix ,env) (vok-report-rich-start tree))
                 (script (vok-report-script prefix))
                 (`(,_ ,text) (vok-report-run script '() env))
                 (`(,_ ,out) (vok-report-run script '("--json") env))
                 (`(,check-status ,check) (vok-report-run script '("--check") env))
                 (r (vok-report-read-json out))
                 (summary (vok-report-get r "summary"))
                 (problems (vok-report-get r "problems"))
                 (command (vok-test-child
                           '(progn (profile-startup-report)
                                   (with-current-buffer "*profile-startup*"
                                     (buffer-substring-no-properties (point-min) (point-max))))
                           :emacs-args '() :env env)))
      (should (equal (mapcar (lambda (k) (vok-report-get summary k))
                             '("profiles" "passed_over" "package_directories" "packages_set_up"
                               "shadowed"))
                     '(3 1 3 1 2)))
      (should (equal (vok-report-get summary "problems") (length problems)))
      (let ((line (format "  3 profiles (1 passed over), 3 package directories put on the load path, 1 package set up, 2 libraries shadowed, %d problems\n"
                          (length problems))))
        (should (vok-report-says line text))
        (should (vok-report-says line command)))
      ;; Each problem is said with what to do, in every rendering.
      (dolist (what '("the profile rel/passed is passed over"
                      "bad-autoloads" "cannot be examined"))
        (should (cl-find-if (lambda (p) (string-search what (vok-report-get p "what"))) problems)))
      (dolist (p problems)
        (should (vok-report-says (concat "  ! " (vok-report-get p "what") "\n      to do: "
                                         (vok-report-get p "to_do"))
                                 text))
        (should (string-search (format "profile-startup: %s; to do: %s\n" (vok-report-get p "what")
                                       (vok-report-get p "to_do"))
                               check)))
      (should (equal (list check-status (length (split-string check "\n" t))) (list 1 (length problems))))
      ;; Native code as the editor loads it: hello's is for its source as
      ;; it was, both's for its source as it is, older code beside it.
      (when (boundp 'comp-native-version-dir)
        (let ((mine (cl-find-if (lambda (b) (eq (vok-report-get b "this_editor") t))
                                (vok-report-get r "native_code" 0 "builds"))))
          (should (equal (list (vok-report-get mine "libraries") (vok-report-get mine "stale"))
                         '(("both" "gone" "hello") ("gone" "hello"))))
          (should (vok-report-says "this editor loads: both stale, compiled from another version of the source, not loaded: gone hello"
                                   text))))
      ;; The administrator's site-start ran after the unit, and says so.
      (should (equal (vok-report-get r "kept_site_start" "error") nil))
      (should (vok-report-says "the site-start that the install kept, loaded after the unit" text))
      ;; Wrapped to 80 columns in the shell, to the window in the editor.
      (should-not (vok-report-overlong-lines text 80))
      (should-not (vok-report-overlong-lines command 79))
      ;; A clean start: one line, the status 0.
      (pcase-let ((`(,status ,clean)
                   (vok-report-run script '("--check")
                                   `(("HOME" . ,(concat tree "home"))
                                     ("VOK_PROFILES" . ,(concat tree "sys"))
                                     ("EMACSLOADPATH" . ,(concat prefix "share/emacs/site-lisp:"))))))
        (should (equal (list status clean)
                       (list 0 "profile-startup: all is well: 1 profile, 1 package directory put on the load path, 1 package set up, 0 libraries shadowed, 0 problems\n")))))))

(ert-deftest vok-report/json-keys-as-the-manual-page-lists-them ()
  "Every key of the report's JSON, in the starts that the other cases
make, is in the manual page's table, and every key of the table is in
one of them."
  (vok-test-with-install prefix
    (vok-test-with-tree tree '("other/share/emacs/native-lisp/28.2-0123abcd/greet-0a1b-2c3d.eln"
                               "rich/")
      (vok-report-fixture tree)
      (let* ((documented (vok-report-manual-keys))
             (site (concat prefix "share/emacs/site-lisp"))
             (env (vok-report-profiles-env tree site `("VOK_PROFILES" . ,(concat tree "sys " tree "user "
                                                                                 tree "other"))))
             (rich (vok-report-rich-start (concat tree "rich/")))
             (outputs
              (list (cadr (vok-report-run (vok-report-script prefix) '("--json") env))
                    (cadr (vok-report-run (vok-report-script (car rich)) '("--json") (cadr rich)))
                    (cadr (vok-report-run (vok-report-script prefix) '("--json") nil))
                    ;; Changed since the unit ran, and a unit that failed.
                    (vok-test-child '(progn (profile-startup-record-load "/nonexistent.so")
                                            (setenv "VOK_PROFILES" "/elsewhere")
                                            (push "/init" load-path)
                                            (setq invocation-name "again")
                                            (require 'woman)
                                            (setq woman-manpath (cons "/m" woman-manpath))
                                            (profile-startup-report-json
                                             (profile-startup-report-collect
                                              'running profile-startup-record)))
                                    :emacs-args '() :env env
                                    :files (list (concat site "/profile-startup-report.elc")))
                    ;; A refresh in the running editor, whose site-start
                    ;; hides an administrator's.
                    (progn
                      (make-directory (concat tree "admin") t)
                      (with-temp-file (concat tree "admin/site-start.el") (insert "(ignore)\n"))
                      (vok-test-child '(progn (profile-startup-refresh)
                                              (profile-startup-report-json
                                               (profile-startup-report-collect
                                                'running profile-startup-record)))
                                      :emacs-args '()
                                      :env (append env `(("EMACSLOADPATH"
                                                          . ,(concat site ":" tree "admin:"))
                                                         ;; and a root that does not exist
                                                         ("VOK_PROFILES"
                                                          . ,(concat tree "sys " tree "missing"))))
                                      :files (list (concat site "/profile-startup-report.elc"))))))
             (seen (delete-dups (cl-loop for out in outputs
                                         append (vok-report-json-keys (vok-report-read-json out)
                                                                      nil documented)))))
        (should (> (length documented) 40))
        (should (equal (seq-difference seen (mapcar #'car documented)) nil))
        (should (equal (seq-difference (mapcar #'car documented) seen) nil))))))

(defconst vok-report-package-lint-noted
  '(;; The project has no home page to name yet.
    "Package should have a Homepage or URL header."
    ;; package-lint 0.16 (Debian 12's) knows no Emacs after 27.
    "This makes the package uninstallable in all released Emacs versions."
    ;; The record waits for the unit's setting of each package to run.
    "`eval-after-load' is for use in configurations, and should rarely be used in packages.")
  "What package-lint says of the report's library, as noted.")

(defun vok-report-package-lint ()
  "The directory of package-lint, as make test unpacks it into the build, or nil."
  (car (file-expand-wildcards
        (concat (file-name-as-directory vok-test-build-dir)
                "deps/elpa-package-lint/usr/share/emacs/site-lisp/elpa-src/package-lint-*"))))

(ert-deftest vok-report/package-lint-says-nothing-more ()
  "The report's library, the facts and the record, as installed: package-lint (Debian's
elpa-package-lint, unpacked into the build) says only what
`vok-report-package-lint-noted' says."
  (skip-unless (and vok-test-build-dir (vok-report-package-lint)))
  (let ((default-directory (file-name-as-directory vok-test-build-dir)))
    (with-temp-buffer
      (call-process vok-test-emacs nil t nil "-Q" "--batch" "-L" (vok-report-package-lint)
                    "--eval" (prin1-to-string
                              '(progn (require 'package-lint)
                                      (setq package-lint-main-file "profile-startup-report.el")
                                      ;; The libraries of the report and of the
                                      ;; site-start share the project's prefix.
                                      (push '("profile-startup-report" "profile-startup-")
                                            package-lint--allowed-prefix-mappings)))
                    "-f" "package-lint-batch-and-exit"
                    "profile-startup-report.el" "profile-startup-facts.el"
                    "profile-startup-record.el")
      (skip-unless (not (string-search "package-lint-batch-and-exit" (buffer-string))))
      (let (messages)
        (goto-char (point-min))
        (while (re-search-forward "^[^:\n]+:[0-9]+:[0-9]+: \\(error\\|warning\\): \\(.*\\)$" nil t)
          (push (match-string 2) messages))
        (should (equal (seq-difference messages vok-report-package-lint-noted) nil))))))

;;; report-tests.el ends here
