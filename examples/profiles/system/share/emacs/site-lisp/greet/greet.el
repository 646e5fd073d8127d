;;; greet.el --- Say hello  -*- lexical-binding: t -*-
(defun greet (name) "Return a greeting for NAME." (format "Hello, %s!" name))
(provide 'greet)
;;; greet.el ends here
