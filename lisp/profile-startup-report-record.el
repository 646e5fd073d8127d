;;; profile-startup-report-record.el --- What the start did, kept for the report  -*- lexical-binding: t -*-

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
;; report's --module for the load it makes.  It runs at every start, so
;; it only copies what the unit may change.

;;; Code:

(defvar profile-startup-report-record nil
  "What the unit's load did, as `profile-startup-report-record-load' kept it.
A plist: :unit, the file loaded; :site-start, the site-start that
loaded it, if one did; :before and :after, the state just before and
just after the load, as `profile-startup-report-record-state' gives it;
:seconds, how long the load took; :error, the error that ended it, if
one did; :packages, an alist (VARIABLE . VALUE) of each package
variable just after the unit's setting of it ran.")

(defconst profile-startup-report-record-variables
  '(load-path native-comp-eln-load-path invocation-directory invocation-name
              find-function-C-source-directory)
  "The variables that the unit assigns while it loads.")

(defconst profile-startup-report-record-packages
  '((woman . woman-manpath) (tramp . tramp-remote-path))
  "The packages whose variables the unit extends once they load.")

(defun profile-startup-report-record-state ()
  "The state that the unit may change, as an alist.
\(process-environment . COPY) first, then (VARIABLE . VALUE) for each
of `profile-startup-report-record-variables', :void for one that has no value.
Lists are kept as they are: the unit puts its entries in front of them
and changes none in place; `setenv' changes the environment's list in
place, so that is copied."
  (cons (cons 'process-environment (copy-sequence process-environment))
        (mapcar (lambda (var) (cons var (if (boundp var) (symbol-value var) :void)))
                profile-startup-report-record-variables)))

(defun profile-startup-report-record-load (file &optional site-start)
  "Load the unit from FILE and keep in `profile-startup-report-record' what it did.
SITE-START is the site-start that loads it, if one does.  An error of
the load is kept and returned, not signalled."
  (let* ((before (profile-startup-report-record-state))
         (start (float-time))
         (failure (condition-case-unless-debug err
                      (progn (load file nil t) nil)
                    (error err)))
         (seconds (- (float-time) start)))
    (setq profile-startup-report-record
          (list :unit file :site-start site-start :before before
                :after (profile-startup-report-record-state) :seconds seconds :error failure
                :packages nil))
    ;; After the unit's setting, which it handed over during the load.
    (dolist (package profile-startup-report-record-packages)
      (eval-after-load (car package)
        (lambda ()
          (plist-put profile-startup-report-record :packages
                     (cons (cons (cdr package) (symbol-value (cdr package)))
                           (plist-get profile-startup-report-record :packages))))))
    failure))

(provide 'profile-startup-report-record)
;;; profile-startup-report-record.el ends here
