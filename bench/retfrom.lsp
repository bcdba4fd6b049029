; RETFROM: RETURN-FROM out of named function bodies and out of BLOCKs from
; inside loops and nested calls.
(defun ret-first-above (list limit)
  (dolist (x list)
    (when (> x limit) (return-from ret-first-above x)))
  nil)
(defun ret-nested (n)
  (block outer
    (block inner
      (if (evenp n) (return-from outer (+ n 1)) (return-from inner n)))
    (- n 1)))
(defun run-retfrom (n)
  (let ((list '(1 3 5 7 9 11 13 15))
        (sum 0))
    (dotimes (i n)
      (setq sum (+ sum (ret-first-above list 8) (ret-nested (logand i 7)))))
    sum))
(print (run-retfrom 300000))
