; DOSUM: the work of LOOPSUM written with DO.
(defun dosum (n) (do ((i 1 (1+ i)) (s 0)) ((> i n) s) (setq s (+ s i))))
(defun docollect (n)
  (let* ((head (list nil)) (tail head))
    (do ((i 0 (1+ i))) ((>= i n) (cdr head))
      (rplacd tail (setq tail (list i))))))
(print (+ (dosum 10000000) (length (docollect 1000000))))
