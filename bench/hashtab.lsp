; HASHTAB: 100,000 string keys interned into an EQUAL hash table made with a
; :SIZE that fits them, then each key looked up again.  The keys are the
; names of fresh GENSYMs; the checksum does not depend on them.
(defun make-keys (n)
  (let ((keys nil))
    (dotimes (i n keys)
      (setq keys `(,(symbol-name (gensym "K")) . ,keys)))))

(defun run (n)
  (let ((table (make-hash-table :size 100003 :test (function equal)))
        (keys (make-keys n))
        (i 0)
        (hits 0)
        (sum 0))
    (dolist (k keys)
      (setf (gethash k table) i)
      (setq i (+ i 1)))
    (dolist (k keys)
      (let ((v (gethash k table)))
        (when v
          (setq hits (+ hits 1) sum (+ sum v))
          (when (> sum 1000000) (setq sum (- sum 1000000))))))
    `(,hits ,sum ,(hash-table-count table))))

(print (run 100000))
