; STRUCTS: structure accessors and SETF of accessors in a tight loop.
(defstruct counter (count 0) (step 1))

(defun run (n)
  (let ((c (make-counter :step 3))
        (total 0))
    (dotimes (i n)
      (setf (counter-count c) (+ (counter-count c) (counter-step c)))
      (when (> (counter-count c) 1000)
        (setf (counter-count c) (- (counter-count c) 1000)))
      (setq total (+ total (counter-count c)))
      (when (> total 1000000) (setq total (- total 1000000))))
    total))

(print (run 1000000))
