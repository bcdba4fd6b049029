;;; run_lisp.el --- drives the interpreter as Emacs users do: M-x run-lisp
;;; (inf-lisp over comint), a DEFUN sent with lisp-eval-defun, a call typed in
;;; the buffer, an error and an interrupt (C-c C-c).  The buffer must show
;;; each input once and each value once.  Run with
;;;   VORLE=/path/to/vorle emacs --batch -Q -l run_lisp.el

(require 'inf-lisp)
(require 'cl-lib)

(defvar vorle-binary (getenv "VORLE"))
(defvar vorle-buffer nil)

(defun vorle-fail (fmt &rest args)
  (princ (format "FAIL: %s\n--- buffer:\n%s\n---\n" (apply #'format fmt args)
                 (if (buffer-live-p vorle-buffer)
                     (with-current-buffer vorle-buffer (buffer-string))
                   "")))
  (kill-emacs 1))

(defun vorle-count (text)
  (with-current-buffer vorle-buffer
    (save-excursion
      (goto-char (point-min))
      (let ((n 0) (case-fold-search nil))
        (while (search-forward text nil t) (setq n (1+ n)))
        n))))

(defun vorle-wait-for (text count)
  "Waits until TEXT shows COUNT times in the buffer, reading the process's output."
  (let ((deadline (+ (float-time) 30)))
    (while (< (vorle-count text) count)
      (when (> (float-time) deadline)
        (vorle-fail "no %S (%d times) in time" text count))
      (accept-process-output (get-buffer-process vorle-buffer) 0.1))))

(defun vorle-type (line)
  "Types LINE at the end of the buffer and sends it, as RET does."
  (with-current-buffer vorle-buffer
    (goto-char (point-max))
    (insert line)
    (comint-send-input)))

(defun vorle-expect-once (text)
  (let ((n (vorle-count text)))
    (unless (= n 1) (vorle-fail "%S shows %d times" text n))))

(unless (and vorle-binary (file-executable-p vorle-binary))
  (vorle-fail "VORLE names no program: %S" vorle-binary))

(setq inferior-lisp-program (concat vorle-binary " -w"))
(run-lisp inferior-lisp-program)
(setq vorle-buffer (get-buffer "*inferior-lisp*"))
(vorle-wait-for "> " 1)

;; A definition from a source buffer, as C-M-x sends it.
(with-temp-buffer
  (lisp-mode)
  (insert "(defun twice (x)\n  (* 2 x))\n")
  (goto-char 3)
  (lisp-eval-defun))
(vorle-wait-for "TWICE" 1)
(vorle-wait-for "> " 2)

;; A call, an error and an interrupt typed in the buffer.
(vorle-type "(twice 21)")
(vorle-wait-for "42" 1)
(vorle-wait-for "> " 3)
(vorle-type "(car 'x)")
(vorle-wait-for "error: bad argument type - X" 1)
(vorle-wait-for "> " 4)
(vorle-type "(progn (princ (string-upcase \"started\")) (terpri) (loop))")
(vorle-wait-for "STARTED" 1)
(with-current-buffer vorle-buffer (comint-interrupt-subjob))
(vorle-wait-for "[ back to top level ]" 1)
(vorle-wait-for "> " 5)
(vorle-type "(twice 4)")
(vorle-wait-for "8" 1)
(vorle-wait-for "> " 6)

(dolist (text '("(twice 21)" "42" "(car 'x)" "error: bad argument type - X" "(loop)" "STARTED"
                "[ back to top level ]" "(twice 4)"))
  (vorle-expect-once text))
;; The definition was sent by Emacs without showing it, so at most once.
(when (> (vorle-count "(defun twice") 1) (vorle-fail "the DEFUN shows twice"))
(vorle-expect-once "TWICE")

(princ (format "OK\n--- buffer:\n%s\n---\n" (with-current-buffer vorle-buffer (buffer-string))))
(kill-emacs 0)
