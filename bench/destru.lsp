; DESTRU: 100 lists of 30 numbers each are rebuilt in place, round after
; round: every list is reversed in place (by NREVERSE and by a loop of
; RPLACDs in turn), neighbouring lists are joined by NCONC and cut apart again
; at a moving point, and every list is rotated by one cons.  No cons is made
; after the start; the checksum is the total length (which must stay 3000)
; and the sum of the first elements.
(defun nrev (l)
  (let ((prev nil))
    (do () ((null l) prev)
      (let ((next (cdr l)))
        (rplacd l prev)
        (setq prev l)
        (setq l next)))))

(defun make-lists (n m)
  (let ((lists nil) (k (* n m)))
    (dotimes (i n lists)
      (let ((l nil))
        (dotimes (j m)
          (setq k (- k 1))
          (setq l (cons k l)))
        (setq lists (cons l lists))))))

(defun len (l)
  (do ((n 0 (+ n 1)) (l l (cdr l))) ((null l) n)))

(defvar *point* 0)

; The next cut point, from 1 to n - 1 for a list of n >= 2 conses.
(defun next-point (n)
  (setq *point* (+ *point* 7))
  (do () ((< *point* (- n 1)))
    (setq *point* (- *point* (- n 1))))
  (+ *point* 1))

; Joins the lists in the CARs of two neighbouring cells and cuts the result
; into two non-empty lists again, stored back in the same cells.
(defun splice (cell)
  (let* ((joined (nconc (car cell) (cadr cell)))
         (k (next-point (len joined)))
         (before (nthcdr (- k 1) joined)))
    (rplaca (cdr cell) (cdr before))
    (rplacd before nil)
    (rplaca cell joined)))

(defun rotate (l)
  (if (null (cdr l))
      l
      (let ((rest (cdr l)))
        (rplacd l nil)
        (nconc rest l))))

(defun round-once (lists builtin)
  (if builtin
      (mapl (function (lambda (cell) (rplaca cell (nreverse (car cell))))) lists)
      (mapl (function (lambda (cell) (rplaca cell (nrev (car cell))))) lists))
  (do ((cell lists (cddr cell))) ((null (cdr cell)))
    (splice cell))
  (do ((cell (cdr lists) (cddr cell))) ((null (cdr cell)))
    (splice cell))
  (mapl (function (lambda (cell) (rplaca cell (rotate (car cell))))) lists))

(defun run-destru (rounds)
  (let ((lists (make-lists 100 30)) (builtin t))
    (dotimes (i rounds)
      (round-once lists builtin)
      (setq builtin (not builtin)))
    (let ((total 0) (sum 0))
      (dolist (l lists)
        (setq total (+ total (len l)))
        (setq sum (+ sum (car l))))
      (list total sum))))

(print (run-destru 1500))
