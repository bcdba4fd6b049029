; RUNAWAY: a recursion without end, reported as a stack overflow; the
; checksum is the value of the form after it.
(defun f (x) (+ 1 (f x)))
(f 1)
(print (+ 40 2))
