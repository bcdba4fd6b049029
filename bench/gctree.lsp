; GCTREE: the classic binary-tree benchmark of garbage collectors.  A tree
; of depth 16 and a list of 200,000 flonums are made first and stay live to
; the end (long-lived data); meanwhile trees of depth 4, 6, ... 16 are made
; and dropped at once (short-lived data), top-down by filling in an empty
; node and bottom-up by recursion, as many of each depth as add up to about
; four trees of depth 16 each way.  A tree node is a cons of its two
; subtrees, a leaf a cons of two NILs.  The checksum is the number of nodes
; counted in the short-lived trees, the size of the long-lived tree and the
; length of the list.
(defun make-tree (d)
  (if (= d 0)
      (cons nil nil)
      (cons (make-tree (- d 1)) (make-tree (- d 1)))))

(defun populate (d node)
  (if (> d 0)
      (progn
        (rplaca node (cons nil nil))
        (rplacd node (cons nil nil))
        (populate (- d 1) (car node))
        (populate (- d 1) (cdr node)))))

(defun count-nodes (tree)
  (if (null (car tree))
      1
      (+ 1 (count-nodes (car tree)) (count-nodes (cdr tree)))))

(defun tree-size (d) (- (expt 2 (+ d 1)) 1))

(defun time-construction (d total)
  (let ((iterations (floor total (tree-size d))) (sum 0))
    (dotimes (i iterations)
      (let ((tree (cons nil nil)))
        (populate d tree)
        (setq sum (+ sum (count-nodes tree)))))
    (dotimes (i iterations)
      (setq sum (+ sum (count-nodes (make-tree d)))))
    sum))

(defun gcbench (long-depth max-depth total)
  (let ((long-lived (make-tree long-depth))
        (numbers nil)
        (sum 0))
    (dotimes (i 200000) (setq numbers (cons (* i 1.5) numbers)))
    (do ((d 4 (+ d 2))) ((> d max-depth))
      (setq sum (+ sum (time-construction d total))))
    (list sum (count-nodes long-lived) (length numbers))))

(print (gcbench 16 16 (* 4 (tree-size 16))))
