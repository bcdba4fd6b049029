; Function-call heavy: a doubly recursive fib.  About 250,000 closure calls
; and three times as many built-in calls.
(defun fib (n)
  (if (< n 2)
      n
      (+ (fib (- n 1)) (fib (- n 2)))))
(print (fib 25))
