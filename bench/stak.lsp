; STAK: the TAK recursion with its arguments passed in special variables,
; so every call binds and unbinds dynamically.
(defvar *x*)
(defvar *y*)
(defvar *z*)
(defun stak (*x* *y* *z*) (stak-aux))
(defun stak-aux ()
  (if (not (< *y* *x*))
      *z*
      (let ((*x* (let ((*x* (- *x* 1)) (*y* *y*) (*z* *z*)) (stak-aux)))
            (*y* (let ((*x* (- *y* 1)) (*y* *z*) (*z* *x*)) (stak-aux)))
            (*z* (let ((*x* (- *z* 1)) (*y* *x*) (*z* *y*)) (stak-aux))))
        (stak-aux))))
(defun run-stak (n)
  (do ((i 0 (+ i 1))
       (sum 0 (+ sum (stak 18 12 6))))
      ((= i n) sum)))
(print (run-stak 16))
