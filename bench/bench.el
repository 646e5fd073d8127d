;;; bench.el --- What loading profile-startup costs  -*- lexical-binding: t -*-

;; Copyright (C) 2026 The profile-startup developers
;;
;; This file is part of profile-startup, free software under the GNU
;; General Public License, version 3 or later; see COPYING.

;;; Commentary:

;; Usage:
;;   Emacs -Q --batch -l bench/bench.el -f vok-bench-main -- BUILD-DIR [--quick]
;;
;; Prints a table: each figure a median over many runs, each with a ratio
;; against a floor measured in the same run, in alternation with the unit.
;; The floor is the same operation on an empty module built the same way
;; as the unit, or on the same stages written in Lisp (test/unit-in-lisp.el),
;; byte-compiled and native-compiled, which is what a user could load
;; instead.

;;; Code:

(require 'cl-lib)
(require 'subr-x)
(require 'bytecomp)

(defvar vok-bench-build nil "The build directory.")
(defvar vok-bench-quick nil "Non-nil for fewer runs, for a quick look.")
(defvar vok-bench--trees nil "Temporary directories to delete at the end.")
(defvar vok-bench-stage-times)          ; set by the timed build's load

(defconst vok-bench-directory
  (file-name-directory (or load-file-name buffer-file-name))
  "Where this file and the Lisp form lie.")

(defconst vok-bench-emacs-program (expand-file-name invocation-name invocation-directory)
  "This editor's program, for the fresh editors.
Kept here, since the unit changes the invocation name and directory when
a launcher's hand-off is set.")

(defun vok-bench--module (name)
  "The module NAME in the build directory."
  (let ((f (expand-file-name name vok-bench-build)))
    (unless (file-exists-p f) (error "No %s: run make bench" f))
    f))

(defun vok-bench-median (xs)
  "The median of the numbers XS."
  (let* ((s (sort (copy-sequence xs) #'<)) (n (length s)))
    (if (cl-oddp n) (nth (/ n 2) s) (/ (+ (nth (1- (/ n 2)) s) (nth (/ n 2) s)) 2.0))))

(defun vok-bench-runs (n)
  "Return N, or a tenth of it (at least 5) for a quick look."
  (if vok-bench-quick (max 5 (/ n 10)) n))

(defun vok-bench-tree (roots with-libraries)
  "A temporary tree of ROOTS profile roots; return VOK_PROFILES for it.
WITH-LIBRARIES gives every root a library directory with three
subdirectories."
  (let ((top (make-temp-file "vok-bench" t)))
    (push top vok-bench--trees)
    (mapconcat (lambda (i)
                 (let ((root (format "%s/p%d" top i)))
                   (when with-libraries
                     (dolist (sub '("alpha" "beta" "gamma"))
                       (make-directory (format "%s/share/emacs/site-lisp/%s" root sub) t)))
                   root))
               (number-sequence 1 roots) " ")))

(defun vok-bench-handoffs ()
  "A launcher's hand-off environment, as NAME=VALUE strings.
Its directories exist, so that the editors it starts find them."
  (let ((top (make-temp-file "vok-bench-launcher" t)))
    (push top vok-bench--trees)
    (dolist (dir '("site-lisp" "native-lisp" "bin")) (make-directory (expand-file-name dir top)))
    (list (format "quillBundle_siteLisp=%s/site-lisp" top)
          (format "EMACSLOADPATH=%s/site-lisp:" top)
          (format "quillBundle_siteLispNative=%s/native-lisp" top)
          (format "EMACSNATIVELOADPATH=%s/native-lisp:" top)
          (format "quillBundle_invocationDirectory=%s/bin" top)
          "quillBundle_invocationName=emacs-profiled")))

(defun vok-bench-lisp-forms ()
  "The Lisp form, byte-compiled and, where the host can, native-compiled.
Return (ELC ELN), ELN nil without native compilation."
  (let* ((top (make-temp-file "vok-bench-lisp" t))
         (source (expand-file-name "unit-in-lisp.el" top))
         (eln (expand-file-name "unit-in-lisp.eln" top))
         (inhibit-message t)
         (byte-compile-verbose nil))
    (push top vok-bench--trees)
    (copy-file (expand-file-name "../test/unit-in-lisp.el" vok-bench-directory) source)
    (unless (byte-compile-file source) (error "Could not byte-compile %s" source))
    (list (concat source "c")
          (and (fboundp 'native-comp-available-p) (native-comp-available-p)
               (native-compile source eln)))))

;;; Warm loads, in this process

(defun vok-bench--reset (load-path0 eln0 after0 handoffs)
  "Undo what a load did to this editor, untimed, and set HANDOFFS again.
LOAD-PATH0, ELN0 and AFTER0 are the lists as they were."
  (setq load-path load-path0
        native-comp-eln-load-path eln0
        after-load-alist after0
        invocation-name (file-name-nondirectory vok-bench-emacs-program)
        invocation-directory (file-name-directory vok-bench-emacs-program))
  (put 'vok--profile-paths 'function-history nil)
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
  (let ((load-path0 load-path)
        (eln0 (and (boundp 'native-comp-eln-load-path) native-comp-eln-load-path))
        (after0 after-load-alist)
        (gc-cons-threshold most-positive-fixnum)
        (round 0)
        (times (make-vector (length files) nil)))
    (dolist (file files)
      (vok-bench--reset load-path0 eln0 after0 handoffs)
      (load file nil t t))
    (dotimes (_ runs)
      (cl-loop for file in files
               for i from 0
               do (vok-bench--reset load-path0 eln0 after0 handoffs)
               (let ((start (current-time)))
                 (load file nil t t)
                 (push (float-time (time-subtract nil start)) (aref times i))))
      (when (zerop (% (cl-incf round) (or rounds-per-gc 100)))
        (garbage-collect)))
    (vok-bench--reset load-path0 eln0 after0 nil)
    (dolist (h handoffs) (setenv (substring h 0 (string-search "=" h))))
    (garbage-collect)
    (mapcar #'reverse times)))

(defun vok-bench-stage-times (runs)
  "Return each stage's median seconds, the timed build loaded again and again.
RUNS is the number of loads.
Return a list of (NUMBER NAME SECONDS), in the order the stages ran."
  (let ((module (vok-bench--module "bench/profile-startup-stage-times.so"))
        (load-path0 load-path) (eln0 native-comp-eln-load-path) (after0 after-load-alist)
        (gc-cons-threshold most-positive-fixnum)
        samples)
    (load module nil t t)
    (dotimes (_ runs)
      (vok-bench--reset load-path0 eln0 after0 nil)
      (load module nil t t)
      (push vok-bench-stage-times samples))
    (vok-bench--reset load-path0 eln0 after0 nil)
    (garbage-collect)
    (cl-loop for (number name . _) in (car samples)
             for i from 0
             collect (list number name
                           (/ (vok-bench-median (mapcar (lambda (s) (cddr (nth i s))) samples))
                              1e9)))))

;;; Fresh editors

(defun vok-bench-emacs (form &optional environment)
  "Evaluate FORM in a fresh `emacs -Q --batch' and return its value.
ENVIRONMENT, NAME=VALUE strings, goes on top of this editor's."
  (let ((process-environment (append environment process-environment)))
    (with-temp-buffer
      (unless (eq 0 (call-process vok-bench-emacs-program nil '(t nil) nil "-Q" "--batch"
                                  "--eval" (prin1-to-string `(prin1 ,form))))
        (error "A child editor failed: %s" (buffer-string)))
      (goto-char (point-min))
      (read (current-buffer)))))

(defun vok-bench-cold (files runs &optional environment)
  "Seconds of the first load of each of FILES in a fresh editor.
Return one list of RUNS samples per file, taken in rounds that start an
editor for each file, each round in the next order of the files, so
that none always comes first.  ENVIRONMENT is as for `vok-bench-emacs'."
  (let* ((n (length files))
         (times (make-vector n nil)))
    (dotimes (round runs)
      (dotimes (k n)
        (let ((i (% (+ round k) n)))
          (push (vok-bench-emacs `(let ((start (current-time)))
                                    (load ,(nth i files) nil t t)
                                    (float-time (time-subtract nil start)))
                                 environment)
                (aref times i)))))
    (mapcar #'reverse times)))

(defun vok-bench--callgrind (form args &optional environment)
  "Count the instructions of a fresh editor evaluating FORM.
ARGS are more arguments for valgrind; ENVIRONMENT is as for
`vok-bench-emacs'.  Return the file that callgrind wrote; the caller
deletes it."
  (let ((out (make-temp-file "vok-callgrind"))
        (process-environment (append environment process-environment)))
    (unless (eq 0 (apply #'call-process "valgrind" nil nil nil "--tool=callgrind"
                         (concat "--callgrind-out-file=" out)
                         (append args
                                 (list vok-bench-emacs-program "-Q" "--batch"
                                       "--eval" (prin1-to-string form)))))
      (error "Callgrind failed"))
    out))

(defun vok-bench-instructions (file &optional environment)
  "Return the instructions of a whole fresh editor loading FILE (nil: nothing).
ENVIRONMENT is as for `vok-bench-emacs'."
  (let ((out (vok-bench--callgrind (and file `(load ,file nil t t)) nil environment)))
    (unwind-protect
        (with-temp-buffer
          (insert-file-contents out)
          (re-search-forward "^\\(summary\\|totals\\): \\([0-9]+\\)")
          (string-to-number (match-string 2)))
      (delete-file out))))

(defun vok-bench-rss (file)
  "Resident KiB of a fresh editor after loading FILE (nil: nothing)."
  (vok-bench-emacs
   `(progn
      ,(and file `(load ,file nil t t))
      (garbage-collect)
      (with-temp-buffer
        (insert-file-contents "/proc/self/status")
        (re-search-forward "^VmRSS:[ \t]*\\([0-9]+\\)")
        (string-to-number (match-string 1))))))

(defun vok-bench-start (modules runs)
  "Return the seconds of each whole `emacs -Q --batch', bare and with MODULES.
The starts alternate; return one list of RUNS samples each."
  (let ((times (make-vector (1+ (length modules)) nil)))
    (dotimes (_ runs)
      (cl-loop for module in (cons nil modules)
               for i from 0
               do (let ((start (current-time)))
                    (apply #'call-process vok-bench-emacs-program nil nil nil "-Q" "--batch"
                           (and module (list "-l" module)))
                    (push (float-time (time-subtract nil start)) (aref times i)))))
    (mapcar #'reverse times)))

;;; Instructions, by object file

(defun vok-bench-callgrind (module loads)
  "Return the instructions inside MODULE's init, in one editor.
LOADS is the number of loads.
Return (TOTAL . IN-MODULE), counted by the object file that ran them."
  (let ((out (vok-bench--callgrind
              `(let ((lp load-path) (eln native-comp-eln-load-path) (al after-load-alist))
                 (dotimes (_ ,loads)
                   (load ,module nil t t)
                   (setq load-path lp native-comp-eln-load-path eln after-load-alist al)))
              '("--toggle-collect=emacs_module_init"))))
    (unwind-protect (vok-bench--callgrind-by-object out (file-name-nondirectory module))
      (delete-file out))))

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

;;; The table

(defun vok-bench--fmt (v unit)
  "V in UNIT: microseconds (nil), seconds (`seconds'), KiB (`kib') or a count (`count')."
  (pcase unit
    ('kib (format "%d KiB" v))
    ('seconds (format "%.2f s" v))
    ('count (format "%d" v))
    (_ (format "%.1f us" (* 1e6 v)))))

(defun vok-bench--row (what value floor &optional unit)
  "Print a row of the table: WHAT, VALUE, FLOOR and their ratio.
VALUE and FLOOR are numbers, or lists of samples taken in rounds; for
lists the figures are medians and the ratio is the median of the rounds'
ratios, which the machine's drift cancels out of.  UNIT is as for
`vok-bench--fmt'.  Return the value's figure."
  (let ((ratio (cond ((null floor) nil)
                     ((consp value) (vok-bench-median (cl-mapcar #'/ value floor)))
                     (t (/ (float value) floor))))
        (value (if (consp value) (vok-bench-median value) value))
        (floor (if (consp floor) (vok-bench-median floor) floor)))
    (princ (format "  %-56s %12s %12s %8s\n" what
                   (vok-bench--fmt value unit) (if floor (vok-bench--fmt floor unit) "")
                   (if ratio (format "%.2fx" ratio) "")))
    value))

(defun vok-bench--heading (text)
  "Print TEXT as the heading of a part of the table."
  (princ (format "\n%s\n" text)))

(defun vok-bench--warm-rows (unit empty three)
  "Print the warm-load rows of UNIT against EMPTY.
THREE is VOK_PROFILES for 3 roots."
  (vok-bench--heading "Warm load (the module already opened), median of many loads")
  (let (results)
    (dolist (libraries '(nil t))
      (dolist (roots '(0 3 30 300 3000))
        (unless (and libraries (= roots 0))
          (setenv "VOK_PROFILES" (if (and (not libraries) (= roots 3)) three
                                   (vok-bench-tree roots libraries)))
          (pcase-let* ((runs (vok-bench-runs (max 20 (/ 6000 (max roots 3)))))
                       (`(,time ,floor) (vok-bench-warm (list unit empty) runs
                                                        (max 1 (/ 300 (max roots 1))))))
            (push (list roots libraries
                        (vok-bench--row (format "%d roots%s" roots
                                                (if libraries ", each with 3 library dirs" ""))
                                        time floor))
                  results)))))
    (dolist (libraries '(nil t))
      (cl-flet ((at (roots) (nth 2 (cl-find-if (lambda (r) (and (= (car r) roots)
                                                                (eq (nth 1 r) libraries)))
                                               results))))
        (princ (format "  %-56s %12s %12s %8s\n"
                       (format "growth, 3,000 roots against 300%s"
                               (if libraries ", with libraries" ""))
                       "" "" (format "%.1fx" (/ (at 3000) (at 300)))))))))

(defun vok-bench--lisp-rows (unit)
  "Print the rows of UNIT against the same stages in Lisp.
First and warm loads, with 3 roots and a launcher's hand-offs."
  (pcase-let ((`(,elc ,eln) (vok-bench-lisp-forms))
              (handoffs (vok-bench-handoffs)))
    (vok-bench--heading
     "Against the same stages in Lisp (3 roots, hand-offs set): the Lisp form in the floor column")
    (pcase-let ((`(,u ,b ,n) (vok-bench-cold (delq nil (list unit elc eln)) (vok-bench-runs 200)
                                             handoffs)))
      (vok-bench--row "first load in a fresh editor, byte-compiled" u b)
      (when n (vok-bench--row "first load in a fresh editor, native-compiled" u n)))
    (when (executable-find "valgrind")
      (let ((bare (vok-bench-instructions nil handoffs)))
        (vok-bench--row "first load, instructions beyond the bare start, byte-compiled"
                        (- (vok-bench-instructions unit handoffs) bare)
                        (- (vok-bench-instructions elc handoffs) bare) 'count)))
    (pcase-let ((`(,u ,b ,n) (vok-bench-warm (delq nil (list unit elc eln)) (vok-bench-runs 2000)
                                             100 handoffs)))
      (vok-bench--row "warm load, byte-compiled" u b)
      (when n (vok-bench--row "warm load, native-compiled" u n)))))

(defun vok-bench--root-test-rows (unit three)
  "Print what UNIT's test of the roots costs, against a build without it.
THREE is VOK_PROFILES for 3 roots."
  (let ((trusting (vok-bench--module "bench/profile-startup-no-root-test.so")))
    (vok-bench--heading
     "What the test of the roots costs: the unit without it in the floor column")
    (dolist (roots '(3 3000))
      (setenv "VOK_PROFILES" (if (= roots 3) three (vok-bench-tree roots nil)))
      (pcase-let ((`(,u ,n) (vok-bench-warm (list unit trusting)
                                            (vok-bench-runs (max 20 (/ 6000 roots)))
                                            (max 1 (/ 300 roots)))))
        (vok-bench--row (format "warm load, %d roots" roots) u n)))
    (setenv "VOK_PROFILES" three)
    (pcase-let ((`(,u ,n) (vok-bench-cold (list unit trusting) (vok-bench-runs 60))))
      (vok-bench--row "first load in a fresh editor, 3 roots" u n))))

(defun vok-bench-installed ()
  "Install the build into a temporary prefix; return the prefix."
  (let ((prefix (make-temp-file "vok-bench-prefix" t)))
    (push prefix vok-bench--trees)
    (unless (eq 0 (call-process "cmake" nil nil nil "--install" vok-bench-build "--prefix" prefix))
      (error "Could not install %s into %s" vok-bench-build prefix))
    (file-name-as-directory prefix)))

(defun vok-bench-big-profiles (roots packages)
  "A tree of ROOTS profile roots, each with PACKAGES package directories.
Each package directory holds one library.  Return VOK_PROFILES for it."
  (let ((top (make-temp-file "vok-bench-big" t)))
    (push top vok-bench--trees)
    (mapconcat (lambda (i)
                 (let ((root (format "%s/p%d" top i)))
                   (dotimes (j packages)
                     (let ((dir (format "%s/share/emacs/site-lisp/pkg%d-%d" root i j)))
                       (make-directory dir t)
                       (write-region "" nil (format "%s/pkg%d-%d.el" dir i j) nil 'silent)))
                   root))
               (number-sequence 1 roots) " ")))

(defun vok-bench-command (program args environment)
  "Seconds that PROGRAM with ARGS takes, ENVIRONMENT (NAME=VALUE) added."
  (let ((process-environment (append environment process-environment))
        (start (current-time)))
    (unless (eq 0 (apply #'call-process program nil nil nil args))
      (error "%s failed" program))
    (float-time (time-subtract nil start))))

(defun vok-bench--report-rows ()
  "Print what the report costs on big profiles, against the start it describes.
The start is the whole `emacs --batch' that the report starts too, with
the installed unit; beside it, the host's own shadow search over the
load path that start leaves, which the report does not run whole."
  (let* ((prefix (vok-bench-installed))
         (script (concat prefix "bin/profile-startup-report"))
         (runs (vok-bench-runs 10)))
    (vok-bench--heading
     (concat "The report on big profiles (roots with a package each, or one profile with\n"
             "5,000 packages), median of alternated runs: the start it describes in the floor column"))
    (pcase-dolist (`(,what ,roots ,packages) '(("300 roots" 300 1)
                                               ("3,000 roots" 3000 1)
                                               ("5,000 package directories" 1 5000)))
      (let ((environment (list (concat "VOK_PROFILES=" (vok-bench-big-profiles roots packages))
                               (concat "EMACSLOADPATH=" prefix "share/emacs/site-lisp:")
                               (concat "EMACS=" vok-bench-emacs-program)))
            starts reports jsons shadows)
        (dotimes (_ runs)
          (push (vok-bench-command vok-bench-emacs-program '("--batch" "--eval" "nil") environment)
                starts)
          (push (vok-bench-command script nil environment) reports)
          (push (vok-bench-command script '("--json") environment) jsons)
          (push (let ((process-environment (append environment process-environment)))
                  (with-temp-buffer
                    (call-process vok-bench-emacs-program nil '(t nil) nil "--batch" "--eval"
                                  (prin1-to-string
                                   '(let ((start (current-time)))
                                      (require 'shadow)
                                      (load-path-shadows-find load-path)
                                      (prin1 (float-time (time-subtract nil start))))))
                    (goto-char (point-min))
                    (read (current-buffer))))
                shadows))
        (vok-bench--row (format "%s: the report" what) reports starts 'seconds)
        (vok-bench--row (format "%s: the report, --json" what) jsons starts 'seconds)
        (vok-bench--row (format "%s: the host's shadow search alone" what) shadows starts
                        'seconds)))))

(defun vok-bench-main ()
  "Command-line entry: print the table for the build named on the command line."
  (when (equal (car command-line-args-left) "--") (pop command-line-args-left))
  (setq vok-bench-build (expand-file-name (or (pop command-line-args-left) "build")))
  (setq vok-bench-quick (member "--quick" command-line-args-left))
  (setq command-line-args-left nil)
  (when (boundp 'native-comp-deferred-compilation)
    (setq native-comp-deferred-compilation nil))
  (unwind-protect
      (let ((unit (vok-bench--module "profile-startup.so"))
            (empty (vok-bench--module "bench/profile-startup-empty.so"))
            (three (vok-bench-tree 3 nil)))
        (princ (format "profile-startup benchmarks (%s, %s)\n\n" emacs-version
                       (if vok-bench-quick "quick" "full")))
        (princ (format "  %-56s %12s %12s %8s\n" "" "unit" "floor" "ratio"))
        (vok-bench--warm-rows unit empty three)
        (vok-bench--root-test-rows unit three)
        (setenv "VOK_PROFILES" three)
        (vok-bench--heading "First load in a fresh editor (3 roots), median of fresh editors")
        (pcase-let ((`(,u ,e) (vok-bench-cold (list unit empty) (vok-bench-runs 60))))
          (vok-bench--row "first load" u e))
        (when (executable-find "valgrind")
          (let ((bare (vok-bench-instructions nil)))
            (vok-bench--row "first load, instructions beyond the bare start"
                            (- (vok-bench-instructions unit) bare)
                            (- (vok-bench-instructions empty) bare) 'count)))
        (vok-bench--lisp-rows unit)
        (vok-bench--heading "Whole start, emacs -Q --batch (3 roots), median of alternated runs")
        (pcase-let ((`(,bare ,floor ,with) (vok-bench-start (list empty unit)
                                                            (vok-bench-runs 100))))
          (vok-bench--row "start loading the empty module, against the bare start" floor bare)
          (vok-bench--row "start loading the unit, against the bare start" with bare))
        (vok-bench--heading "Memory after the start, resident (3 roots)")
        (vok-bench--row "start loading the unit, against the bare start"
                        (vok-bench-median (cl-loop repeat (vok-bench-runs 10)
                                                   collect (vok-bench-rss unit)))
                        (vok-bench-median (cl-loop repeat (vok-bench-runs 10)
                                                   collect (vok-bench-rss nil)))
                        'kib)
        (vok-bench--report-rows)
        (vok-bench--heading "Where a warm load's time goes (3 roots), median per stage")
        (pcase-dolist (`(,number ,name ,seconds) (vok-bench-stage-times (vok-bench-runs 2000)))
          (vok-bench--row (format "%d %s" number name) seconds nil))
        (when (executable-find "valgrind")
          (vok-bench--heading
           "Instructions inside the module's init (3 roots, 100 loads), by object file")
          (pcase-let ((`(,total . ,mine) (vok-bench-callgrind unit 100)))
            (vok-bench--row "in the module's own code, against all" mine total 'count)
            (princ (format "  %-56s %12s\n" "module's share"
                           (format "%.1f%%" (/ (* 100.0 mine) total)))))))
    (dolist (tree vok-bench--trees) (delete-directory tree t))))

(provide 'bench)
;;; bench.el ends here
