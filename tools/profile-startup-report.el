;;; profile-startup-report.el --- What profile-startup did to an editor  -*- lexical-binding: t -*-

;; This file is part of profile-startup, free software under the GNU GPL,
;; version 3 or later.

;;; Commentary:

;; The report on what the profile-startup unit did to an editor: each
;; variable and environment variable that the unit touches, before and
;; after, with what the unit added marked by position; what
;; `woman-manpath' and `tramp-remote-path' hold once those packages load;
;; whether each directory that the unit names exists; which libraries get
;; native code from a profile; and which libraries of a profile hide
;; another copy, another profile's or the host's own.
;;
;; In an editor started with the unit, M-x profile-startup-report shows
;; the report of that editor in the buffer *profile-startup*, with the
;; directories as buttons.  The installed site-start keeps a record of the
;; state just before the unit ran, from which the command shows what
;; changed.
;;
;; From the shell, the script profile-startup-report describes the start
;; that the caller's own `emacs' (from PATH, or $EMACS) makes: it starts
;; that editor without the user's init file and site-start, loads the
;; site-start that the editor would find, as it would, and reports the
;; state just before and just after.  With --module FILE it loads FILE
;; into an editor started with -Q instead, for trying a build.  --json
;; prints the report as one JSON object.

;;; Code:

(require 'cl-lib)
(require 'json)
(require 'subr-x)

(declare-function vok--profile-paths "profile-startup")
(declare-function load-path-shadows-find "shadow")
(defvar comp-native-version-dir)
(defvar profile-startup-report-before)  ; the record that site-start keeps

(defconst profile-startup-report-environment
  '("VOK_PROFILES" "EMACSLOADPATH" "EMACSNATIVELOADPATH"
    "quillBundle_siteLisp" "quillBundle_siteLispNative"
    "quillBundle_invocationDirectory" "quillBundle_invocationName")
  "Environment variables that the unit reads, rewrites or clears.")

(defconst profile-startup-report-variables
  '(load-path native-comp-eln-load-path invocation-directory invocation-name
              find-function-C-source-directory)
  "Variables that the unit assigns while it loads.")

(defconst profile-startup-report-packages
  '((woman . woman-manpath) (tramp . tramp-remote-path))
  "Packages whose variables the unit extends once they load.")

;;; The state, and what changed in it

(defun profile-startup-report-state ()
  "The state that the unit may change, in the form of site-start's record."
  (list :environment (copy-sequence process-environment)
        :load-path load-path
        :native-comp-eln-load-path (if (boundp 'native-comp-eln-load-path)
                                       native-comp-eln-load-path
                                     :void)
        :invocation-directory invocation-directory
        :invocation-name invocation-name
        :find-function-C-source-directory (if (boundp 'find-function-C-source-directory)
                                              find-function-C-source-directory
                                            :void)))

(defun profile-startup-report--value (state var)
  "VAR's value in STATE.
VAR is a variable's symbol, or an environment variable's name, whose
value is nil when it is unset."
  (if (stringp var)
      ;; t marks a variable removed from the list: unset.
      (let ((value (getenv-internal var (plist-get state :environment))))
        (and (stringp value) value))
    (plist-get state (intern (concat ":" (symbol-name var))))))

(defun profile-startup-report--front (before after keep-first)
  "How many entries were put in front of BEFORE to make AFTER, or nil.
With KEEP-FIRST, in front of the rest of BEFORE, behind its first entry.
Nil when AFTER is not made so from BEFORE."
  (let ((k (- (length after) (length before))))
    (and (>= k 0)
         (if keep-first
             (and (consp before) (equal (car after) (car before))
                  (equal (nthcdr (1+ k) after) (cdr before))
                  k)
           (and (equal (nthcdr k after) before) k)))))

(defun profile-startup-report--entries (before after &optional keep-first)
  "AFTER's entries as plists (:value :added :also), and the removed ones.
An entry is added when it lies in the part that was put in front of
BEFORE (behind its first entry, with KEEP-FIRST); :also lists the other
positions, counted from 1, that hold the same entry.  Where AFTER is not
made so from BEFORE, an entry counts as added when BEFORE lacks it.
Return (ENTRIES . REMOVED)."
  (let* ((k (profile-startup-report--front before after keep-first))
         (first (if (and k keep-first) 1 0))
         (position 0)
         (left (copy-sequence before))
         entries)
    (dolist (value after)
      (let ((added (if k
                       (and (>= position first) (< position (+ first k)))
                     (not (member value left)))))
        (unless k (setq left (cl-remove value left :test #'equal :count 1)))
        (push (list :value value :added added
                    :also (cl-loop for other in after
                                   for i from 1
                                   when (and (/= i (1+ position)) (equal other value))
                                   collect i))
              entries))
      (cl-incf position))
    (cons (nreverse entries) (and (not k) left))))

(defun profile-startup-report--package (feature var)
  "What the unit added to VAR of FEATURE, against the package's own value."
  (let* ((loaded (featurep feature))
         (now (and loaded (boundp var) (symbol-value var)))
         (standard (and loaded (ignore-errors (eval (car (get var 'standard-value)) t)))))
    (list :feature feature :variable var :loaded loaded :value now
          :entries (and loaded (car (profile-startup-report--entries standard now))))))

;;; Directories, native code, shadows

(defun profile-startup-report--local-directory-p (dir)
  "Whether DIR is a local directory that exists; remote names are not tried."
  (and (stringp dir) (not (file-remote-p dir)) (file-directory-p dir)))

(defun profile-startup-report--native-code (dirs)
  "For each of DIRS, the libraries that have native code there for this host."
  (when (and (featurep 'native-compile) (boundp 'comp-native-version-dir))
    (mapcar (lambda (dir)
              (let ((versioned (expand-file-name comp-native-version-dir dir)))
                (list :directory dir :version comp-native-version-dir
                      :libraries
                      (and (profile-startup-report--local-directory-p versioned)
                           (sort (delete-dups
                                  (mapcar (lambda (f)
                                            (replace-regexp-in-string
                                             "\\(-[0-9a-f]+\\)\\{2\\}\\.eln\\'" "" f))
                                          (directory-files versioned nil "\\.eln\\'")))
                                 #'string<)))))
            dirs)))

(defun profile-startup-report--owner (file roots)
  "The profile root of ROOTS that FILE lies in, or nil."
  (cl-find-if (lambda (root)
                (string-prefix-p (file-name-as-directory
                                  (expand-file-name "share/emacs/site-lisp" root))
                                 file))
              roots))

(defun profile-startup-report--shadows (roots)
  "Libraries of the profiles in ROOTS that hide another copy, or are hidden.
The host's `load-path-shadows-find' looks at the whole `load-path'.
Return plists (:library :winner :shadowed :winner-profile :shadowed-profile)."
  (require 'shadow)
  (let ((found (load-path-shadows-find load-path)) result)
    (while found
      (let* ((winner (pop found)) (loser (pop found))
             (wp (profile-startup-report--owner winner roots))
             (lp (profile-startup-report--owner loser roots)))
        (when (or wp lp)
          (push (list :library (file-name-nondirectory winner) :winner winner :shadowed loser
                      :winner-profile wp :shadowed-profile lp)
                result))))
    (nreverse result)))

;;; The report

(defun profile-startup-report-collect (mode before after &rest start)
  "The report, as a plist: MODE, the states BEFORE (or nil) and AFTER.
START are more properties that say how the state came about."
  (let* ((roots (and (fboundp 'vok--profile-paths) (vok--profile-paths)))
         (variables
          (mapcar (lambda (var)
                    (let ((old (and before (profile-startup-report--value before var)))
                          (new (profile-startup-report--value after var)))
                      (if (and (listp new) (listp old) (or (consp old) (consp new)))
                          (pcase-let ((`(,entries . ,removed)
                                       (profile-startup-report--entries
                                        (if before old new) new
                                        (eq var 'native-comp-eln-load-path))))
                            (list :variable var :before old :after new
                                  :entries entries :removed removed))
                        (list :variable var :before old :after new))))
                  profile-startup-report-variables))
         (added (lambda (var)
                  (cl-loop for e in (plist-get (cl-find var variables
                                                        :key (lambda (v) (plist-get v :variable)))
                                               :entries)
                           when (plist-get e :added) collect (plist-get e :value))))
         (packages (mapcar (lambda (p) (profile-startup-report--package (car p) (cdr p)))
                           profile-startup-report-packages))
         (source (profile-startup-report--value after 'find-function-C-source-directory)))
    (append
     (list :mode mode
           ;; The program started, before the unit gave it the launcher's name.
           :emacs (let ((state (or before after)))
                    (expand-file-name (plist-get state :invocation-name)
                                      (plist-get state :invocation-directory)))
           :version emacs-version
           :unit (and (fboundp 'vok--profile-paths) (symbol-file 'vok--profile-paths 'defun))
           :roots roots
           :environment
           (mapcar (lambda (name)
                     (list :name name
                           :before (and before (profile-startup-report--value before name))
                           :after (profile-startup-report--value after name)))
                   profile-startup-report-environment)
           :variables variables
           :packages packages
           :directories
           (mapcar (lambda (d) (list :variable (car d) :directory (cdr d)
                                     :exists (profile-startup-report--local-directory-p (cdr d))))
                   (append
                    (mapcar (lambda (d) (cons 'load-path d)) (funcall added 'load-path))
                    (mapcar (lambda (d) (cons 'native-comp-eln-load-path d))
                            (funcall added 'native-comp-eln-load-path))
                    (cl-loop for p in packages
                             when (eq (plist-get p :variable) 'woman-manpath)
                             append (cl-loop for e in (plist-get p :entries)
                                             when (and (plist-get e :added)
                                                       (stringp (plist-get e :value)))
                                             collect (cons 'woman-manpath (plist-get e :value))))
                    (and (stringp source) (or (null before)
                                              (not (equal source (profile-startup-report--value
                                                                  before
                                                                  'find-function-C-source-directory))))
                         (list (cons 'find-function-C-source-directory source)))))
           :native-code (profile-startup-report--native-code
                         (funcall added 'native-comp-eln-load-path))
           :shadows (profile-startup-report--shadows roots))
     start)))

;;; The report as text

(defvar profile-startup-report--buttons nil
  "Non-nil while the report goes to a buffer: directories become buttons.")

(defun profile-startup-report--show (value)
  "The text for VALUE in the report."
  (cond ((eq value :void) "(void)")
        ((null value) "(unset)")
        ((equal value "") "\"\" (set, empty)")
        ((stringp value) value)
        (t (prin1-to-string value))))

(defun profile-startup-report--insert-value (value)
  "Insert VALUE; a directory that exists becomes a button in a buffer."
  (let ((text (profile-startup-report--show value)))
    (if (and profile-startup-report--buttons (stringp value)
             (profile-startup-report--local-directory-p value))
        (insert-text-button text 'action (lambda (_) (find-file value))
                            'help-echo (concat "Open " value))
      (insert text))))

(defun profile-startup-report--insert-entries (entries directories)
  "Insert ENTRIES, each stretch of more than three unchanged ones folded.
Each added entry that is in DIRECTORIES tells whether it exists."
  (let ((run nil))
    (cl-flet ((flush ()
                (if (> (length run) 3)
                    (progn (insert "      ")
                           (profile-startup-report--insert-value (car run))
                           (insert (format "\n      ... %d more entries as before\n"
                                           (1- (length run)))))
                  (dolist (v run)
                    (insert "      ")
                    (profile-startup-report--insert-value v)
                    (insert "\n")))
                (setq run nil)))
      (dolist (e entries)
        (if (not (plist-get e :added))
            (setq run (append run (list (plist-get e :value))))
          (flush)
          (let* ((value (plist-get e :value))
                 (dir (cl-find value directories
                               :key (lambda (d) (plist-get d :directory)) :test #'equal))
                 (notes (delq nil (list (and dir (if (plist-get dir :exists) "exists" "missing"))
                                        (and (plist-get e :also)
                                             (format "also at position %s"
                                                     (mapconcat #'number-to-string
                                                                (plist-get e :also) ", ")))))))
            (insert "    + ")
            (profile-startup-report--insert-value value)
            (when notes (insert (format "   (%s)" (string-join notes "; "))))
            (insert "\n"))))
      (flush))))

(defun profile-startup-report--insert-start (r)
  "Insert the head of the report R: which editor, which start, which unit."
  (insert "profile-startup: what the unit did to this editor\n")
  (insert (format "  editor:      %s (Emacs %s)\n" (plist-get r :emacs) (plist-get r :version)))
  (pcase (plist-get r :mode)
    ('editor
     (let ((site (plist-get r :site-start)))
       (insert (format "  site-start:  %s\n"
                       (cond ((null site) "none on the load path: this start loads no unit")
                             ((plist-get r :unit-site-start) (concat site " (the unit's)"))
                             (t (concat site " (not the unit's)")))))))
    ('module (insert (format "  module:      %s (loaded into an editor started with -Q)\n"
                             (plist-get r :module))))
    ('running
     (insert (format "  record:      %s\n"
                     (if (plist-get r :recorded)
                         "the state before the unit ran, kept by site-start"
                       "none: this editor did not load the unit through its site-start")))))
  (insert (format "  unit:        %s\n"
                  (cond ((plist-get r :unit)
                         (concat (plist-get r :unit)
                                 (if (plist-get r :seconds)
                                     (format ", loaded in %.3f ms%s" (* 1000 (plist-get r :seconds))
                                             (if (eq (plist-get r :mode) 'editor)
                                                 " with its site-start"
                                               ""))
                                   "")))
                        ((plist-get r :error)
                         (format "not loaded: %s" (error-message-string (plist-get r :error))))
                        (t "not loaded"))))
  (insert (format "  profiles:    %s\n\n"
                  (if (plist-get r :roots)
                      (concat (string-join (plist-get r :roots) ", ") " (most specific first)")
                    "none"))))

(defun profile-startup-report-insert (r)
  "Insert the report R as text at point."
  (let ((directories (plist-get r :directories))
        (compare (not (eq (plist-get r :recorded) 'none))))
    (profile-startup-report--insert-start r)
    (insert "Environment (as programs started afterwards see it)\n")
    (dolist (e (plist-get r :environment))
      (insert (format "  %s\n" (plist-get e :name)))
      (if (or (not compare) (equal (plist-get e :before) (plist-get e :after)))
          (insert (format "      %s%s\n" (profile-startup-report--show (plist-get e :after))
                          (if compare "   (unchanged)" "")))
        (insert (format "    before: %s\n    after:  %s\n"
                        (profile-startup-report--show (plist-get e :before))
                        (profile-startup-report--show (plist-get e :after))))))
    (insert "\nVariables (+ added by the unit, by position; - removed)\n")
    (dolist (v (plist-get r :variables))
      (insert (format "  %s\n" (plist-get v :variable)))
      (cond ((plist-member v :entries)
             (profile-startup-report--insert-entries (plist-get v :entries) directories)
             (dolist (gone (plist-get v :removed))
               (insert (format "    - %s\n" (profile-startup-report--show gone)))))
            ((or (not compare) (equal (plist-get v :before) (plist-get v :after)))
             (insert "      ")
             (profile-startup-report--insert-value (plist-get v :after))
             (insert (if compare "   (unchanged)\n" "\n")))
            (t (insert (format "    before: %s\n    after:  "
                               (profile-startup-report--show (plist-get v :before))))
               (profile-startup-report--insert-value (plist-get v :after))
               (let ((dir (cl-find (plist-get v :after) directories
                                   :key (lambda (d) (plist-get d :directory)) :test #'equal)))
                 (when dir (insert (if (plist-get dir :exists) "   (exists)" "   (missing)"))))
               (insert "\n"))))
    (insert "\nOnce the packages load (+ added by the unit)\n")
    (dolist (p (plist-get r :packages))
      (insert (format "  %s\n" (plist-get p :variable)))
      (if (plist-get p :loaded)
          (profile-startup-report--insert-entries (plist-get p :entries) directories)
        (insert (format "      (%s is not loaded yet; the unit's setting waits for it)\n"
                        (plist-get p :feature)))))
    (when (plist-get r :native-code)
      (insert (format "\nNative code from the profiles, for this host (%s)\n"
                      (plist-get (car (plist-get r :native-code)) :version)))
      (dolist (n (plist-get r :native-code))
        (insert "  ")
        (profile-startup-report--insert-value (plist-get n :directory))
        (insert (format "\n      %s\n"
                        (if (plist-get n :libraries)
                            (string-join (plist-get n :libraries) " ")
                          "none for this host's version")))))
    (insert "\nLibraries of the profiles that hide another copy, or are hidden\n")
    (if (null (plist-get r :shadows))
        (insert "  none\n")
      (dolist (s (plist-get r :shadows))
        (insert (format "  %s: the copy in %s wins\n      %s\n    over %s%s\n"
                        (plist-get s :library)
                        (or (plist-get s :winner-profile) "a directory of no profile")
                        (plist-get s :winner) (plist-get s :shadowed)
                        (if (plist-get s :shadowed-profile) ""
                          " (no profile's: the host's own or another directory's)")))))))

;;; The report as JSON

(defun profile-startup-report--json-value (value)
  "VALUE for `json-encode', keeping its Lisp type.
A list becomes an array; a dotted pair an object with car and cdr; a
symbol an object that names it; nil null; a void variable an object
saying so."
  (cond ((eq value :void) '(("void" . t)))
        ((null value) nil)
        ((eq value t) t)
        ((or (stringp value) (numberp value)) value)
        ((symbolp value) `(("symbol" . ,(symbol-name value))))
        ((and (consp value) (proper-list-p value))
         (vconcat (mapcar #'profile-startup-report--json-value value)))
        ((consp value) `(("car" . ,(profile-startup-report--json-value (car value)))
                         ("cdr" . ,(profile-startup-report--json-value (cdr value)))))
        (t `(("lisp" . ,(prin1-to-string value))))))

(defun profile-startup-report--json-bool (value)
  "VALUE as a JSON boolean for `json-encode'."
  (if value t :json-false))

(defun profile-startup-report--json-entries (entries)
  "Return ENTRIES of a list, from `profile-startup-report--entries', for JSON."
  (vconcat (cl-loop for e in entries
                    for i from 1
                    collect `(("position" . ,i)
                              ("value" . ,(profile-startup-report--json-value (plist-get e :value)))
                              ("added" . ,(profile-startup-report--json-bool (plist-get e :added)))
                              ("also_at" . ,(vconcat (plist-get e :also)))))))

(defun profile-startup-report-json (r)
  "The report R as a JSON text."
  (let ((v #'profile-startup-report--json-value))
    (json-encode
     `(("mode" . ,(symbol-name (plist-get r :mode)))
       ("emacs" . ,(plist-get r :emacs))
       ("version" . ,(plist-get r :version))
       ("site_start" . ,(plist-get r :site-start))
       ("site_start_is_the_unit" . ,(profile-startup-report--json-bool
                                      (plist-get r :unit-site-start)))
       ("unit" . ,(plist-get r :unit))
       ("error" . ,(and (plist-get r :error) (error-message-string (plist-get r :error))))
       ("load_seconds" . ,(plist-get r :seconds))
       ("profiles" . ,(vconcat (plist-get r :roots)))
       ("environment"
        . ,(mapcar (lambda (e) `(,(plist-get e :name)
                                 ("before" . ,(plist-get e :before))
                                 ("after" . ,(plist-get e :after))))
                   (plist-get r :environment)))
       ("variables"
        . ,(mapcar (lambda (x)
                     `(,(symbol-name (plist-get x :variable))
                       ("before" . ,(funcall v (plist-get x :before)))
                       ("after" . ,(funcall v (plist-get x :after)))
                       ,@(and (plist-member x :entries)
                              `(("entries" . ,(profile-startup-report--json-entries
                                               (plist-get x :entries)))
                                ("removed" . ,(funcall v (plist-get x :removed)))))))
                   (plist-get r :variables)))
       ("packages"
        . ,(mapcar (lambda (p)
                     `(,(symbol-name (plist-get p :variable))
                       ("loaded" . ,(profile-startup-report--json-bool (plist-get p :loaded)))
                       ("value" . ,(funcall v (plist-get p :value)))
                       ("entries" . ,(profile-startup-report--json-entries (plist-get p :entries)))))
                   (plist-get r :packages)))
       ("directories"
        . ,(vconcat (mapcar (lambda (d) `(("variable" . ,(symbol-name (plist-get d :variable)))
                                          ("directory" . ,(plist-get d :directory))
                                          ("exists" . ,(profile-startup-report--json-bool
                                                        (plist-get d :exists)))))
                            (plist-get r :directories))))
       ("native_code"
        . ,(vconcat (mapcar (lambda (n) `(("directory" . ,(plist-get n :directory))
                                          ("version" . ,(plist-get n :version))
                                          ("libraries" . ,(vconcat (plist-get n :libraries)))))
                            (plist-get r :native-code))))
       ("shadows"
        . ,(vconcat (mapcar (lambda (s) `(("library" . ,(plist-get s :library))
                                          ("winner" . ,(plist-get s :winner))
                                          ("shadowed" . ,(plist-get s :shadowed))
                                          ("winner_profile" . ,(plist-get s :winner-profile))
                                          ("shadowed_profile" . ,(plist-get s :shadowed-profile))))
                            (plist-get r :shadows))))))))

;;; From the shell

(defun profile-startup-report--timed-load (file)
  "Load FILE as the host would load site-start; return (SECONDS . ERROR)."
  (let ((start (current-time)))
    (condition-case err
        (progn (load file t t) (cons (float-time (time-subtract nil start)) nil))
      (error (cons nil err)))))

(defun profile-startup-report--editor-start ()
  "Make this editor's start as its host would, from the site-start on.
This editor runs with neither the user's init file nor the site-start.
The host loads the library `site-start' from its load path while it
starts (Debian's loads its `debian-startup' first, which this does too),
and this reports the state just before and just after that load.
Return (BEFORE AFTER . PROPERTIES)."
  (when (locate-library "debian-startup")
    (load "debian-startup" t t nil)
    (when (and (fboundp 'debian-startup) (boundp 'debian-emacs-flavor))
      (funcall 'debian-startup (symbol-value 'debian-emacs-flavor))))
  (let* ((file (locate-file "site-start" load-path (get-load-suffixes)))
         (before (profile-startup-report-state))
         (load (and file (profile-startup-report--timed-load "site-start"))))
    (list before (profile-startup-report-state)
          :site-start file
          :unit-site-start (boundp 'profile-startup-report-before)
          :seconds (car load)
          :error (or (cdr load)
                     (and (boundp 'profile-startup-report-before)
                          (plist-get profile-startup-report-before :error))))))

(defun profile-startup-report-batch ()
  "Command-line entry of the script: print the report.
Arguments after \"--\": --json for JSON, --module FILE to load FILE."
  (let ((json nil) (module nil))
    (when (equal (car command-line-args-left) "--") (pop command-line-args-left))
    (while command-line-args-left
      (pcase (pop command-line-args-left)
        ("--json" (setq json t))
        ("--module" (setq module (expand-file-name (or (pop command-line-args-left)
                                                       (error "--module needs a FILE")))))
        (arg (error "Unknown argument %s; usage: [--json] [--module FILE]" arg))))
    (when (and module (not (file-exists-p module)))
      (error "No module at %s: build it first (make build)" module))
    ;; Loading the packages must compile nothing into the user's cache.
    (when (boundp 'native-comp-deferred-compilation)
      (setq native-comp-deferred-compilation nil))
    (pcase-let* ((`(,before ,after . ,start)
                  (if module
                      (let* ((before (profile-startup-report-state))
                             (load (profile-startup-report--timed-load module)))
                        (when (cdr load) (signal (car (cdr load)) (cdr (cdr load))))
                        (list before (profile-startup-report-state)
                              :module module :seconds (car load)))
                    (profile-startup-report--editor-start)))
                 (_ (dolist (p profile-startup-report-packages) (require (car p))))
                 (r (apply #'profile-startup-report-collect (if module 'module 'editor)
                           before after start)))
      (if json
          (princ (concat (profile-startup-report-json r) "\n"))
        (princ (with-temp-buffer (profile-startup-report-insert r) (buffer-string)))))))

;;; Inside the editor

;;;###autoload
(defun profile-startup-report ()
  "Show what profile-startup did to this editor, in the buffer *profile-startup*.
Each variable and environment variable that the unit touches, with what
the unit added marked, against the state just before the unit ran when
the installed site-start kept a record of it; the packages' settings once
they have loaded; whether each directory exists; native code from the
profiles; and the libraries of the profiles that hide another copy.
Directories that exist are buttons that open them."
  (interactive)
  (let* ((record (and (boundp 'profile-startup-report-before) profile-startup-report-before))
         (r (profile-startup-report-collect 'running record (profile-startup-report-state)
                                            :recorded (if record t 'none)
                                            :error (plist-get record :error)))
         (buffer (get-buffer-create "*profile-startup*")))
    (with-current-buffer buffer
      (let ((inhibit-read-only t)
            (profile-startup-report--buttons t))
        (erase-buffer)
        (profile-startup-report-insert r)
        (goto-char (point-min)))
      (special-mode))
    (pop-to-buffer buffer)))

(provide 'profile-startup-report)
;;; profile-startup-report.el ends here
