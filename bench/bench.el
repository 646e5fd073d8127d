;;; bench.el --- What loading profile-startup costs  -*- lexical-binding: t -*-

;; Usage:
;;   emacs -Q --batch -l bench/bench.el -f vok-bench-main -- BUILD-DIR [--quick]
;;
;; Prints a table: each figure a median over many runs, each with a ratio
;; against a floor measured in the same run.  The floor is the same
;; operation on an empty module built the same way as the unit.

(require 'cl-lib)
(require 'subr-x)

(defvar vok-bench-build nil "The build directory.")
(defvar vok-bench-quick nil "Fewer runs, for a quick look.")
(defvar vok-bench-file (or load-file-name buffer-file-name))

(defun vok-bench--module (name)
  (let ((f (expand-file-name name vok-bench-build)))
    (unless (file-exists-p f) (error "No %s: run make bench" f))
    f))

(defun vok-bench-unit () (vok-bench--module "profile-startup.so"))
(defun vok-bench-empty () (vok-bench--module "bench/profile-startup-empty.so"))
(defun vok-bench-timed () (vok-bench--module "bench/profile-startup-stage-times.so"))

(defun vok-bench-median (xs)
  (let* ((s (sort (copy-sequence xs) #'<)) (n (length s)))
    (if (cl-oddp n) (nth (/ n 2) s) (/ (+ (nth (1- (/ n 2)) s) (nth (/ n 2) s)) 2.0))))

(defun vok-bench-runs (n)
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

(defvar vok-bench--trees nil)

;;; Warm loads, in this process

(defun vok-bench-warm (modules runs &optional rounds-per-gc)
  "Median seconds of one `load' of each of MODULES, already opened, over
RUNS rounds, each round loading every module once, so that all see the
same machine.  The lists that the stages grow are reset between loads.
Garbage is collected between rounds, every ROUNDS-PER-GC of them, and
never inside a timed load."
  (let ((load-path0 load-path)
        (eln0 (and (boundp 'native-comp-eln-load-path) native-comp-eln-load-path))
        (after0 after-load-alist)
        (gc-cons-threshold most-positive-fixnum)
        (round 0)
        (times (make-vector (length modules) nil)))
    (dolist (module modules) (load module nil t t))
    (dotimes (_ runs)
      (cl-loop for module in modules
               for i from 0
               do (let ((start (current-time)))
                    (load module nil t t)
                    (push (float-time (time-subtract (current-time) start)) (aref times i)))
               (setq load-path load-path0
                     native-comp-eln-load-path eln0
                     after-load-alist after0))
      (when (zerop (% (cl-incf round) (or rounds-per-gc 100)))
        (garbage-collect)))
    (garbage-collect)
    (mapcar #'reverse times)))

(defun vok-bench-stage-times (runs)
  "Median nanoseconds per stage, over RUNS warm loads of the timed build."
  (let ((module (vok-bench-timed))
        (load-path0 load-path) (eln0 native-comp-eln-load-path) (after0 after-load-alist)
        (gc-cons-threshold most-positive-fixnum)
        samples)
    (defvar vok-bench-stage-times)
    (load module nil t t)
    (dotimes (_ runs)
      (load module nil t t)
      (push vok-bench-stage-times samples)
      (setq load-path load-path0 native-comp-eln-load-path eln0 after-load-alist after0))
    (garbage-collect)
    (apply #'cl-mapcar (lambda (&rest xs) (vok-bench-median xs)) samples)))

;;; Fresh editors

(defun vok-bench-emacs (&rest args)
  "Run a fresh `emacs -Q --batch' with ARGS; return its output, read."
  (with-temp-buffer
    (unless (eq 0 (apply #'call-process (expand-file-name invocation-name invocation-directory)
                         nil '(t nil) nil "-Q" "--batch" args))
      (error "A child editor failed: %s" (buffer-string)))
    (goto-char (point-min))
    (read (current-buffer))))

(defun vok-bench-cold (modules runs)
  "Median seconds of the first load of each of MODULES in a fresh editor,
the editors for the modules alternated."
  (let ((times (make-vector (length modules) nil)))
    (dotimes (_ runs)
      (cl-loop for module in modules
               for i from 0
               do (push (vok-bench-emacs
                         "--eval"
                         (format "(let ((s (current-time))) (load %S nil t t) (prin1 (float-time (time-subtract (current-time) s))))"
                                 module))
                        (aref times i))))
    (mapcar #'reverse times)))

(defun vok-bench-process-instructions (module)
  "Instructions that a whole fresh editor executes, loading MODULE (or nothing)."
  (let ((out (make-temp-file "vok-callgrind")))
    (with-temp-buffer
      (call-process "valgrind" nil t nil "--tool=callgrind" (concat "--callgrind-out-file=" out)
                    (expand-file-name invocation-name invocation-directory) "-Q" "--batch"
                    "--eval" (if module (format "(load %S nil t t)" module) "nil"))
      (delete-file out)
      (goto-char (point-min))
      (re-search-forward "Collected : \\([0-9]+\\)")
      (string-to-number (match-string 1)))))

(defun vok-bench-rss (module)
  "Resident KiB of a fresh editor after loading MODULE (nil: nothing)."
  (vok-bench-emacs
   "--eval"
   (format "(progn %s (garbage-collect) (with-temp-buffer (insert-file-contents \"/proc/self/status\") (re-search-forward \"^VmRSS:[ \\t]*\\\\([0-9]+\\\\)\") (prin1 (string-to-number (match-string 1)))))"
           (if module (format "(load %S nil t t)" module) ""))))

(defun vok-bench-start (modules runs)
  "Median seconds of a whole `emacs -Q --batch' start: bare, then loading
each of MODULES, the starts alternated."
  (let ((times (make-vector (1+ (length modules)) nil)))
    (dotimes (_ runs)
      (cl-loop for module in (cons nil modules)
               for i from 0
               do (let ((start (current-time)))
                    (apply #'call-process (expand-file-name invocation-name invocation-directory)
                           nil nil nil "-Q" "--batch" (and module (list "-l" module)))
                    (push (float-time (time-subtract (current-time) start)) (aref times i)))))
    (mapcar #'reverse times)))

;;; Instructions, by object file

(defun vok-bench-callgrind (module loads)
  "Instructions executed inside the module's init over LOADS loads,
attributed to the object file that executed them: (TOTAL . MODULE-SHARE)."
  (let* ((out (make-temp-file "vok-callgrind"))
         (status (call-process "valgrind" nil nil nil "--tool=callgrind"
                               (concat "--callgrind-out-file=" out)
                               "--toggle-collect=emacs_module_init"
                               (expand-file-name invocation-name invocation-directory)
                               "-Q" "--batch" "--eval"
                               (format "(let ((lp load-path) (eln native-comp-eln-load-path) (al after-load-alist)) (dotimes (_ %d) (load %S nil t t) (setq load-path lp native-comp-eln-load-path eln after-load-alist al)))"
                                       loads module))))
    (unless (eq status 0) (error "callgrind failed"))
    (prog1 (vok-bench--callgrind-by-object out (file-name-nondirectory module))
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

(defun vok-bench--row (what value floor &optional unit)
  "A row of the table.  VALUE and FLOOR are numbers, or lists of samples
taken in rounds; for lists the figures are medians and the ratio is the
median of the rounds' ratios, which the machine's drift cancels out of."
  (let ((ratio (cond ((null floor) nil)
                     ((consp value) (vok-bench-median (cl-mapcar #'/ value floor)))
                     (t (/ (float value) floor))))
        (value (if (consp value) (vok-bench-median value) value))
        (floor (if (consp floor) (vok-bench-median floor) floor)))
    (princ (format "  %-52s %12s %12s %8s\n" what
                   (vok-bench--fmt value unit) (if floor (vok-bench--fmt floor unit) "")
                   (if ratio (format "%.2fx" ratio) "")))
    value))

(defun vok-bench--fmt (v unit)
  (pcase unit
    ('kib (format "%d KiB" v))
    ('count (format "%d" v))
    (_ (format "%.1f us" (* 1e6 v)))))

(defun vok-bench-main ()
  (when (equal (car command-line-args-left) "--") (pop command-line-args-left))
  (setq vok-bench-build (expand-file-name (or (pop command-line-args-left) "build")))
  (setq vok-bench-quick (member "--quick" command-line-args-left))
  (setq command-line-args-left nil)
  (when (boundp 'native-comp-deferred-compilation)
    (setq native-comp-deferred-compilation nil))
  (unwind-protect
      (let* ((unit (vok-bench-unit)) (empty (vok-bench-empty))
             (three (vok-bench-tree 3 nil))
             (results nil))
        (princ (format "profile-startup benchmarks (%s, %s)\n\n" emacs-version
                       (if vok-bench-quick "quick" "full")))
        (princ (format "  %-52s %12s %12s %8s\n" "" "unit" "floor" "ratio"))
        (princ "Warm load (the module already opened), median of many loads\n")
        (progn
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
              (princ (format "  %-52s %12s %12s %8s\n"
                             (format "growth, 3,000 roots against 300%s"
                                     (if libraries ", with libraries" ""))
                             "" "" (format "%.1fx" (/ (at 3000) (at 300))))))))
        (setenv "VOK_PROFILES" three)
        (princ "\nFirst load in a fresh editor (3 roots), median of fresh editors\n")
        (pcase-let ((`(,u ,e) (vok-bench-cold (list unit empty) (vok-bench-runs 60))))
          (vok-bench--row "first load" u e))
        (when (executable-find "valgrind")
          (let ((bare (vok-bench-process-instructions nil)))
            (vok-bench--row "first load, instructions beyond the bare start"
                            (- (vok-bench-process-instructions unit) bare)
                            (- (vok-bench-process-instructions empty) bare) 'count)))
        (princ "\nWhole start, emacs -Q --batch (3 roots), median of alternated runs\n")
        (pcase-let ((`(,bare ,floor ,with) (vok-bench-start (list empty unit) (vok-bench-runs 100))))
          (vok-bench--row "start loading the empty module, against the bare start" floor bare)
          (vok-bench--row "start loading the unit, against the bare start" with bare))
        (princ "\nMemory after the start, resident (3 roots)\n")
        (vok-bench--row "start loading the unit, against the bare start"
                        (vok-bench-median (cl-loop repeat (vok-bench-runs 10) collect (vok-bench-rss unit)))
                        (vok-bench-median (cl-loop repeat (vok-bench-runs 10) collect (vok-bench-rss nil)))
                        'kib)
        (princ "\nWhere a warm load's time goes (3 roots), median per stage\n")
        (cl-loop for ns in (vok-bench-stage-times (vok-bench-runs 2000))
                 for name in '("1 profile library paths" "2 library path hand-off"
                               "3 native path hand-off" "4 invocation directory"
                               "5 invocation name" "6 profile native-code paths"
                               "7 deferred package settings" "8 host source directory")
                 do (vok-bench--row name (/ ns 1e9) nil))
        (when (executable-find "valgrind")
          (princ "\nInstructions inside the module's init (3 roots, 100 loads), by object file\n")
          (pcase-let ((`(,total . ,mine) (vok-bench-callgrind unit 100)))
            (vok-bench--row "in the module's own code, against all" mine total 'count)
            (princ (format "  %-52s %12s\n" "module's share" (format "%.1f%%" (/ (* 100.0 mine) total)))))))
    (dolist (tree vok-bench--trees) (delete-directory tree t))))

;;; bench.el ends here
