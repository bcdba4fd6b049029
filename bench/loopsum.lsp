; LOOPSUM: the extended LOOP summing and collecting integers (DOSUM is the
; same work with DO).
(unless (fboundp 'loop-finish) (load "loop" :verbose nil))
(defun loopsum (n) (loop for i from 1 to n sum i))
(defun loopcollect (n) (loop for i below n collect i))
(print (+ (loopsum 10000000) (length (loopcollect 1000000))))
