;;; site-start.el --- Fit the starting editor to its package profiles  -*- lexical-binding: t -*-

;;; Commentary:

;; Installed beside the profile-startup modules in PREFIX/share/emacs/site-lisp/.
;; The editor loads the library `site-start' from its load path while it
;; starts (not under -Q or --no-site-file); this loads the unit from the
;; directory this file lies in, so that the unit fits the editor to the
;; profiles in VOK_PROFILES and finds PREFIX/share/emacs/VERSION/src/.
;; A failure is shown as a message and the editor goes on starting.
;;
;; It keeps the state just before the unit runs, for M-x
;; profile-startup-report to show what the unit changed: the lists
;; themselves (the unit puts its entries in front of them and changes
;; none in place) and a copy of the environment's list, which `setenv'
;; changes in place.

;;; Code:

(defvar profile-startup-report-before
  (list :environment (copy-sequence process-environment)
        :load-path load-path
        :native-comp-eln-load-path (if (boundp 'native-comp-eln-load-path)
                                       native-comp-eln-load-path
                                     :void)
        :invocation-directory invocation-directory
        :invocation-name invocation-name
        :find-function-C-source-directory (if (boundp 'find-function-C-source-directory)
                                              find-function-C-source-directory
                                            :void))
  "The state just before the unit ran, as site-start kept it.
A plist in the form of `profile-startup-report-state'; :error holds the
error that ended the unit's load, if one did.")

(autoload 'profile-startup-report "profile-startup-report"
  "Show what profile-startup did to this editor, in the buffer *profile-startup*." t)

(condition-case-unless-debug err
    (load (expand-file-name "profile-startup" (file-name-directory load-file-name)) nil t)
  (error (setq profile-startup-report-before
               (plist-put profile-startup-report-before :error err))
         (message "profile-startup: %S" err)))

;;; site-start.el ends here
