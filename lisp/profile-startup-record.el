;;; profile-startup-record.el --- What the unit's load did, and what came right after it  -*- lexical-binding: t -*-

;; Copyright (C) 2026 The profile-startup developers

;; This file is part of profile-startup.

;; profile-startup is free software: you can redistribute it and/or
;; modify it under the terms of the GNU General Public License as
;; published by the Free Software Foundation, either version 3 of the
;; License, or (at your option) any later version.

;; profile-startup is distributed in the hope that it will be useful,
;; but WITHOUT ANY WARRANTY; without even the implied warranty of
;; MERCHANTABILITY or FITNESS FOR A PARTICULAR PURPOSE.  See the GNU
;; General Public License for more details.

;; You should have received a copy of the GNU General Public License
;; along with profile-startup.  If not, see <https://www.gnu.org/licenses/>.

;;; Commentary:

;; The record of one load of the unit, from which the report tells what
;; the unit did apart from what came after it: the state just before the
;; load and just after it, how long it took, the error that ended it, and
;; the value of each package variable that the unit extends just after
;; the unit's setting ran, once the package loads.  The installed
;; site-start keeps it for the load that starts the editor, and the
;; report's --module for the load it makes.
;;
;; And what the site-start does after the unit, kept in the same record:
;; it loads the site-start that an install kept, and sets up the packages
;; of the profiles.
;;
;; It is installed beside site-start, and carried whole inside
;; site-start itself, with the facts it reads: a start loads no more files
;; for it, and the report finds this feature provided.  It runs at every
;; start, so it only copies what the unit may change.

;;; Code:

(require 'profile-startup-facts)

(defvar profile-startup-record nil
  "What the unit's load did, as `profile-startup-record-load' kept it.
A plist: :unit, the file loaded; :site-start, the site-start that
loaded it, if one did; :before and :after, the state just before and
just after the load, as `profile-startup-record-state' gives it;
:seconds, how long the load took, garbage collection included; :gcs and
:gc-seconds, the garbage collections that fell inside it and how long
they took; :error, the error or quit that ended it, if one did;
:packages, an alist (VARIABLE . VALUE) of each package variable just
after the unit's setting of it ran; :kept, the site-start that an install
kept, which site-start loaded after the unit, and :kept-error, what
ended its load; :set-up, what setting up the packages of the profiles
did: a list of (NAME FILE ERROR) in the order it loaded them, FILE the
autoloads file that it loaded or nil where it loaded none, and
:set-up-quit, the quit that ended it, and :set-up-error, the error
outside any file that ended it; :set-up-seconds, how long it took;
:quickstart, whether it came from the compiled file of the autoloads
\(see `profile-startup-record--quickstart-load'), and :plan, what it set
out to load.  For the set-up and the refresh:
:entries, the unit's entries of `load-path' (the strings themselves);
:native-entries, its entries of `native-comp-eln-load-path'; :inodes,
`normal-top-level-add-subdirs-inode-list' as the unit found it;
:autoloads, what its walk found of the packages (see `vok-autoloads');
:listings, what it listed of the libraries, where asked for
\(see `profile-startup-record-listings' and `vok-listings'); :done, a
hash table of the names set up.  :refresh, what the last
`profile-startup-refresh' did: a plist of :time, :added and :removed
\(directories of `load-path'), :set-up as above and :end, the quit or
error that ended its set-up.")

(defvar profile-startup-record-listings nil
  "Non-nil: the record of the unit's load keeps what its walk listed.
Bound so by the report around the start that it describes, which then
finds the libraries of the unit's directories without listing each
again.  Nil in every other start: the listings cost memory.")

(defvar profile-startup-set-up-packages t
  "Non-nil: once the unit has loaded, set up the packages of the profiles.
The editor's site-start then loads the autoloads file of each package
directory that the unit put on `load-path' (the copy that wins by its
order), so that the packages' commands and modes are there at once.  Set
it to nil in early-init.el to leave them alone.")

;;; The state

(defun profile-startup-record-standard-value (variable)
  "VARIABLE's standard value, as its package defines it; nil if it has none."
  (ignore-errors (eval (car (get variable 'standard-value)) t)))

(defun profile-startup-record-state ()
  "The state that the unit may change, as an alist.
\(process-environment . COPY) first, then (VARIABLE . VALUE) for each
of `profile-startup-facts-variables', :void for one that has no value.
Lists are kept as they are: the unit puts its entries in front of them
and changes none in place; `setenv' changes the environment's list in
place, so that is copied."
  (cons (cons 'process-environment (copy-sequence process-environment))
        (mapcar (lambda (var) (cons var (if (boundp var) (symbol-value var) :void)))
                profile-startup-facts-variables)))

(defun profile-startup-record--load (file)
  "Load FILE, an absolute name with its suffix, as `load' does.
A module through `module-load', with what `load' makes of a load around
it: `load-file-name' and `load-true-file-name' name FILE while it loads,
its definitions go into `load-history' under FILE (so that
`symbol-file' names it), and what waits for FILE to load then runs.
What `load' adds to that, looking for the file and opening it once more
before `module-load' opens it, costs an editor's start more than a
quarter of the unit's load."
  (if (not (and module-file-suffix (string-suffix-p module-file-suffix file)))
      (load file nil t t)
    (let ((load-file-name file)
          (load-true-file-name file)
          (load-in-progress t)
          (current-load-list (list file)))
      (module-load file)
      (setq load-history (cons (nreverse current-load-list)
                               (assoc-delete-all file load-history))))
    (do-after-load-evaluation file)))

(defun profile-startup-record-load (file &optional site-start)
  "Load the unit from FILE and keep in `profile-startup-record' what it did.
SITE-START is the site-start that loads it, if one does.  An error or
a quit that ends the load is kept and returned, not signalled.  The
unit's walk tells, through `vok-autoloads', what it found of the
packages, for the set-up."
  (let* ((before (profile-startup-record-state))
         (inodes normal-top-level-add-subdirs-inode-list)
         (notes t)
         (listings t)
         (gcs gcs-done)
         (gc-seconds gc-elapsed)
         (start (float-time))
         ;; A quit, C-g during a slow start, ends the load and not the start.
         (failure (condition-case-unless-debug err
                      (dlet ((vok-autoloads t)
                             (vok-listings profile-startup-record-listings))
                        (profile-startup-record--load file)
                        (setq notes vok-autoloads listings vok-listings)
                        nil)
                    (error err)
                    (quit err)))
         (seconds (- (float-time) start))
         (after (profile-startup-record-state))
         (native (assq 'native-comp-eln-load-path before)))
    (setq profile-startup-record
          (list :unit file :site-start site-start :before before
                :after after :seconds seconds
                :gcs (- gcs-done gcs) :gc-seconds (- gc-elapsed gc-seconds)
                :error failure :packages nil
                ;; The unit's entries of `load-path', the record of scanned
                ;; directories as the unit found it, what its walk found of
                ;; the packages, and its entries of the native-code list.
                :entries (profile-startup-record--added (cdr (assq 'load-path after))
                                                        (cdr (assq 'load-path before)))
                :inodes inodes
                :autoloads notes
                :listings (and (consp listings) listings)
                :native-entries (and (consp (cdr native))
                                     (profile-startup-record--added
                                      (cdr-safe (cdr (assq 'native-comp-eln-load-path after)))
                                      (cddr native)))))
    ;; After the unit's setting, which it handed over during the load.
    (dolist (package profile-startup-facts-packages)
      (eval-after-load (car package)
        (lambda ()
          (plist-put profile-startup-record :packages
                     (cons (cons (cdr package) (symbol-value (cdr package)))
                           (plist-get profile-startup-record :packages))))))
    failure))

;;; After the unit

(defun profile-startup-record--guarded (thunk)
  "Call THUNK; return the error or quit that ended it, nil if none did."
  (condition-case-unless-debug err
      (progn (funcall thunk) nil)
    (error err)
    (quit err)))

(defun profile-startup-record--site-start-file (dir suffix)
  "The library site-start in DIR, under its name with SUFFIX, as `load' takes it.
The compiled file first, or with `load-prefer-newer' the newer of the
two; nil where there is neither."
  (when (stringp dir)
    (let ((compiled (expand-file-name (concat "site-start.elc" suffix) dir))
          (source (expand-file-name (concat "site-start.el" suffix) dir)))
      (cond ((not (file-exists-p compiled)) (and (file-exists-p source) source))
            ((and load-prefer-newer (file-exists-p source)
                  (file-newer-than-file-p source compiled))
             source)
            (t compiled)))))

(defun profile-startup-record--run (file)
  "Load FILE, its error or quit shown as a message; return that, or nil."
  (let ((failure (profile-startup-record--guarded (lambda () (load file nil t t)))))
    (when failure
      (message "Error loading %s: %s" file (error-message-string failure)))
    failure))

(defun profile-startup-record-load-kept (dir suffix)
  "Load the site-start that an install kept in DIR, if there is one.
Kept under its name with SUFFIX added.  As the editor loaded it before
the install replaced it: the compiled file first, as `load' prefers it,
or with `load-prefer-newer' the newer of the two.
Its error or quit is shown as a message and kept in
`profile-startup-record', not signalled."
  (let ((kept (profile-startup-record--site-start-file dir suffix)))
    (when kept
      (let ((failure (profile-startup-record--run kept)))
        (setq profile-startup-record
              (plist-put (plist-put profile-startup-record :kept kept)
                         :kept-error failure))))))

;;; The site-start that this one hides

(defconst profile-startup-record--marker
  "^(defconst profile-startup-site-start \"[0-9.]+\")$"
  "The line by which a unit's own site-start is known, in source and compiled.")

(defun profile-startup-record--units-own-p (file)
  "Whether FILE is the site-start of an install of profile-startup."
  (with-temp-buffer
    (insert-file-contents-literally file)
    (re-search-forward profile-startup-record--marker nil t)))

(defun profile-startup-record-load-hidden (self suffix)
  "Run the site-start that SELF, the site-start running now, hides.
The host loads only the first library site-start on `load-path' as it
starts: this runs the next one on `load-path' as it stood before the
unit, as the host would have loaded it, its errors contained and shown.
Where that is the site-start of another install of the unit, the unit is
not loaded again: what that site-start runs besides it (the site-start
its install kept, under its name with SUFFIX) runs, and then the one it
hides in turn.  Each file once.  `profile-startup-record' keeps, under
:hidden, (FILE ERROR) for each file run and (FILE unit) for each
site-start of the unit passed over."
  (let* ((before (cdr (assq 'load-path (plist-get profile-startup-record :before))))
         (self (and self (file-truename self)))
         (seen nil) (done nil) (ran nil) (hidden nil))
    (dolist (dir before)
      (let ((file (and (not done) (profile-startup-record--site-start-file dir ""))))
        (when file
          (let ((true (file-truename file)))
            (cond
             ((member true ran))
             ((not seen) (when (equal true self) (setq seen t)))
             ((profile-startup-record--units-own-p file)
              (push true ran)
              (push (list file 'unit) hidden)
              (let ((kept (profile-startup-record--site-start-file (file-name-directory file)
                                                                    suffix)))
                (when kept
                  (push (list kept (profile-startup-record--run kept)) hidden))))
             (t
              (push true ran)
              (setq done t)
              (push (list file (profile-startup-record--run file)) hidden)))))))
    (setq profile-startup-record
          (plist-put profile-startup-record :hidden (nreverse hidden)))))

;;; The packages of the profiles

;; Bound non-nil around a load of the unit, `vok-autoloads' asks its walk
;; for what it found of the packages: a list, in the order of
;; `load-path', of (DIRECTORY FILE...) for each directory that the unit
;; puts there whose listing holds entries that may be autoloads files
;; (FILE as the system gives the name), and DIRECTORY alone for one whose
;; listing the walk did not make.  It stays as it was bound when the walk
;; did not run to its end.  Bound non-nil, `vok-listings' asks it for
;; what it listed of the libraries: a list, in the same order, of
;; (DIRECTORY INODE DEVICE FILE...) for each directory that the walk
;; listed and whose names are all printable ASCII, (INODE DEVICE) its
;; identity as `file-attributes' gives it, and each FILE a name of that
;; listing that ends in ".el", ".elc", ".el.gz" or ".elc.gz" (none
;; where the directory cannot be searched); a directory that it lacks
;; was not so listed.  `vok-refresh' asks for the walk alone (see
;; `profile-startup-refresh').  The unit defines none of them.
(defvar vok-autoloads)
(defvar vok-listings)
(defvar vok-refresh)

(defun profile-startup-record--added (after before)
  "The elements of AFTER in front of its tail BEFORE, in order, as a new list."
  (let ((added nil))
    (while (and after (not (eq after before)))
      (push (car after) added)
      (setq after (cdr after)))
    (nreverse added)))

(defun profile-startup-record--file-name (bytes)
  "BYTES, an entry's name as the system gives it, as the host decodes it."
  (let ((coding (or file-name-coding-system default-file-name-coding-system))
        (last-coding-system-used nil))
    (if (and coding (not (multibyte-string-p bytes)) (string-match-p "[^\0-\177]" bytes))
        (decode-coding-string bytes coding t)
      bytes)))

(defconst profile-startup-record--autoloads "\\`\\([^.].*-autoloads\\)\\(\\..*\\)\\'"
  "A name that may be a package's autoloads file: its library name, its suffix.
Not one that begins with a dot: a hidden file, or the editor's lock file.")

(defun profile-startup-record--packages-of (files suffixes)
  "The autoloads files among FILES, the names in one directory, by library name.
An alist (NAME (SUFFIX . FILE)...), each NAME once, in the order of
`string-lessp' of the names; a FILE counts if its suffix is one of
SUFFIXES, as `load' tries them."
  (let ((packages nil))
    (dolist (file files)
      (when (and (string-match profile-startup-record--autoloads file)
                 (member (match-string 2 file) suffixes))
        (let* ((name (match-string 1 file))
               (cell (and packages (assoc name packages))))
          (if cell
              (setcdr cell (cons (cons (match-string 2 file) file) (cdr cell)))
            (push (list name (cons (match-string 2 file) file)) packages)))))
    (if (cdr packages)
        (sort packages (lambda (a b) (string-lessp (car a) (car b))))
      packages)))

(defun profile-startup-record--listed (dir suffixes)
  "The names of the autoloads files in DIR, an entry of `load-path' the unit did
not put there, as for `profile-startup-record--packages-of'.  Nil for a
directory that cannot be listed, and for one that a file-name handler
takes: what it holds is not looked at, so that nothing connects."
  (let ((dir (if (stringp dir) dir default-directory)))
    (and (not (find-file-name-handler dir 'directory-files))
         (condition-case nil
             (let ((file-name-handler-alist nil))
               (and (file-directory-p dir)
                    (profile-startup-record--packages-of
                     (directory-files dir nil "-autoloads\\." t) suffixes)))
           (error nil)))))

(defun profile-startup-record--choose (dir files)
  "The file of one library in DIR that `load' would load, by its whole name.
FILES are (SUFFIX . FILE): the first by the order of `get-load-suffixes',
the compiled file before its source; with `load-prefer-newer', the
newest of them, as `load' then takes it."
  (let ((chosen (car files)))
    (when (cdr files)
      (let* ((order (get-load-suffixes))
             (ranked (sort (copy-sequence files)
                           (lambda (a b) (> (length (member (car a) order))
                                            (length (member (car b) order)))))))
        (setq chosen (car ranked))
        (when load-prefer-newer
          (let ((newest nil))
            (dolist (f ranked)
              (let ((time (file-attribute-modification-time
                           (file-attributes (concat (file-name-as-directory dir) (cdr f))))))
                (when (and time (or (null newest) (time-less-p (cdr newest) time)))
                  (setq newest (cons f time)))))
            (when newest (setq chosen (car newest)))))))
    (concat (file-name-as-directory dir) (cdr chosen))))

(defun profile-startup-record--notes-of (entries notes)
  "NOTES, a list as the walk gives it (see `vok-autoloads'), by ENTRIES.
A table of each of ENTRIES that a note is of to that note.  The walk
gives its notes in the order of its entries, each by the very string
that it put on `load-path': they are matched so, in one pass; where that
fails (the entries are not those strings), by name.  Emacs 28 hashes a
long string by a sample of its bytes, and a table of a profile's package
directories by name is searched one entry after another (2,000 lookups
of 1,000 directories, 10 ms)."
  (let ((table (make-hash-table :test #'eq :size (max 8 (length notes))))
        (pending notes))
    (dolist (dir entries)
      (let ((note (car pending)))
        (when (and pending (eq dir (if (consp note) (car note) note)))
          (puthash dir note table)
          (setq pending (cdr pending)))))
    (when pending
      (let ((by-name (make-hash-table :test #'equal)))
        (dolist (note notes) (puthash (if (consp note) (car note) note) note by-name))
        (clrhash table)
        (dolist (dir entries)
          (let ((note (gethash dir by-name)))
            (when note (puthash dir note table))))))
    table))

(defun profile-startup-record--winners (entries notes)
  "The packages of ENTRIES, the unit's directories on `load-path', in order.
NOTES is what the unit's walk found of them (see `vok-autoloads'), or t
where it said nothing: then each directory is listed here.  A list of
\(NAME DIR FILES) in the order of ENTRIES, each NAME once: DIR the
directory of `load-path' whose copy of NAME wins, nil where that is not
one of ENTRIES (a directory in front of them holds NAME), FILES as for
`profile-startup-record--packages-of'.  Asks the file system only for
the directories of `load-path' that are not ENTRIES and stand before the
last of them, each listed once."
  (let ((suffixes (get-load-suffixes))
        (found (and (listp notes) (profile-startup-record--notes-of entries notes)))
        (mine (make-hash-table :test #'eq))
        (visited (make-hash-table :test #'eq))
        (packages nil))
    (dolist (dir entries)
      (let ((note (and found (gethash dir found))))
        (puthash dir
                 (cond ((or (not found) (stringp note))
                        ;; A directory that the walk did not list.
                        (profile-startup-record--listed dir suffixes))
                       (note (profile-startup-record--packages-of
                              (mapcar #'profile-startup-record--file-name (cdr note)) suffixes)))
                 mine)))
    ;; Which copy of each name wins: the first directory of `load-path' that
    ;; holds it.
    (let ((winner (make-hash-table :test #'equal))
          (pending 0)
          (left (hash-table-count mine))
          (tail load-path))
      (dolist (dir entries)
        (dolist (package (gethash dir mine))
          (unless (gethash (car package) winner)
            (puthash (car package) :pending winner)
            (setq pending (1+ pending))
            (push (car package) packages))))
      (while (and tail (> pending 0) (> left 0))
        (let* ((dir (car tail))
               (ours (gethash dir mine :none))
               (unit (not (eq ours :none))))
          (if (not unit)
              (setq ours (profile-startup-record--listed dir suffixes))
            (unless (gethash dir visited)
              (puthash dir t visited)
              (setq left (1- left))))
          (dolist (package ours)
            (when (eq (gethash (car package) winner) :pending)
              (puthash (car package) (if unit (cons dir (cdr package)) '(nil)) winner)
              (setq pending (1- pending)))))
        (setq tail (cdr tail)))
      (mapcar (lambda (name)
                (let ((won (gethash name winner)))
                  (if (consp won) (list name (car won) (cdr won)) (list name nil nil))))
              (nreverse packages)))))

(defun profile-startup-record--plan (entries notes done)
  "What setting up the packages of ENTRIES loads: (NAME FILE) each, in order.
For each name that DONE, a hash table, lacks; FILE nil where the copy
that wins is not in ENTRIES.  ENTRIES and NOTES as for
`profile-startup-record--winners'."
  (let ((plan nil))
    (dolist (package (profile-startup-record--winners entries notes))
      (pcase-let ((`(,name ,dir ,files) package))
        (unless (gethash name done)
          (push (list name (and dir (profile-startup-record--choose dir files))) plan))))
    (nreverse plan)))

(defun profile-startup-record--set-up (entries notes done &optional quickstart)
  "Set up the packages of ENTRIES that DONE, a hash table of names, lacks.
ENTRIES and NOTES as for `profile-startup-record--winners'.  Each
winning copy's autoloads file is loaded by its whole name; a file gone
since the walk is passed over.  Every error and quit is contained: a
file's error is shown as a message and the set-up goes on; a quit, or an
error outside any file, ends it.  With QUICKSTART, the compiled cache of
the same files is loaded in their place where it is exact and safe (see
`profile-startup-quickstart').  Return (SET-UP END CACHE): SET-UP a
list of (NAME FILE ERROR) in the order of loading, FILE nil where none
was loaded; END the quit or error that ended it, or nil; CACHE what
became of the cache, as `profile-startup-record--quickstart-load' says;
PLAN what it set out to load, as `profile-startup-record--plan' gives it."
  (let ((set-up nil) (cache nil) (plan nil))
    (let ((end
           (condition-case-unless-debug err
               (progn
                 (setq plan (profile-startup-record--plan entries notes done))
                 (dolist (step plan) (puthash (car step) t done))
                 (when quickstart
                   (setq cache (profile-startup-record--quickstart-load plan)))
                 (if (eq (car cache) 'used)
                     (setq set-up (reverse (mapcar (lambda (step)
                                                     (list (car step) (nth 1 step)
                                                           (cdr (assoc (nth 1 step) (cdr cache)))))
                                                   plan))
                           cache '(used))
                   (dolist (step plan)
                     (let* ((file (nth 1 step))
                            (failure
                             (and file
                                  (condition-case-unless-debug err
                                      (if (load file t t t) nil
                                        (list 'file-missing "Cannot open load file"
                                              "No such file or directory" file))
                                    (error (message "Error loading autoloads: %s"
                                                    (error-message-string err))
                                           err)
                                    (quit err)))))
                       (push (list (car step) file failure) set-up)
                       (when (eq (car-safe failure) 'quit) (signal 'quit nil)))))
                 nil)
             (quit (message "Quit setting up packages") err)
             (error (message "Error setting up packages: %s" (error-message-string err))
                    err))))
      (list (nreverse set-up) end cache plan))))

;;; One compiled file of the packages' autoloads

(defvar profile-startup-quickstart t
  "Non-nil: set up unchanged profiles from one compiled file of their autoloads.
The file is written after a start that could not use it (or by
\\[profile-startup-write-quickstart]), in
`profile-startup-quickstart-directory', and used only where everything
it was made from is unchanged and nobody but you, or root, can write it
or a directory on the way to it.  Set it to nil in early-init.el to turn
it off.")

(defvar profile-startup-quickstart-directory nil
  "Where the compiled file of the packages' autoloads is kept.
Nil for profile-startup/ in $XDG_CACHE_HOME, or in ~/.cache/ where that
is not set.")

(defvar profile-startup-record--quickstart-key nil
  "While the compiled file loads: the sum that its key file carries.")

(defvar profile-startup-record--quickstart-failures nil
  "While the compiled file loads: (FILE . ERROR) for each file that failed.")

(defun profile-startup-record--quickstart-directory ()
  "The directory of the compiled file, in directory form."
  (file-name-as-directory
   (or profile-startup-quickstart-directory
       (let ((xdg (getenv "XDG_CACHE_HOME")))
         (expand-file-name "profile-startup"
                           (if (and xdg (file-name-absolute-p xdg)) xdg "~/.cache"))))))

(defun profile-startup-record--quickstart-key (plan)
  "What a compiled file of PLAN's files is made from, as a list, or nil.
The host's version, the unit's, the profile list, and each file of PLAN
with its identity (device, inode, size, modification time); nil where a
file cannot be looked at, or PLAN loads none."
  (let ((files (delq nil (mapcar (lambda (step) (nth 1 step)) plan)))
        (identities nil))
    (when files
      (catch 'missing
        (dolist (file files)
          ;; The unit's directories are local by its rule: no file-name
          ;; handler has a say in what lies in them.
          (let ((a (let ((file-name-handler-alist nil)) (file-attributes file 'integer))))
            (unless (and a (null (file-attribute-type a))) (throw 'missing nil))
            (push (list file (file-attribute-device-number a) (file-attribute-inode-number a)
                        (file-attribute-size a) (file-attribute-modification-time a))
                  identities)))
        (list emacs-version (and (boundp 'profile-startup-site-start) profile-startup-site-start)
              (profile-startup-facts-profiles) (nreverse identities))))))

(defun profile-startup-record--trusted-p (file)
  "Whether nobody but you or root can change FILE, a regular file, or its way.
FILE and every directory from its own up to the root belong to you or to
root, and no other can write them (a sticky directory on the way
excepted), as its true name reaches them."
  (let ((owners (list (user-uid) 0))
        (a (file-attributes file 'integer)))
    (and a (null (file-attribute-type a))
         (memq (file-attribute-user-id a) owners)
         (let ((modes (file-attribute-modes a)))
           (not (or (eq (aref modes 5) ?w) (eq (aref modes 8) ?w))))
         (let ((dir (file-truename (file-name-directory file))) (ok t))
           (while (and ok dir)
             (let* ((d (file-attributes dir 'integer))
                    (modes (and d (file-attribute-modes d))))
               (setq ok (and d (eq (file-attribute-type d) t)
                             (memq (file-attribute-user-id d) owners)
                             (or (memq (aref modes 9) '(?t ?T))
                                 (not (or (eq (aref modes 5) ?w) (eq (aref modes 8) ?w))))))
               (let ((up (file-name-directory (directory-file-name dir))))
                 (setq dir (and (not (equal up dir)) up)))))
           ok))))

(defun profile-startup-record--quickstart-load (plan)
  "Load the compiled file of PLAN's autoloads in their place, if it is theirs.
Return (used (FILE . ERROR)...), with the files whose autoloads failed,
or (not-used WHY) with WHY a string: no file, made from other files or
another start, not safe, or the error or quit that ended its load, shown
as one message; then nothing of PLAN is taken as loaded."
  (let* ((dir (profile-startup-record--quickstart-directory))
         (compiled (concat dir "quickstart.elc"))
         (key-file (concat dir "quickstart-key.eld")))
    (cond
     ((not profile-startup-quickstart) '(not-used "profile-startup-quickstart is nil"))
     ((not (and (file-exists-p compiled) (file-exists-p key-file))) '(not-used "none written yet"))
     ((not (and (profile-startup-record--trusted-p compiled)
                (profile-startup-record--trusted-p key-file)))
      '(not-used "another user could have written it"))
     (t
      (let ((key (profile-startup-record--quickstart-key plan))
            (kept (condition-case nil
                      (with-temp-buffer
                        (insert-file-contents key-file)
                        (read (current-buffer)))
                    (error nil))))
        (if (not (and key (consp kept) (equal key (cdr kept))))
            '(not-used "the packages changed since it was written")
          (let* ((profile-startup-record--quickstart-failures nil)
                 (failure
                  (condition-case-unless-debug err
                      (let ((profile-startup-record--quickstart-key (car kept)))
                        (load compiled nil t t)
                        nil)
                    (error err)
                    (quit err))))
            (if (not failure)
                (cons 'used profile-startup-record--quickstart-failures)
              (message "Error loading %s: %s; setting up the packages one by one" compiled
                       (error-message-string failure))
              (list 'not-used (format "its load failed: %s" (error-message-string failure)))))))))))

(defun profile-startup-record--wrapped (file)
  "FILE's autoloads as one form of the compiled file, as loaded alone they run.
An autoloads file in source is read in with `load-file-name' and
`load-true-file-name' naming it, each `#$' made its name, evaluated as
its own `lexical-binding' says, its errors shown as their own load's
would be; any other is loaded by its whole name."
  (let ((name (prin1-to-string file)))
    (if (not (string-match-p "\\.el\\(?:\\.gz\\)?\\'" file))
        (format "(profile-startup-record--in-quickstart %s (lambda () (load %s nil t t)))\n" name name)
      (with-temp-buffer
        (insert-file-contents file)
        (let ((lexical (save-excursion
                         (goto-char (point-min))
                         (looking-at ".*-\\*-.*lexical-binding: *t"))))
          (emacs-lisp-mode)
          (goto-char (point-min))
          ;; Each #$ its name, and the comments out, as the host's own
          ;; quickstart does.
          (while (re-search-forward "#\\$\\|^;\\(.*\n\\)" nil 'move)
            (unless (save-match-data (nth 3 (save-excursion (syntax-ppss (match-beginning 0)))))
              (replace-match (if (match-end 1) "" name) t t)))
          (goto-char (point-min))
          (if lexical
              (insert (format "(profile-startup-record--in-quickstart %s (lambda ()\n" name))
            (insert (format "(profile-startup-record--in-quickstart %s (lambda () (eval '(progn\n" name)))
          (goto-char (point-max))
          (insert (if lexical "\n))\n" "\n) nil)))\n"))
          (buffer-string))))))

(defun profile-startup-record--in-quickstart (file body)
  "Run BODY, FILE's autoloads, as they run loaded alone from FILE."
  (let ((load-file-name file) (load-true-file-name file))
    (condition-case-unless-debug err
        (funcall body)
      (error (message "Error loading autoloads: %s" (error-message-string err))
             (push (cons file err) profile-startup-record--quickstart-failures)))))

(defvar byte-compile-warnings)
(defvar byte-compile-verbose)
(declare-function byte-compile-file "bytecomp" (filename &optional load))

(defun profile-startup-write-quickstart ()
  "Write the compiled file of this start's packages' autoloads, at once.
From what the set-up loaded as the editor started; the next start that
finds the same files, unchanged, loads it in their place.  Written in
`profile-startup-quickstart-directory' by a rename, so that no start
sees half of it.  Return the file, or nil when there is nothing to write."
  (interactive)
  (let* ((plan (plist-get profile-startup-record :plan))
         (key (profile-startup-record--quickstart-key plan))
         (token (and key (md5 (prin1-to-string key))))
         (dir (profile-startup-record--quickstart-directory)))
    (when key
      (require 'bytecomp)
      (make-directory dir t)
      (set-file-modes dir #o700)
      (let* ((source (make-temp-file (concat dir "quickstart-") nil ".el"))
             (compiled (concat (file-name-sans-extension source) ".elc"))
             (key-temp (make-temp-file (concat dir "quickstart-key-") nil ".eld")))
        (unwind-protect
            (progn
              (with-temp-file source
                (insert ";;; quickstart.el --- the profiles' autoloads, in one file  -*- lexical-binding: t -*-\n"
                        ";; Written by profile-startup-write-quickstart; made from the key beside it.\n"
                        (format "(or (equal profile-startup-record--quickstart-key %S)\n    (error \"Not the file of its key\"))\n"
                                token))
                (dolist (step plan)
                  (when (nth 1 step) (insert (profile-startup-record--wrapped (nth 1 step))))))
              (let ((byte-compile-warnings nil)
                    (byte-compile-verbose nil)
                    (inhibit-message t))
                (unless (byte-compile-file source)
                  (error "profile-startup: could not compile %s" source)))
              (with-temp-file key-temp
                (let ((print-length nil) (print-level nil))
                  (prin1 (cons token key) (current-buffer))))
              ;; The compiled file first: a key that names it is written only
              ;; once it is whole, and each checks the other.
              (rename-file compiled (concat dir "quickstart.elc") t)
              (rename-file key-temp (concat dir "quickstart-key.eld") t)
              (concat dir "quickstart.elc"))
          (dolist (f (list source compiled key-temp))
            (when (file-exists-p f) (delete-file f))))))))

(defun profile-startup-record--quickstart-stale ()
  "Take the compiled file of the autoloads away: its packages are not these."
  (let ((file (concat (profile-startup-record--quickstart-directory) "quickstart-key.eld")))
    (when (file-exists-p file) (delete-file file))))

(defun profile-startup-record-set-up-packages ()
  "Set up each package of the profiles that the unit put on `load-path'.
For each library NAME-autoloads in a directory that the unit put there,
once per name, the copy that wins by the order of `load-path' is
loaded by its whole name, unless it lies in a directory that the unit
did not put there; most specific profile first.  The directories are
those that the unit's walk listed: nothing is listed again.  Each
file's error is shown as a message, as the host's package system words
it, and kept in `profile-startup-record'; a quit, or an error outside
any file, ends the setting up, not the start.  Unchanged profiles are
set up from one compiled file (see `profile-startup-quickstart'), which
an interactive editor writes once it is idle when it could not be used.
Nothing is done when `profile-startup-set-up-packages' is nil."
  (when profile-startup-set-up-packages
    (let* ((done (or (plist-get profile-startup-record :done) (make-hash-table :test #'equal)))
           (entries (plist-get profile-startup-record :entries))
           (notes (plist-get profile-startup-record :autoloads))
           (start (float-time))
           (result (profile-startup-record--set-up entries notes done t))
           (seconds (- (float-time) start))
           (end (nth 1 result))
           (plan (nth 3 result)))
      (setq profile-startup-record
            (plist-put (plist-put (plist-put (plist-put (plist-put (plist-put profile-startup-record :done done)
                                                                   :set-up (car result))
                                                        :set-up-quit (and (eq (car-safe end) 'quit) end))
                                             :set-up-error (and (not (eq (car-safe end) 'quit)) end))
                                  :plan plan)
                       :quickstart (nth 2 result)))
      (plist-put profile-startup-record :set-up-seconds seconds)
      ;; After the start, where the file could not be used: never on the
      ;; start's path, and never in a batch editor on its own.
      (when (and profile-startup-quickstart (not noninteractive)
                 (not (eq (car (nth 2 result)) 'used)) (not end)
                 (delq nil (mapcar (lambda (step) (nth 1 step)) plan)))
        (run-with-idle-timer 2 nil #'profile-startup-record--write-quietly)))))

(defun profile-startup-record--write-quietly ()
  "Write the compiled file after the start, each failure one message."
  (condition-case-unless-debug err
      (profile-startup-write-quickstart)
    (error (message "profile-startup: could not write the compiled autoloads: %s"
                    (error-message-string err)))))

;;; In a running editor

(defun profile-startup-record--place (kept old walked)
  "KEPT, a `load-path', with the directories of WALKED put in their places.
OLD is a hash table of the unit's entries in KEPT.  A directory of WALKED
that KEPT holds as one of the unit's stays where it is; one that it
lacks goes right after the one before it in WALKED, or, for the first,
before the first of WALKED that KEPT holds, or at the front.  Return
\(PATH . ADDED), PATH a new list, ADDED the directories put in."
  (let* ((place (make-hash-table :test #'equal))
         (n (length kept))
         (before (make-vector (1+ n) nil))
         (added nil)
         (i 0))
    (dolist (e kept)
      (when (and (gethash e old) (not (gethash e place))) (puthash e i place))
      (setq i (1+ i)))
    (let ((cursor nil)
          (first (seq-some (lambda (w) (gethash w place)) walked)))
      (dolist (w walked)
        (let ((at (gethash w place)))
          (if at
              (setq cursor (1+ at))
            (let ((slot (or cursor first 0)))
              (aset before slot (cons w (aref before slot)))
              (push w added))))))
    (let ((path nil) (tail kept))
      (dotimes (k (1+ n))
        (setq path (append (aref before k) path))
        (when (< k n)
          (push (car tail) path)
          (setq tail (cdr tail))))
      (cons (nreverse path) (nreverse added)))))

(defun profile-startup-record--publish (path record)
  "Set `load-path' to PATH and the record of scanned directories to RECORD.
Together or not at all: no quit comes between them, and `load-path'
gets its old value back when the second assignment fails."
  (let ((inhibit-quit t) (old load-path) (done nil))
    (unwind-protect
        (progn (setq load-path path)
               (setq normal-top-level-add-subdirs-inode-list record)
               (setq done t))
      (unless done (setq load-path old)))))

(defun profile-startup-refresh ()
  "Fit this editor to its profiles again, as a fresh start would.
Walks the profiles of VOK_PROFILES, as it stands now, as the unit does
at start, and makes `load-path' hold their directories as a fresh
start would: directories that appeared go in their profile's place
among the unit's entries, those that went are taken out, and every
entry that the unit did not put there stays where it is.  The
native-code list follows the profiles as the unit makes it.  Then sets
up the packages that are new, each once, and says in one message what
it added, took out and set up; `profile-startup-record' keeps it under
:refresh, and the report shows it."
  (interactive)
  (let* ((record profile-startup-record)
         (unit (or (plist-get record :unit)
                   (locate-file "profile-startup" load-path (list module-file-suffix)))))
    (unless unit (user-error "profile-startup is not installed on `load-path'"))
    (let ((result nil) (notes t))
      ;; The walk as at start: over the record of scanned directories that
      ;; the unit found then.
      (let ((normal-top-level-add-subdirs-inode-list (plist-get record :inodes)))
        (dlet ((vok-refresh t) (vok-autoloads t))
          (profile-startup-record--load unit)
          (setq result vok-refresh notes vok-autoloads)))
      (unless (and (consp result) (= (length result) 3))
        (error "profile-startup: %s walked nothing: is it the unit of this version?" unit))
      (pcase-let* ((`(,walked ,inodes ,native) result)
                   (old (make-hash-table :test #'eq))
                   (wanted (make-hash-table :test #'equal)))
        (dolist (e (plist-get record :entries)) (puthash e t old))
        (dolist (w walked) (puthash w t wanted))
        (let* ((removed (seq-filter (lambda (e) (and (gethash e old) (not (gethash e wanted))))
                                    load-path))
               (kept (seq-remove (lambda (e) (and (gethash e old) (not (gethash e wanted))))
                                 load-path))
               (placed (profile-startup-record--place kept old walked))
               (new-path (car placed))
               (mine (make-hash-table :test #'eq))
               (seen (make-hash-table :test #'equal))
               (current normal-top-level-add-subdirs-inode-list)
               (known (make-hash-table :test #'equal)))
          (dolist (e (cdr placed)) (puthash e t mine))
          (dolist (id current) (puthash id t known))
          (let* ((entries (seq-filter (lambda (e) (and (or (gethash e mine)
                                                           (and (gethash e old) (gethash e wanted)))
                                                       (not (gethash e seen))
                                                       (puthash e t seen)))
                                      new-path))
                 (ids (seq-remove (lambda (id) (gethash id known))
                                  (profile-startup-record--added inodes (plist-get record :inodes))))
                 (native-old (plist-get record :native-entries))
                 (native-path (and (featurep 'native-compile) (boundp 'native-comp-eln-load-path)
                                   native-comp-eln-load-path
                                   (cons (car native-comp-eln-load-path)
                                         (append native
                                                 (seq-remove (lambda (e) (memq e native-old))
                                                             (cdr native-comp-eln-load-path)))))))
            (profile-startup-record--publish new-path (append ids current))
            (when native-path (setq native-comp-eln-load-path native-path))
            (setq profile-startup-record
                  (plist-put (plist-put (plist-put profile-startup-record :entries entries)
                                        :native-entries (if native-path native native-old))
                             :autoloads notes))
            (let* ((done (or (plist-get profile-startup-record :done)
                             (make-hash-table :test #'equal)))
                   (set-up (and profile-startup-set-up-packages
                                (profile-startup-record--set-up entries notes done)))
                   (_stale (profile-startup-record--quickstart-stale))
                   (loaded (seq-count (lambda (e) (and (nth 1 e) (not (nth 2 e)))) (car set-up))))
              (setq profile-startup-record
                    (plist-put (plist-put profile-startup-record :done done)
                               :refresh (list :time (current-time) :added (cdr placed)
                                              :removed removed :set-up (car set-up)
                                              :end (nth 1 set-up))))
              (message "profile-startup: %d %s added to load-path, %d taken out, %d %s set up"
                       (length (cdr placed)) (if (= (length (cdr placed)) 1) "directory" "directories")
                       (length removed) loaded (if (= loaded 1) "package" "packages"))
              (plist-get profile-startup-record :refresh))))))))

(provide 'profile-startup-record)
;;; profile-startup-record.el ends here
