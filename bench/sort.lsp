; SORT: 100,000 pseudo-random numbers sorted by SORT, ascending and
; descending, and 100,000 pairs sorted by STABLE-SORT on their CAR with :KEY,
; checking that equal keys kept their order.  The numbers come from
; x' = (2039x + 7) mod 1000003; the modulus is taken by subtracting shifted
; multiples of it, so every value stays a fixnum below 2^31.
(defvar *steps*
  (let ((l nil) (s 1000003))
    (dotimes (i 11 l)
      (setq l (cons s l))
      (setq s (+ s s)))))

(defun next-random (x)
  (let ((v (+ (* 2039 x) 7)))
    (dolist (s *steps* v)
      (if (not (< v s)) (setq v (- v s))))))

(defun random-list (n seed)
  (let ((l nil) (x seed))
    (dotimes (i n l)
      (setq x (next-random x))
      (setq l (cons x l)))))

; The number of places where the list is out of order, and the sum of every
; 1000th element.
(defun check-sorted (l before)
  (let ((bad 0) (sum 0) (i 0))
    (do ((p l (cdr p)))
        ((null (cdr p)))
      (if (funcall before (cadr p) (car p)) (setq bad (+ bad 1)))
      (if (= i 0) (setq sum (+ sum (car p))))
      (setq i (if (= i 999) 0 (+ i 1))))
    (list (length l) bad sum)))

; Pairs (key . index), the indices falling from n - 1 to 0 along the list:
; the keys run through 0 to 99 in steps of 37, so each key comes 1,000 times,
; scattered.
(defun key-pairs (n)
  (let ((l nil) (k 0))
    (dotimes (i n l)
      (setq k (+ k 37))
      (if (not (< k 100)) (setq k (- k 100)))
      (setq l (cons (cons k i) l)))))

(defun check-stable (l)
  (let ((bad 0))
    (do ((p l (cdr p)))
        ((null (cdr p)))
      (let ((a (car p)) (b (cadr p)))
        (if (or (< (car b) (car a))
                (and (= (car a) (car b)) (< (cdr a) (cdr b))))
            (setq bad (+ bad 1)))))
    (list (length l) bad (car (car l)) (cdr (car l)))))

(defun run-sort (n rounds)
  (let ((numbers (random-list n 12345))
        (pairs (key-pairs n))
        (result nil))
    (dotimes (i rounds)
      (setq result
            (list (check-sorted (sort (append numbers nil) (function <)) (function <))
                  (check-sorted (sort (append numbers nil) (function >)) (function >))
                  (check-stable (stable-sort (append pairs nil) (function <) :key (function car))))))
    result))

(print (run-sort 100000 1))
