; WORDSIZED: counts the words of a text of 63,000 distinct words, each seen
; three times, in an EQUAL hash table made with :SIZE 4099.  Each occurrence
; is a fresh string.
(defun make-word (i) (concatenate 'string "w" (string (code-char (+ 97 (rem i 26)))) (format nil "~d" i)))

(defun run (n table)
  (dotimes (pass 3)
    (dotimes (i n)
      (let ((w (make-word i)))
        (setf (gethash w table) (+ 1 (gethash w table 0))))))
  (let ((sum 0))
    (maphash #'(lambda (k v) (setq sum (+ sum v))) table)
    `(,(hash-table-count table) ,sum)))

(print (run 63000 (make-hash-table :size 4099 :test #'equal)))
