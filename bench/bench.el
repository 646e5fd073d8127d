;;; bench.el --- What loading profile-startup costs  -*- lexical-binding: t -*-

;; Copyright (C) 2026 The profile-startup developers
;;
;; This file is part of profile-startup, free software under the GNU
;; General Public License, version 3 or later; see COPYING.

;;; Commentary:

;; Usage:
;;   emacs -Q --batch -l bench/bench.el -f vok-bench-main -- BUILD-DIR [--quick]
;;
;; Prints a table, and writes it to BUILD-DIR/bench-VERSION.txt: each
;; figure a median over many runs, each with a ratio against a floor
;; measured in the same run, in alternation with the unit; for samples
;; taken in rounds, the ratio is the median of the rounds' ratios, with
;; the spread of the middle half of them.  The floor is the same
;; operation on an empty module built the same way as the unit; or on the
;; unit in Lisp (test/unit-in-lisp.el), byte-compiled and native-compiled,
;; which is what a user could load instead; or on the unit built without
;; the rule for directories; or the start that the measured thing
;; describes.
;;
;; The fixtures are those of a real start, and each row names its own:
;; roots that exist, each with a package, beside roots that do not; a
;; first load happens in a fresh editor that starts through a site-start
;; as the installed one loads the unit (the host's archive handler not yet
;; registered, as in a real start), and its time is the one that the
;; record keeps; a warm load starts from the state that a first load
;; meets, the host's record of scanned directories and the definitions'
;; history included.

;;; Code:

(require 'cl-lib)
(require 'subr-x)
(require 'bytecomp)

(defvar vok-bench-build nil "The build directory.")
(defvar vok-bench-quick nil "Non-nil for fewer runs, for a quick look.")
(defvar vok-bench-only nil
  "The parts of the table to make, by their names in `vok-bench-main'.
Nil for all of them.")
(defvar vok-bench--trees nil "Temporary directories to delete at the end.")
(defvar vok-bench--output nil "The table as printed so far, in reverse.")
(defvar vok-bench-stage-times)          ; set by the timed build's load
(defvar profile-startup-facts-variables) ; from the facts library, loaded first

(defconst vok-bench-directory
  (file-name-directory (or load-file-name buffer-file-name))
  "Where this file lies.")

(defconst vok-bench-emacs-program (expand-file-name invocation-name invocation-directory)
  "This editor's program, for the fresh editors.
Kept here, since the unit changes the invocation name and directory when
a launcher's hand-off is set.")

(defun vok-bench--module (name)
  "The module or file NAME in the build directory."
  (let ((f (expand-file-name name vok-bench-build)))
    (unless (file-exists-p f) (error "No %s: run make bench" f))
    f))

(defun vok-bench-runs (n)
  "Return N, or a tenth of it (at least 5) for a quick look."
  (if vok-bench-quick (max 5 (/ n 10)) n))

(defun vok-bench--temporary (prefix)
  "A new temporary directory whose name begins with PREFIX, deleted at the end."
  (let ((dir (file-name-as-directory (make-temp-file prefix t))))
    (push dir vok-bench--trees)
    dir))

;;; Statistics and the table

(defun vok-bench--quantile (xs q)
  "The Q-quantile of the numbers XS."
  (let* ((s (sort (copy-sequence xs) #'<)) (n (length s)))
    (nth (min (1- n) (floor (* q n))) s)))

(defun vok-bench-median (xs)
  "The median of the numbers XS."
  (let* ((s (sort (copy-sequence xs) #'<)) (n (length s)))
    (if (cl-oddp n) (nth (/ n 2) s) (/ (+ (nth (1- (/ n 2)) s) (nth (/ n 2) s)) 2.0))))

(defun vok-bench--print (text)
  "Print TEXT and keep it for the file."
  (princ text)
  (push text vok-bench--output))

(defun vok-bench--fmt (v unit)
  "V in UNIT: microseconds (nil), seconds (`seconds'), KiB (`kib'), or a count."
  (pcase unit
    ('kib (format "%d KiB" v))
    ('seconds (format "%.2f s" v))
    ('count (format "%d" v))
    (_ (format "%.1f us" (* 1e6 v)))))

(defun vok-bench--row (what value floor &optional unit)
  "Print a row of the table: WHAT, VALUE, FLOOR and their ratio.
VALUE and FLOOR are numbers, or lists of samples taken in rounds; for
lists the figures are medians, and the ratio is the median of the
rounds' ratios, which the machine's drift cancels out of, with the
spread of the middle half of them.  UNIT is as for `vok-bench--fmt'.
Return the ratio, or the value without a floor."
  (let* ((ratios (and floor (consp value) (cl-mapcar #'/ value floor)))
         (ratio (cond ((null floor) nil)
                      (ratios (vok-bench-median ratios))
                      (t (/ (float value) floor))))
         (v (if (consp value) (vok-bench-median value) value))
         (f (if (consp floor) (vok-bench-median floor) floor)))
    (vok-bench--print
     (format "  %-72s %12s %12s %8s %13s\n" what (vok-bench--fmt v unit)
             (if f (vok-bench--fmt f unit) "")
             (if ratio (format "%.2fx" ratio) "")
             (if ratios (format "%.2f-%.2f" (vok-bench--quantile ratios 0.25)
                                (vok-bench--quantile ratios 0.75))
               "")))
    (or ratio v)))

(defun vok-bench--heading (text)
  "Print TEXT as the heading of a part of the table."
  (vok-bench--print (format "\n%s\n" text)))

;;; Fixtures

(defun vok-bench-roots (n packages)
  "VOK_PROFILES for N roots: each with PACKAGES package directories, or
none that exists when PACKAGES is nil."
  (let ((top (vok-bench--temporary "vok-bench-roots")))
    (mapconcat (lambda (i)
                 (let ((root (format "%sp%d" top i)))
                   (dotimes (j (or packages 0))
                     (let ((dir (format "%s/share/emacs/site-lisp/pkg%d-%d" root i j)))
                       (make-directory dir t)
                       (write-region (format "(provide 'pkg%d-%d)\n" i j) nil
                                     (format "%s/pkg%d-%d.el" dir i j) nil 'silent)))
                   root))
               (number-sequence 1 n) " ")))

(defun vok-bench-shadowing-roots (libraries)
  "VOK_PROFILES for two profiles that each hold the same LIBRARIES libraries."
  (let ((top (vok-bench--temporary "vok-bench-shadows")))
    (dolist (profile '("sys" "user"))
      (let ((dir (format "%s%s/share/emacs/site-lisp" top profile)))
        (make-directory dir t)
        (dotimes (i libraries)
          (write-region "" nil (format "%s/lib%d.el" dir i) nil 'silent))))
    (format "%ssys %suser" top top)))

(defun vok-bench-packages (n)
  "VOK_PROFILES for one profile of N packages, each with its autoloads file.
The file defines an autoload and a file-name pattern, as a package's does."
  (let ((root (concat (vok-bench--temporary "vok-bench-packages") "p")))
    (dotimes (i n)
      (let ((dir (format "%s/share/emacs/site-lisp/pkg%d" root i)))
        (make-directory dir t)
        (write-region (format "(provide 'pkg%d)\n" i) nil (format "%s/pkg%d.el" dir i) nil 'silent)
        (write-region (format (concat ";;; pkg%d-autoloads.el\n"
                                      "(autoload 'pkg%d-mode \"pkg%d\" nil t)\n"
                                      "(add-to-list 'auto-mode-alist '(\"\\\\.pkg%d\\\\'\" . pkg%d-mode))\n")
                              i i i i i)
                      nil (format "%s/pkg%d-autoloads.el" dir i) nil 'silent)))
    root))

(defun vok-bench-handoffs ()
  "A launcher's hand-off environment, as NAME=VALUE strings.
Its directories exist, so that the editors it starts find them."
  (let ((top (vok-bench--temporary "vok-bench-launcher")))
    (dolist (dir '("site-lisp" "native-lisp" "bin")) (make-directory (expand-file-name dir top)))
    (list (format "quillBundle_siteLisp=%ssite-lisp" top)
          (format "EMACSLOADPATH=%ssite-lisp:" top)
          (format "quillBundle_siteLispNative=%snative-lisp" top)
          (format "EMACSNATIVELOADPATH=%snative-lisp:" top)
          (format "quillBundle_invocationDirectory=%sbin" top)
          "quillBundle_invocationName=emacs-profiled")))

(defun vok-bench-unit-in-lisp ()
  "The unit in Lisp, byte-compiled and, where the host can, native-compiled.
Return (ELC ELN), ELN nil without native compilation.  Each lies in a
directory without its source, so that the editor neither loads native
code in place of the byte code nor starts compiling it."
  (let* ((top (vok-bench--temporary "vok-bench-lisp"))
         (source (expand-file-name "source/unit-in-lisp.el" top))
         (inhibit-message t)
         (byte-compile-verbose nil))
    (make-directory (file-name-directory source))
    (copy-file (expand-file-name "../test/unit-in-lisp.el" vok-bench-directory) source)
    (unless (byte-compile-file source) (error "Could not byte-compile %s" source))
    (rename-file (concat source "c") top)
    (list (concat top "unit-in-lisp.elc")
          (and (fboundp 'native-comp-available-p) (native-comp-available-p)
               (native-compile source (expand-file-name "unit-in-lisp.eln" top))))))

(defun vok-bench-installed ()
  "Install the build into a temporary prefix; return the prefix."
  (let ((prefix (vok-bench--temporary "vok-bench-prefix")))
    (unless (eq 0 (call-process "cmake" nil nil nil "--install" vok-bench-build "--prefix" prefix))
      (error "Could not install %s into %s" vok-bench-build prefix))
    prefix))

;; The sites hold their compiled files alone: with a file's source beside
;; it, an editor whose cache holds no native code for it yet (every fresh
;; editor of the bench) starts compiling it, in the background of the
;; load that the row measures; a user's editor does so once.

(defun vok-bench-site (file &optional module-first copy-first)
  "A site directory whose site-start loads FILE.
As the installed one loads the unit: through the record's
`profile-startup-record-load', which keeps the time of the load,
with garbage collection held off around it.  With MODULE-FIRST, a
module, the site-start loads it just before FILE, and the time kept is
that of both loads.  With COPY-FIRST, the site-start first loads, untimed,
a copy of FILE under another name, with every variable that the unit
sets bound around that load: the load that is timed then finds the
host's side warm, its own file new, and the same work to do."
  (let* ((site (vok-bench--temporary "vok-bench-site"))
         (copy (and copy-first (concat site "copy-" (file-name-nondirectory file))))
         (inhibit-message t)
         (byte-compile-verbose nil))
    (dolist (library '("profile-startup-facts.elc" "profile-startup-record.elc"))
      (copy-file (vok-bench--module library) site))
    (when copy (copy-file file copy))
    (with-temp-file (concat site "site-start.el")
      (insert ";;; site-start.el  -*- lexical-binding: t -*-\n"
              (prin1-to-string `(require 'profile-startup-record)) "\n"
              (if copy
                  (let ((vars (append profile-startup-facts-variables
                                      '(normal-top-level-add-subdirs-inode-list after-load-alist))))
                    ;; Each declared, so that the compiled site-start binds
                    ;; the variable itself, not a lexical one of its name.
                    (prin1-to-string
                     `(progn
                        ,@(mapcar (lambda (var) `(defvar ,var)) vars)
                        (let ((process-environment (copy-sequence process-environment))
                              ,@(mapcar (lambda (var) `(,var (bound-and-true-p ,var))) vars))
                          (load ,copy nil t t)))))
                "")
              "\n"
              (prin1-to-string
               `(let ((gc-cons-threshold most-positive-fixnum))
                  ,(if module-first
                       `(let ((start (float-time)))
                          (module-load ,module-first)
                          (profile-startup-record-load ,file load-file-name)
                          (plist-put profile-startup-record :seconds (- (float-time) start)))
                     `(profile-startup-record-load ,file load-file-name))))
              "\n"))
    (let ((load-path (cons site load-path)))
      (byte-compile-file (concat site "site-start.el")))
    (delete-file (concat site "site-start.el"))
    site))

(defun vok-bench-installed-module (prefix)
  "The unit's module as installed in PREFIX."
  (concat prefix "share/emacs/site-lisp/profile-startup.so"))

(defun vok-bench-scan-only ()
  "The least a Lisp site-start can do for one profile, compiled.
It binds `default-directory' to the library directory of the profile in
VOK_PROFILES, puts it on `load-path' and calls the host's scan: no rule,
no hand-off, no other stage."
  (let* ((top (vok-bench--temporary "vok-bench-scan"))
         (source (expand-file-name "source/scan-only.el" top))
         (inhibit-message t)
         (byte-compile-verbose nil))
    (make-directory (file-name-directory source))
    (with-temp-file source
      (insert ";;; scan-only.el  -*- lexical-binding: t -*-\n"
              (prin1-to-string
               '(let ((default-directory
                       (directory-file-name
                        (expand-file-name "share/emacs/site-lisp/" (getenv "VOK_PROFILES")))))
                  (push default-directory load-path)
                  (normal-top-level-add-subdirs-to-load-path)))
              "\n"))
    (unless (byte-compile-file source) (error "Could not byte-compile %s" source))
    (rename-file (concat source "c") top)
    (concat top "scan-only.elc")))

(defun vok-bench-installed-site (prefix)
  "The site directory of the install in PREFIX, its compiled files alone."
  (let ((site (vok-bench--temporary "vok-bench-installed-site")))
    (dolist (file (directory-files (concat prefix "share/emacs/site-lisp") t "\\.\\(elc\\|so\\)\\'"))
      (copy-file file site))
    site))

;;; Fresh editors

(defun vok-bench-emacs (args form &optional environment)
  "Evaluate FORM in a fresh editor started with ARGS; return its value.
ENVIRONMENT, NAME=VALUE strings, goes on top of this editor's."
  (let ((process-environment (append environment process-environment)))
    (with-temp-buffer
      (unless (eq 0 (apply #'call-process vok-bench-emacs-program nil '(t nil) nil
                           (append args (list "--batch" "--eval" (prin1-to-string `(prin1 ,form))))))
        (error "A child editor failed: %s" (buffer-string)))
      (goto-char (point-min))
      (read (current-buffer)))))

(defun vok-bench-first-loads (sites runs environment)
  "Seconds of the load that each of SITES makes as a fresh editor starts.
Each a site directory as `vok-bench-site' makes it, or the installed
one.  Return one list of RUNS samples per site, taken in rounds that
start an editor for each, each round in the next order, so that none
always comes first.  ENVIRONMENT is as for `vok-bench-emacs'."
  (let* ((n (length sites))
         (home (vok-bench--temporary "vok-bench-home"))
         (times (make-vector n nil)))
    (dotimes (round runs)
      (dotimes (k n)
        (let ((i (% (+ round k) n)))
          (push (vok-bench-emacs nil '(plist-get profile-startup-record :seconds)
                                 (append (list (concat "HOME=" home)
                                               (concat "EMACSLOADPATH=" (nth i sites) ":"))
                                         environment))
                (aref times i)))))
    (mapcar #'reverse times)))

(defun vok-bench--callgrind (args form &optional environment)
  "The instructions of a fresh editor started with ARGS, evaluating FORM.
ENVIRONMENT is as for `vok-bench-emacs'."
  (let ((out (make-temp-file "vok-callgrind"))
        (process-environment (append environment process-environment)))
    (unwind-protect
        (progn
          (unless (eq 0 (apply #'call-process "valgrind" nil nil nil "--tool=callgrind"
                               (concat "--callgrind-out-file=" out)
                               vok-bench-emacs-program
                               (append args (list "--batch" "--eval" (prin1-to-string form)))))
            (error "Callgrind failed"))
          (with-temp-buffer
            (insert-file-contents out)
            (re-search-forward "^\\(summary\\|totals\\): \\([0-9]+\\)")
            (string-to-number (match-string 2))))
      (delete-file out))))

;;; Warm loads, in this process

(defvar vok-bench--defined nil
  "The functions that the unit and the unit in Lisp define.")

(defun vok-bench--reset (state handoffs)
  "Undo what a load did to this editor, untimed, and set HANDOFFS again.
STATE holds the lists as they were; the definitions of the unit, and of
the unit in Lisp, lose the history that `defalias' keeps of each."
  (unless vok-bench--defined
    (mapatoms (lambda (symbol)
                (when (and (fboundp symbol) (string-prefix-p "vok-" (symbol-name symbol)))
                  (push symbol vok-bench--defined)))))
  (pcase-let ((`(,load-path0 ,eln0 ,after0 ,inodes0) state))
    (setq load-path load-path0
          native-comp-eln-load-path eln0
          after-load-alist after0
          normal-top-level-add-subdirs-inode-list inodes0
          invocation-name (file-name-nondirectory vok-bench-emacs-program)
          invocation-directory (file-name-directory vok-bench-emacs-program)))
  (dolist (symbol vok-bench--defined) (put symbol 'function-history nil))
  (dolist (h handoffs)
    (let ((i (string-search "=" h)))
      (setenv (substring h 0 i) (substring h (1+ i))))))

(defun vok-bench-warm (files runs &optional rounds-per-gc handoffs)
  "Seconds of each `load' of each of FILES, loaded once already.
Return one list of RUNS samples per file, taken in rounds that load every
file once, so that all see the same machine.  What the loads change is
undone between them, and HANDOFFS (NAME=VALUE strings) set again.
Garbage is collected between rounds, every ROUNDS-PER-GC of them, and
never inside a timed load."
  (let ((state (list load-path (and (boundp 'native-comp-eln-load-path) native-comp-eln-load-path)
                     after-load-alist normal-top-level-add-subdirs-inode-list))
        (gc-cons-threshold most-positive-fixnum)
        (round 0)
        (times (make-vector (length files) nil)))
    (dolist (file files)
      (vok-bench--reset state handoffs)
      (load file nil t t))
    (setq vok-bench--defined nil)
    (dotimes (_ runs)
      (cl-loop for file in files
               for i from 0
               do (vok-bench--reset state handoffs)
               (let ((start (current-time)))
                 (load file nil t t)
                 (push (float-time (time-subtract nil start)) (aref times i))))
      (when (zerop (% (cl-incf round) (or rounds-per-gc 100)))
        (garbage-collect)))
    (vok-bench--reset state nil)
    (dolist (h handoffs) (setenv (substring h 0 (string-search "=" h))))
    (garbage-collect)
    (mapcar #'reverse times)))

;;; The parts of the table

(defun vok-bench--first-load-rows (prefix elc eln handoffs)
  "Print the first loads of the unit installed in PREFIX, against ELC and ELN.
Each in a fresh editor that starts through a site-start, with the hand-offs
HANDOFFS set."
  (let* ((unit-site (vok-bench-site (vok-bench-installed-module prefix)))
         (empty (vok-bench--module "bench/profile-startup-empty.so"))
         (sites (delq nil (list unit-site (vok-bench-site elc) (and eln (vok-bench-site eln))
                                (vok-bench-site empty) (vok-bench-site elc empty))))
         (runs (vok-bench-runs 100)))
    (vok-bench--heading
     (concat "First load in a fresh editor, through its site-start, as a real start makes it:\n"
             "the unit in Lisp, the empty module, or the empty module and then the unit in Lisp\n"
             "(what loading any module costs, and the rest) in the floor column"))
    (pcase-dolist (`(,what ,profiles) `(("3 roots, each with a package" ,(vok-bench-roots 3 1))
                                        ("3 roots that do not exist" ,(vok-bench-roots 3 nil))))
      (pcase-let ((`(,u ,b . ,rest) (vok-bench-first-loads
                                     sites runs (cons (concat "VOK_PROFILES=" profiles) handoffs))))
        (vok-bench--row (format "%s, hand-offs: byte-compiled Lisp" what) u b)
        (when eln (vok-bench--row (format "%s, hand-offs: native-compiled Lisp" what) u (pop rest)))
        (vok-bench--row (format "%s, hand-offs: the empty module" what) u (pop rest))
        (vok-bench--row (format "%s, hand-offs: empty module + byte-compiled Lisp" what)
                        u (pop rest))))))

(defun vok-bench--floor-rows (prefix handoffs)
  "Print the first loads of a module that makes host calls and nothing else.
Against the empty module, each in a fresh editor that starts through a
site-start, with 3 roots that do not exist and the hand-offs HANDOFFS
set: what host calls cost a module's first run, beside the unit
installed in PREFIX."
  (let ((sites (mapcar #'vok-bench-site
                       (list (vok-bench-installed-module prefix)
                             (vok-bench--module "bench/profile-startup-host-calls.so")
                             (vok-bench--module "bench/profile-startup-empty.so")))))
    (vok-bench--heading
     (concat "First load of a module that makes host calls alone, 3 roots that do not exist,\n"
             "hand-offs: the empty module in the floor column"))
    (pcase-let ((`(,u ,calls ,empty)
                 (vok-bench-first-loads sites (vok-bench-runs 100)
                                        (cons (concat "VOK_PROFILES=" (vok-bench-roots 3 nil))
                                              handoffs))))
      (vok-bench--row "300 host calls (identity, each on a string made for it)" calls empty)
      (vok-bench--row "the unit" u empty))))

(defun vok-bench--warm-host-rows (prefix elc handoffs)
  "Print first loads that find the host's side warm, against cold ones.
For the empty module, the unit installed in PREFIX and the unit in Lisp
ELC: each in a fresh editor whose site-start first loads, untimed, a copy
of the same file and then the file itself, against a fresh editor that
loads the file alone.  The ratio is what of a first load is left once
the host's code that the load reaches has run; the rest is the host's
first run of it.  With the hand-offs HANDOFFS set."
  (vok-bench--heading
   (concat "First load after a copy of the same file has run in the same editor (the host's\n"
           "side warm, the file new), hand-offs: the same file's first load in the floor column"))
  (let ((files (list (vok-bench--module "bench/profile-startup-empty.so")
                     (vok-bench-installed-module prefix) elc))
        (names '("the empty module" "the unit" "the unit in byte-compiled Lisp")))
    (pcase-dolist (`(,what ,profiles) `(("3 roots, each with a package" ,(vok-bench-roots 3 1))
                                        ("3 roots that do not exist" ,(vok-bench-roots 3 nil))))
      (let* ((sites (append (mapcar (lambda (f) (vok-bench-site f nil t)) files)
                            (mapcar #'vok-bench-site files)))
             (times (vok-bench-first-loads sites (vok-bench-runs 100)
                                           (cons (concat "VOK_PROFILES=" profiles) handoffs))))
        (cl-loop for name in names
                 for i from 0
                 do (vok-bench--row (format "%s, %s" what name)
                                    (nth i times) (nth (+ i (length files)) times)))))))

(defun vok-bench--big-profile-rows (prefix)
  "Print the first loads of the unit in PREFIX on one big profile.
Against the host's own scan of the same tree alone, the least that a
Lisp site-start can do, and how the unit's load grows with the tree."
  (let ((sites (list (vok-bench-site (vok-bench-installed-module prefix))
                     (vok-bench-site (vok-bench-scan-only))))
        medians)
    (vok-bench--heading
     (concat "First load on one profile of many package directories: the host's own scan of\n"
             "the same tree alone, compiled (no rule, no other stage), in the floor column"))
    (dolist (n '(1000 10000))
      (pcase-let ((`(,u ,f) (vok-bench-first-loads sites (vok-bench-runs (if (< n 5000) 40 12))
                                                   (list (concat "VOK_PROFILES="
                                                                 (vok-bench-roots 1 n))))))
        (vok-bench--row (format "one profile of %d package directories" n) u f)
        (push (vok-bench-median u) medians)))
    (vok-bench--print (format "  %-72s %12s %12s %8s\n"
                              "growth of the unit's load, 10,000 package directories against 1,000"
                              "" "" (format "%.1fx" (/ (car medians) (cadr medians)))))))

(defun vok-bench--instruction-rows (prefix elc handoffs)
  "Print the instructions of a first load: the unit in PREFIX against ELC.
Beyond the instructions of the same start without the load, with the
hand-offs HANDOFFS set."
  (when (executable-find "valgrind")
    (vok-bench--heading
     "First load, instructions beyond the same start without it: the unit in Lisp in the floor column")
    (let ((facts (vok-bench--module "profile-startup-facts.elc"))
          (record (vok-bench--module "profile-startup-record.elc"))
          (unit (concat prefix "share/emacs/site-lisp/profile-startup.so")))
      (pcase-dolist (`(,what ,profiles) `(("3 roots, each with a package" ,(vok-bench-roots 3 1))
                                          ("3 roots that do not exist" ,(vok-bench-roots 3 nil))))
        (let* ((env (cons (concat "VOK_PROFILES=" profiles) handoffs))
               (count (lambda (file)
                        (vok-bench--callgrind
                         (list "-Q" "-l" facts "-l" record)
                         (and file `(profile-startup-record-load ,file)) env)))
               (bare (funcall count nil)))
          (vok-bench--row (format "%s, hand-offs, byte-compiled Lisp" what)
                          (- (funcall count unit) bare) (- (funcall count elc) bare) 'count))))))

(defun vok-bench--warm-rows (unit empty)
  "Print the warm loads of UNIT against EMPTY, and how they grow."
  (vok-bench--heading "Warm load (the module opened already), median of many loads: the empty module")
  (let (results)
    (pcase-dolist (`(,packages ,label) '((nil "roots that do not exist")
                                         (1 "roots, each with a package")))
      (dolist (roots (if packages '(3 30 300 3000) '(0 3 30 300 3000)))
        (setenv "VOK_PROFILES" (vok-bench-roots roots packages))
        (pcase-let ((`(,time ,floor) (vok-bench-warm (list unit empty)
                                                     (vok-bench-runs (max 20 (/ 6000 (max roots 3))))
                                                     (max 1 (/ 300 (max roots 1))))))
          (vok-bench--row (format "%d %s" roots label) time floor)
          (push (list roots packages (vok-bench-median time)) results))))
    (dolist (packages '(nil 1))
      (cl-flet ((at (roots) (nth 2 (cl-find-if (lambda (r) (and (= (car r) roots)
                                                                (eq (nth 1 r) packages)))
                                               results))))
        (vok-bench--print (format "  %-72s %12s %12s %8s\n"
                                  (format "growth, 3,000 roots against 300%s"
                                          (if packages ", each with a package" ""))
                                  "" "" (format "%.1fx" (/ (at 3000) (at 300)))))))
    (setenv "VOK_PROFILES")))

(defun vok-bench--lisp-warm-rows (unit elc eln handoffs)
  "Print the warm loads of UNIT against the unit in Lisp, ELC and ELN.
And against the empty module, with the same hand-offs HANDOFFS set: what
the unit's work costs once nothing of it is run for the first time."
  (vok-bench--heading "Warm load against the unit in Lisp, median of many loads")
  (let ((empty (vok-bench--module "bench/profile-startup-empty.so")))
    (pcase-dolist (`(,roots ,packages ,what) '((3 1 "3 roots, each with a package")
                                               (3 nil "3 roots that do not exist")
                                               (300 1 "300 roots, each with a package")))
      (setenv "VOK_PROFILES" (vok-bench-roots roots packages))
      (pcase-let ((`(,u ,e ,b ,n) (vok-bench-warm (delq nil (list unit empty elc eln))
                                                  (vok-bench-runs (/ 6000 roots))
                                                  (max 1 (/ 300 roots)) handoffs)))
        (vok-bench--row (format "%s, hand-offs: byte-compiled Lisp" what) u b)
        (when n (vok-bench--row (format "%s, hand-offs: native-compiled Lisp" what) u n))
        (vok-bench--row (format "%s, hand-offs: the empty module" what) u e))))
  (setenv "VOK_PROFILES"))

(defun vok-bench--rule-rows (unit prefix handoffs)
  "Print what the rule for directories costs UNIT, against a build without it.
Warm and first loads; the installed unit is in PREFIX."
  (let* ((trusting (vok-bench--module "bench/profile-startup-no-rule.so"))
         (trusting-site (vok-bench--temporary "vok-bench-no-rule")))
    (dolist (f (directory-files (concat prefix "share/emacs/site-lisp") t "\\.elc\\'"))
      (copy-file f trusting-site))
    (copy-file trusting (concat trusting-site "profile-startup.so"))
    (vok-bench--heading "What the rule for directories costs: the unit without it in the floor column")
    (dolist (roots '(3 3000))
      (setenv "VOK_PROFILES" (vok-bench-roots roots 1))
      (pcase-let ((`(,u ,n) (vok-bench-warm (list unit trusting)
                                            (vok-bench-runs (max 20 (/ 6000 roots)))
                                            (max 1 (/ 300 roots)))))
        (vok-bench--row (format "warm load, %d roots, each with a package" roots) u n)))
    (setenv "VOK_PROFILES")
    (pcase-dolist (`(,what ,profiles) `(("3 roots, each with a package" ,(vok-bench-roots 3 1))
                                        ("3 roots that do not exist" ,(vok-bench-roots 3 nil))))
      (pcase-let ((`(,u ,n) (vok-bench-first-loads
                             (list (vok-bench-site (vok-bench-installed-module prefix))
                                   (vok-bench-site (concat trusting-site "profile-startup.so")))
                             (vok-bench-runs 60) (cons (concat "VOK_PROFILES=" profiles) handoffs))))
        (vok-bench--row (format "first load, %s" what) u n)))))

(defun vok-bench--start-rows (prefix)
  "Print whole starts through the site-start of PREFIX, against the bare start."
  (let* ((home (vok-bench--temporary "vok-bench-home"))
         (env (list (concat "HOME=" home) (concat "VOK_PROFILES=" (vok-bench-roots 3 1))))
         (site (concat "EMACSLOADPATH=" (vok-bench-installed-site prefix) ":"))
         (runs (vok-bench-runs 100))
         bare with)
    (vok-bench--heading
     "Whole start, emacs --batch (3 roots, each with a package): the same start with no site-start")
    (dotimes (_ runs)
      (dolist (variant '(nil t))
        (let ((process-environment (append (and variant (list site)) env process-environment))
              (start (current-time)))
          (call-process vok-bench-emacs-program nil nil nil "--batch")
          (push (float-time (time-subtract nil start)) (if variant with bare)))))
    (vok-bench--row "start through the unit's site-start" with bare)
    (let ((rss (lambda (variant)
                 (vok-bench-median
                  (cl-loop repeat (vok-bench-runs 10)
                           collect (vok-bench-emacs
                                    nil '(progn (garbage-collect)
                                                (with-temp-buffer
                                                  (insert-file-contents "/proc/self/status")
                                                  (re-search-forward "^VmRSS:[ \t]*\\([0-9]+\\)")
                                                  (string-to-number (match-string 1))))
                                    (append (and variant (list site)) env)))))))
      (vok-bench--row "resident memory after the start, through the unit's site-start"
                      (funcall rss t) (funcall rss nil) 'kib))))

(defun vok-bench-real-packages (n)
  "VOK_PROFILES for one profile of N packages with autoloads files of real size.
Each as a package's generated file is: 30 autoloads with their
documentation, the package's directory put on `load-path' by `#$',
its definition prefixes registered, a file-name pattern."
  (let ((root (concat (vok-bench--temporary "vok-bench-real") "p")))
    (dotimes (i n)
      (let ((dir (format "%s/share/emacs/site-lisp/real%d" root i)))
        (make-directory dir t)
        (write-region (format "(provide 'real%d)\n" i) nil (format "%s/real%d.el" dir i) nil 'silent)
        (with-temp-file (format "%s/real%d-autoloads.el" dir i)
          (insert (format ";;; real%d-autoloads.el --- automatically extracted autoloads  -*- lexical-binding: t -*-\n" i)
                  ";;; Code:\n\n"
                  "(add-to-list 'load-path (directory-file-name (or (file-name-directory #$) (car load-path))))\n\n")
          (dotimes (j 30)
            (insert (format "(autoload 'real%d-command-%d \"real%d\" \"\\\nRun the %dth command of the package real%d.\nWith a prefix argument ARG, do it ARG times; see the package's\nmanual for what each of them does, and `real%d-mode' for the mode.\n\n(fn &optional ARG)\" t nil)\n"
                            i j i j i i)))
          (insert (format "(register-definition-prefixes \"real%d\" '(\"real%d-\"))\n" i i)
                  (format "(add-to-list 'auto-mode-alist '(\"\\\\.real%d\\\\'\" . real%d-mode))\n" i i)
                  (format "\n(provide 'real%d-autoloads)\n;;; real%d-autoloads.el ends here\n" i i)))))
    root))

(defun vok-bench--set-up-rows (prefix)
  "Print what setting up the packages costs, through the site-start of PREFIX.
In fresh editors that started through it: the setting up, made again,
against a plain compiled loop that loads the same autoloads files by
their whole names, the two in alternated order; and, on a profile of
package directories that hold no autoloads file, the setting up
against the unit's own load."
  (let* ((site (concat "EMACSLOADPATH=" (vok-bench-installed-site prefix) ":"))
         (home (concat "HOME=" (vok-bench--temporary "vok-bench-home")))
         (form
          '(let* ((files (delq nil (mapcar (lambda (e) (nth 1 e))
                                           (plist-get profile-startup-record :set-up))))
                  (plain (byte-compile (lambda (files) (dolist (file files) (load file nil t t)))))
                  (time (lambda (f)
                          (garbage-collect)
                          (let ((gc-cons-threshold most-positive-fixnum)
                                (start (float-time)))
                            (funcall f)
                            (- (float-time) start))))
                  (set-up (lambda ()
                            (funcall time (lambda ()
                                            (plist-put profile-startup-record :done nil)
                                            (profile-startup-record-set-up-packages)))))
                  (loop (lambda () (funcall time (lambda () (funcall plain files))))))
             ;; Once each to warm the files, then the pair in both orders.
             (funcall set-up) (funcall loop)
             (let* ((a (funcall set-up)) (b (funcall loop)) (d (funcall loop)) (c (funcall set-up)))
               (list (+ a c) (+ b d) (length files)
                     (* 2 (plist-get profile-startup-record :seconds)))))))
    (vok-bench--heading
     (concat "Setting up the packages of a profile, in an editor started through the unit's\n"
             "site-start: a compiled loop that loads the same autoloads files by their whole\n"
             "names in the floor column; on the last row, the unit's own load"))
    (pcase-dolist (`(,what ,profiles ,n ,runs)
                   `(("100 small packages set up" ,(vok-bench-packages 100) 100 40)
                     ("200 packages with autoloads of real size set up" ,(vok-bench-real-packages 200) 200 30)
                     ("1,000 small packages set up" ,(vok-bench-packages 1000) 1000 15)
                     ("5,000 package directories with no autoloads file: the set-up, against the unit's load"
                      ,(vok-bench-roots 1 5000) 0 12)))
      (let ((env (list site home (concat "VOK_PROFILES=" profiles)))
            set-up floor)
        (dotimes (_ (vok-bench-runs runs))
          (pcase-let ((`(,u ,l ,count ,unit) (vok-bench-emacs nil form env)))
            (unless (= count n) (error "%d packages set up of %d" count n))
            (push u set-up)
            (push (if (= n 0) unit l) floor)))
        (vok-bench--row what set-up floor)))
    (vok-bench--set-up-quickstart-rows site home)))

(defun vok-bench--set-up-quickstart-rows (site home)
  "Print the set-up of a start from the compiled file of the autoloads.
In fresh editors started through SITE with HOME, alternated: the
set-up as the start makes it from the compiled file, up to date or
stale (one of its files touched since it was written), against the same
start's set-up file by file (no compiled file), which costs what the
loop by whole names does (the rows above)."
  (let* ((profiles (concat "VOK_PROFILES=" (vok-bench-real-packages 200)))
         (cache (vok-bench--temporary "vok-bench-cache"))
         (none (vok-bench--temporary "vok-bench-no-cache"))
         (form '(list (plist-get profile-startup-record :set-up-seconds)
                      (car (plist-get profile-startup-record :quickstart))))
         (start (lambda (dir)
                  (vok-bench-emacs nil form (list site home profiles (concat "XDG_CACHE_HOME=" dir)))))
         (write (lambda ()
                  (vok-bench-emacs nil '(profile-startup-write-quickstart)
                                   (list site home profiles (concat "XDG_CACHE_HOME=" cache)))))
         (first (car (split-string (substring profiles (length "VOK_PROFILES=")))))
         cached stale plain plain-2)
    (funcall write)
    (dotimes (_ (vok-bench-runs 30))
      (pcase-let ((`(,u ,used) (funcall start cache))
                  (`(,p ,_) (funcall start none)))
        (unless (eq used 'used) (error "The compiled file was not used: %s" used))
        (push u cached) (push p plain)))
    ;; Stale: one of its files touched since it was written.
    (set-file-times (car (file-expand-wildcards
                          (concat first "/share/emacs/site-lisp/real0/real0-autoloads.el"))))
    (dotimes (_ (vok-bench-runs 30))
      (pcase-let ((`(,u ,used) (funcall start cache))
                  (`(,p ,_) (funcall start none)))
        (unless (eq used 'not-used) (error "The stale compiled file was used"))
        (push u stale) (push p plain-2)))
    (vok-bench--row "200 packages of real size at start, from their compiled file (floor: file by file)"
                    cached plain)
    (vok-bench--row "200 packages of real size at start, their compiled file stale (the same)"
                    stale plain-2)))

(defun vok-bench-command (program args environment)
  "Seconds that PROGRAM with ARGS takes, ENVIRONMENT (NAME=VALUE) added."
  (let ((process-environment (append environment process-environment))
        (start (current-time)))
    (unless (eq 0 (apply #'call-process program nil nil nil args))
      (error "%s failed" program))
    (float-time (time-subtract nil start))))

(defun vok-bench--report-rows (prefix)
  "Print what the report of PREFIX costs on big profiles.
Against the start it describes: the whole `emacs --batch' that the
report starts too, with the installed unit."
  (let ((script (concat prefix "bin/profile-startup-report"))
        (site (vok-bench-installed-site prefix))
        (home (vok-bench--temporary "vok-bench-home"))
        (runs (vok-bench-runs 10))
        shadowed)
    (vok-bench--heading
     "The report on big profiles, median of alternated runs: the start it describes in the floor column")
    (pcase-dolist (`(,what ,profiles)
                   `(("300 roots, each with a package" ,(vok-bench-roots 300 1))
                     ("3,000 roots, each with a package" ,(vok-bench-roots 3000 1))
                     ("3,000 roots whose library directories are empty"
                      ,(let ((profiles (vok-bench-roots 3000 nil)))
                         (dolist (root (split-string profiles))
                           (make-directory (concat root "/share/emacs/site-lisp") t))
                         profiles))
                     ("one profile with 5,000 packages" ,(vok-bench-roots 1 5000))
                     ("2,500 shadowed libraries" ,(vok-bench-shadowing-roots 2500))
                     ("10,000 shadowed libraries" ,(vok-bench-shadowing-roots 10000))))
      (let ((environment (list (concat "VOK_PROFILES=" profiles) (concat "HOME=" home)
                               (concat "EMACSLOADPATH=" site ":")
                               (concat "EMACS=" vok-bench-emacs-program)))
            starts reports jsons floors)
        (dotimes (_ runs)
          (push (vok-bench-command vok-bench-emacs-program '("--batch") environment) starts)
          (push (vok-bench-command script nil environment) reports)
          (push (vok-bench-command script '("--json") environment) jsons)
          ;; What any report costs beyond the start: the packages whose
          ;; view of the unit it shows, loaded as the report loads them,
          ;; from the paths as they were before the unit.
          (push (vok-bench-command
                 vok-bench-emacs-program
                 (list "--batch" "--eval"
                       (prin1-to-string
                        '(let* ((before (plist-get profile-startup-record :before))
                                (load-path (cdr (assq 'load-path before)))
                                (native-comp-eln-load-path
                                 (cdr (assq 'native-comp-eln-load-path before))))
                           (require 'woman)
                           (require 'tramp))))
                 environment)
                floors))
        (vok-bench--row (format "%s: the report" what) reports starts 'seconds)
        (vok-bench--row (format "%s: the report, --json" what) jsons starts 'seconds)
        (vok-bench--row (format "%s: the start with woman and tramp loaded, the report's floor" what)
                        floors starts 'seconds)
        (when (string-suffix-p "shadowed libraries" what)
          (push (vok-bench-median reports) shadowed))))
    (vok-bench--print (format "  %-72s %12s %12s %8s\n"
                              "growth, 10,000 shadowed libraries against 2,500" "" ""
                              (format "%.1fx" (/ (car shadowed) (cadr shadowed)))))))

(defun vok-bench-stage-times (runs)
  "Each stage's median seconds, the timed build loaded again and again.
RUNS is the number of loads.  Return a list of (NUMBER NAME SECONDS)."
  (let ((module (vok-bench--module "bench/profile-startup-stage-times.so"))
        (state (list load-path native-comp-eln-load-path after-load-alist
                     normal-top-level-add-subdirs-inode-list))
        (gc-cons-threshold most-positive-fixnum)
        samples)
    (load module nil t t)
    (dotimes (_ runs)
      (vok-bench--reset state nil)
      (load module nil t t)
      (push vok-bench-stage-times samples))
    (vok-bench--reset state nil)
    (garbage-collect)
    (cl-loop for (number name . _) in (car samples)
             for i from 0
             collect (list number name
                           (/ (vok-bench-median (mapcar (lambda (s) (cddr (nth i s))) samples))
                              1e9)))))

(defun vok-bench--stage-rows ()
  "Print where a warm load's time goes, stage by stage."
  (vok-bench--heading "Where a warm load's time goes (3 roots, each with a package), median per stage")
  (setenv "VOK_PROFILES" (vok-bench-roots 3 1))
  (pcase-dolist (`(,number ,name ,seconds) (vok-bench-stage-times (vok-bench-runs 2000)))
    (vok-bench--row (format "%d %s" number name) seconds nil))
  (setenv "VOK_PROFILES"))

(defun vok-bench--callgrind-by-object (file object)
  "Sum the self cost in callgrind's FILE: (TOTAL . COST IN OBJECT)."
  (let ((names (make-hash-table :test #'equal)) (total 0) (mine 0) (ob nil) (skip nil))
    (with-temp-buffer
      (insert-file-contents file)
      (goto-char (point-min))
      (while (not (eobp))
        (let ((line (buffer-substring (point) (line-end-position))))
          (cond
           ;; An object's name comes with its first mention, which may be
           ;; that of a callee (cob=); later mentions give the number alone.
           ((string-match "\\`\\(c?\\)ob=(\\([0-9]+\\))\\(?: \\(.*\\)\\)?" line)
            (let ((id (match-string 2 line)) (name (match-string 3 line)))
              (when name (puthash id name names))
              (when (equal (match-string 1 line) "")
                (setq ob (gethash id names)))))
           ((string-prefix-p "calls=" line) (setq skip t))
           ((string-match "\\`[-+*0-9]" line)
            (if skip
                (setq skip nil)
              (let* ((fields (split-string line))
                     (cost (string-to-number (car (last fields)))))
                (when (cdr fields)
                  (cl-incf total cost)
                  (when (and ob (string-suffix-p object ob)) (cl-incf mine cost))))))))
        (forward-line 1)))
    (cons total mine)))

(defun vok-bench--share-row (unit)
  "Print the share of UNIT's own code in the instructions of its init."
  (when (executable-find "valgrind")
    (vok-bench--heading
     "Instructions inside the module's init (3 roots, each with a package, 100 loads), by object file")
    (let ((out (make-temp-file "vok-callgrind"))
          (process-environment (cons (concat "VOK_PROFILES=" (vok-bench-roots 3 1))
                                     process-environment)))
      (unwind-protect
          (progn
            (call-process "valgrind" nil nil nil "--tool=callgrind" (concat "--callgrind-out-file=" out)
                          "--toggle-collect=emacs_module_init" vok-bench-emacs-program "-Q" "--batch"
                          "--eval" (prin1-to-string
                                    `(let ((lp load-path) (eln native-comp-eln-load-path)
                                           (al after-load-alist)
                                           (inodes normal-top-level-add-subdirs-inode-list))
                                       (dotimes (_ 100)
                                         (load ,unit nil t t)
                                         (setq load-path lp native-comp-eln-load-path eln
                                               after-load-alist al
                                               normal-top-level-add-subdirs-inode-list inodes)))))
            (pcase-let ((`(,total . ,mine) (vok-bench--callgrind-by-object
                                            out (file-name-nondirectory unit))))
              ;; The ratio column holds the share, in per cent.
              (vok-bench--print (format "  %-72s %12d %12d %7.1f%%\n"
                                        "in the module's own code, of all in its init"
                                        mine total (/ (* 100.0 mine) total)))))
        (delete-file out)))))

(defun vok-bench--flavour ()
  "The editor that the table is of: its version and Debian package."
  (format "Emacs %s, %s" emacs-version
          (let ((program (file-truename vok-bench-emacs-program)))
            (if (string-match "emacs-\\([a-z]+\\)\\'" program)
                (concat "emacs-" (match-string 1 program))
              (file-name-nondirectory program)))))

(defun vok-bench--part (name make)
  "Call MAKE, which prints the part NAME of the table, unless it is left out."
  (when (or (null vok-bench-only) (member name vok-bench-only))
    (funcall make)))

(defun vok-bench-main ()
  "Command-line entry: print the table for the build named on the command line."
  (when (equal (car command-line-args-left) "--") (pop command-line-args-left))
  (setq vok-bench-build (expand-file-name (or (pop command-line-args-left) "build")))
  (setq vok-bench-quick (member "--quick" command-line-args-left))
  (setq vok-bench-only (let ((only (member "--only" command-line-args-left)))
                         (and only (split-string (cadr only) ","))))
  (setq command-line-args-left nil)
  (when (boundp 'native-comp-deferred-compilation)
    (setq native-comp-deferred-compilation nil))
  (unwind-protect
      (let* ((unit (vok-bench--module "profile-startup.so"))
             (empty (vok-bench--module "bench/profile-startup-empty.so"))
             (prefix (vok-bench-installed))
             (handoffs (vok-bench-handoffs)))
        ;; The unit in Lisp takes the facts and the rule from the facts
        ;; library; the record keeps the time of each load.
        (load (vok-bench--module "profile-startup-facts.elc") nil t t)
        (load (vok-bench--module "profile-startup-record.elc") nil t t)
        (pcase-let ((`(,elc ,eln) (vok-bench-unit-in-lisp)))
          (vok-bench--print (format "profile-startup benchmarks (%s; %s; %d cores)\n\n"
                                    (vok-bench--flavour) (if vok-bench-quick "quick" "full")
                                    (num-processors)))
          (vok-bench--print (format "  %-72s %12s %12s %8s %13s\n" "" "unit" "floor" "ratio"
                                    "middle half"))
          (vok-bench--part "first-load" (lambda () (vok-bench--first-load-rows prefix elc eln handoffs)))
          (vok-bench--part "floor" (lambda () (vok-bench--floor-rows prefix handoffs)))
          (vok-bench--part "warm-host" (lambda () (vok-bench--warm-host-rows prefix elc handoffs)))
          (vok-bench--part "big-profile" (lambda () (vok-bench--big-profile-rows prefix)))
          (vok-bench--part "instruction" (lambda () (vok-bench--instruction-rows prefix elc handoffs)))
          (vok-bench--part "rule" (lambda () (vok-bench--rule-rows unit prefix handoffs)))
          (vok-bench--part "warm" (lambda () (vok-bench--warm-rows unit empty)))
          (vok-bench--part "lisp-warm" (lambda () (vok-bench--lisp-warm-rows unit elc eln handoffs)))
          (vok-bench--part "start" (lambda () (vok-bench--start-rows prefix)))
          (vok-bench--part "set-up" (lambda () (vok-bench--set-up-rows prefix)))
          (vok-bench--part "report" (lambda () (vok-bench--report-rows prefix)))
          (vok-bench--part "stage" (lambda () (vok-bench--stage-rows)))
          (vok-bench--part "share" (lambda () (vok-bench--share-row unit)))
          (let ((file (expand-file-name (format "bench-%s.txt" emacs-version) vok-bench-build)))
            (with-temp-file file (apply #'insert (reverse vok-bench--output)))
            (princ (format "\nThe table is in %s.\n" file)))))
    (dolist (tree vok-bench--trees) (delete-directory tree t))))

(provide 'vok-bench)
;;; bench.el ends here
