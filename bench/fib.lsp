; FIB: doubly recursive calls with fixnum arithmetic.
(defun fib (n)
  (if (< n 2)
      n
      (+ (fib (- n 1)) (fib (- n 2)))))
(print (fib 31))
