;;; site-start.el --- Fit the starting editor to its package profiles  -*- lexical-binding: t -*-

;; Installed beside the profile-startup modules in PREFIX/share/emacs/site-lisp/.
;; The editor loads the library `site-start' from its load path while it
;; starts (not under -Q or --no-site-file); this loads the unit from the
;; directory this file lies in, so that the unit fits the editor to the
;; profiles in VOK_PROFILES and finds PREFIX/share/emacs/VERSION/src/.
;; A failure is shown as a message and the editor goes on starting.

(with-demoted-errors "profile-startup: %S"
  (load (expand-file-name "profile-startup" (file-name-directory load-file-name))
        nil t))

;;; site-start.el ends here
