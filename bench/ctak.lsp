; CTAK: the TAK recursion returning every result through CATCH and THROW,
; so each call leaves through a non-local exit.
(defun ctak (x y z)
  (catch 'ctak (ctak-aux x y z)))
(defun ctak-aux (x y z)
  (if (< y x)
      (ctak-aux
       (catch 'ctak (ctak-aux (- x 1) y z))
       (catch 'ctak (ctak-aux (- y 1) z x))
       (catch 'ctak (ctak-aux (- z 1) x y)))
      (throw 'ctak z)))
(defun run-ctak (n)
  (do ((i 0 (+ i 1))
       (sum 0 (+ sum (ctak 18 12 6))))
      ((= i n) sum)))
(print (run-ctak 2))
