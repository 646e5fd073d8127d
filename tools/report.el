;;; report.el --- What profile-startup does to this editor  -*- lexical-binding: t -*-

;; Usage:
;;   emacs -Q --batch -l tools/report.el -f vok-report-main -- [--json] [--module FILE]
;;
;; Loads the unit into this (fresh) editor and reports, for every variable
;; and environment variable that the unit touches, its value before and
;; after the load; what `woman-manpath' and `tramp-remote-path' hold once
;; those packages load; the libraries that more than one profile provides
;; and which copy wins; and how long the load took.  Everything happens in
;; this editor's own process: the caller's environment and files are left
;; as they are.

(require 'cl-lib)
(require 'json)
(require 'shadow)
(require 'subr-x)

(defconst vok-report-directory (file-name-directory (or load-file-name buffer-file-name))
  "Where this tool lies; the default module is ../build/ from here.")

(defconst vok-report-environment
  '("VOK_PROFILES" "EMACSLOADPATH" "EMACSNATIVELOADPATH"
    "quillBundle_siteLisp" "quillBundle_siteLispNative"
    "quillBundle_invocationDirectory" "quillBundle_invocationName")
  "Environment variables that the unit reads, rewrites or clears.")

(defconst vok-report-variables
  '(load-path native-comp-eln-load-path invocation-directory invocation-name
    find-function-C-source-directory)
  "Host variables that the unit assigns while it loads.")

(defconst vok-report-packages
  '((woman . woman-manpath) (tramp . tramp-remote-path))
  "Packages whose variables the unit extends once they load.")

(defun vok-report--snapshot ()
  (list (mapcar (lambda (name) (cons name (getenv name))) vok-report-environment)
        (mapcar (lambda (var)
                  (cons var (if (boundp var)
                                (let ((v (symbol-value var)))
                                  (if (consp v) (copy-sequence v) v))
                              :void)))
                vok-report-variables)))

(defun vok-report--list-diff (before after)
  "AFTER's elements as (MARK . ELT), MARK + for added, then the removed ones as (- . ELT)."
  (let ((left (copy-sequence before)) marked)
    (dolist (elt after)
      (if (member elt left)
          (progn (setq left (cl-remove elt left :test #'equal :count 1))
                 (push (cons " " elt) marked))
        (push (cons "+" elt) marked)))
    (append (nreverse marked) (mapcar (lambda (elt) (cons "-" elt)) left))))

(defun vok-report--profile-of (file roots)
  (cl-find-if (lambda (root)
                (string-prefix-p (file-name-as-directory (expand-file-name root)) file))
              roots))

(defun vok-report--shadows (roots)
  "Libraries that more than one profile provides: (LIBRARY WINNER LOSER ...)."
  (let* ((dirs (cl-remove-if-not (lambda (d) (vok-report--profile-of d roots)) load-path))
         (found (load-path-shadows-find dirs))
         result)
    (while found
      (let ((winner (pop found)) (loser (pop found)))
        (push (list (file-name-nondirectory winner) winner loser
                    (vok-report--profile-of winner roots)
                    (vok-report--profile-of loser roots))
              result)))
    (nreverse result)))

(defun vok-report--collect (module)
  (let* ((before (vok-report--snapshot))
         (start (current-time))
         (_ (load module nil t t))
         (elapsed (float-time (time-subtract (current-time) start)))
         (after (vok-report--snapshot))
         (roots (vok--profile-paths))
         (packages
          (mapcar (lambda (cell)
                    (require (car cell))
                    (let ((standard (ignore-errors
                                      (eval (car (get (cdr cell) 'standard-value)) t))))
                      (list (cdr cell) standard (symbol-value (cdr cell)))))
                  vok-report-packages)))
    (list :module module :seconds elapsed :roots roots
          :before before :after after :packages packages
          :shadows (vok-report--shadows roots))))

;;; Text

(defun vok-report--show (value)
  (cond ((null value) "(unset)")
        ((eq value :void) "(void)")
        ((equal value "") "\"\" (set, empty)")
        ((stringp value) value)
        (t (prin1-to-string value))))

(defun vok-report--print-list (marked)
  "Print MARKED, folding runs of more than three unchanged entries."
  (let ((run nil))
    (cl-flet ((flush ()
                (if (> (length run) 3)
                    (progn (princ (format "      %s\n" (vok-report--show (car run))))
                           (princ (format "      ... %d more entries as before\n"
                                          (1- (length run)))))
                  (dolist (elt run) (princ (format "      %s\n" (vok-report--show elt)))))
                (setq run nil)))
      (dolist (m marked)
        (if (equal (car m) " ")
            (setq run (append run (list (cdr m))))
          (flush)
          (princ (format "    %s %s\n" (car m) (vok-report--show (cdr m))))))
      (flush))))

(defun vok-report--print-text (r)
  (princ (format "profile-startup: what the unit did to this editor\n"))
  (princ (format "  module:     %s\n" (plist-get r :module)))
  (princ (format "  load took:  %.3f ms (the first load in this editor)\n"
                 (* 1000 (plist-get r :seconds))))
  (princ (format "  profiles:   %s (most specific first)\n\n"
                 (if (plist-get r :roots) (string-join (plist-get r :roots) ", ") "none")))
  (princ "Environment (as programs started afterwards see it)\n")
  (cl-loop for (name . old) in (car (plist-get r :before))
           for new = (cdr (assoc name (car (plist-get r :after))))
           do (princ (format "  %s\n" name))
           (if (equal old new)
               (princ (format "      %s   (unchanged)\n" (vok-report--show old)))
             (princ (format "    before: %s\n    after:  %s\n"
                            (vok-report--show old) (vok-report--show new)))))
  (princ "\nVariables (+ added, - removed)\n")
  (cl-loop for (var . old) in (cadr (plist-get r :before))
           for new = (cdr (assq var (cadr (plist-get r :after))))
           do (princ (format "  %s\n" var))
           (cond ((and (listp old) (listp new) (or (consp old) (consp new)))
                  (if (equal old new)
                      (princ (format "      (%d entries, unchanged)\n" (length new)))
                    (vok-report--print-list (vok-report--list-diff old new))))
                 ((equal old new)
                  (princ (format "      %s   (unchanged)\n" (vok-report--show old))))
                 (t (princ (format "    before: %s\n    after:  %s\n"
                                   (vok-report--show old) (vok-report--show new))))))
  (princ "\nOnce the packages load (+ added by the unit)\n")
  (dolist (p (plist-get r :packages))
    (princ (format "  %s\n" (car p)))
    (vok-report--print-list (vok-report--list-diff (nth 1 p) (nth 2 p))))
  (princ "\nLibraries that more than one profile provides\n")
  (if (null (plist-get r :shadows))
      (princ "  none\n")
    (dolist (s (plist-get r :shadows))
      (princ (format "  %s: the copy in %s wins\n      %s\n    over %s\n"
                     (nth 0 s) (nth 3 s) (nth 1 s) (nth 2 s))))))

;;; JSON

(defun vok-report--json-list (l) (vconcat (mapcar (lambda (x) (if (stringp x) x (prin1-to-string x))) l)))

(defun vok-report--json (r)
  (cl-flet ((value (v) (cond ((memq v '(nil :void)) nil) ((stringp v) v)
                             ((listp v) (vok-report--json-list v))
                             (t (prin1-to-string v)))))
    (json-encode
     `((module . ,(plist-get r :module))
       (load_seconds . ,(plist-get r :seconds))
       (profiles . ,(vok-report--json-list (plist-get r :roots)))
       (environment
        . ,(cl-loop for (name . old) in (car (plist-get r :before))
                    collect `(,name (before . ,(value old))
                                    (after . ,(value (cdr (assoc name (car (plist-get r :after)))))))))
       (variables
        . ,(cl-loop for (var . old) in (cadr (plist-get r :before))
                    for new = (cdr (assq var (cadr (plist-get r :after))))
                    collect `(,var (before . ,(value old)) (after . ,(value new)))))
       (packages
        . ,(cl-loop for (var standard now) in (plist-get r :packages)
                    collect `(,var (value . ,(value now))
                                   (added . ,(vok-report--json-list
                                              (mapcar #'cdr (cl-remove-if-not
                                                             (lambda (m) (equal (car m) "+"))
                                                             (vok-report--list-diff standard now))))))))
       (shadows
        . ,(vconcat (cl-loop for (lib winner loser wp lp) in (plist-get r :shadows)
                             collect `((library . ,lib) (winner . ,winner) (shadowed . ,loser)
                                       (winner_profile . ,wp) (shadowed_profile . ,lp)))))))))

(defun vok-report-main ()
  "Command-line entry: report on loading the unit into this editor."
  (let ((json nil)
        (module (expand-file-name "../build/profile-startup.so" vok-report-directory)))
    ;; The wrapper puts "--" first, so that the editor does not take the
    ;; tool's options for its own.
    (when (equal (car command-line-args-left) "--") (pop command-line-args-left))
    (while command-line-args-left
      (pcase (pop command-line-args-left)
        ("--json" (setq json t))
        ("--module" (setq module (expand-file-name (pop command-line-args-left))))
        (arg (error "Unknown argument %s; usage: [--json] [--module FILE]" arg))))
    (unless (file-exists-p module)
      (error "No module at %s: build it first (make build) or pass --module FILE" module))
    ;; Loading the packages must not compile anything into the user's
    ;; native-code cache.
    (when (boundp 'native-comp-deferred-compilation)
      (setq native-comp-deferred-compilation nil))
    (let ((r (vok-report--collect module)))
      (if json
          (princ (concat (vok-report--json r) "\n"))
        (vok-report--print-text r)))))

;;; report.el ends here
