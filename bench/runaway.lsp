; RUNAWAY: a recursion without end, reported as a stack overflow, which
; returns to the top level (or ends the LOAD of the file).  The checksum is
; printed before.
(defun f (x) (+ 1 (f x)))
(print 42)
(f 1)
