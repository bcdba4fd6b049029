; BIGNUM: factorials up to 3000! (every tenth printed), Fibonacci numbers
; by addition up to fib(30000), 3^100000 by repeated squaring, and the
; harmonic sum H(3000) as an exact ratio.  The last line is a checksum.
(defvar *sum* 0)
(defun note (x) (setq *sum* (mod (+ *sum* (mod x 1000000007) (integer-length x)) 1000000007)))

(defun factorials (n)
  (let ((f 1))
    (do ((i 1 (+ i 1))) ((> i n) f)
      (setq f (* f i))
      (when (= (mod i 10) 0)
        (print f)
        (note f)))))

(defun fib (n)
  (let ((a 0) (b 1) (c 0))
    (dotimes (i n a)
      (setq c (+ a b) a b b c))))

(defun power (b e)
  (let ((r 1))
    (do () ((= e 0) r)
      (when (oddp e) (setq r (* r b)))
      (setq e (floor e 2))
      (when (> e 0) (setq b (* b b))))))

(defun harmonic (n)
  (let ((h 0))
    (do ((k 1 (+ k 1))) ((> k n) h)
      (setq h (+ h (/ 1 k))))))

(factorials 3000)
(let ((f (fib 30000))) (print f) (note f))
(let ((p (power 3 100000))) (print p) (note p))
(let ((h (harmonic 3000))) (print h) (note (numerator h)) (note (denominator h)))
(print *sum*)
