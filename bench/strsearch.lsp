; STRSEARCH: SEARCH on long strings.  Every occurrence of a few needles is
; counted in a string of about 200,000 characters, with the plain test, with
; a test function, and on the same text as a list.
(defun make-hay (n)
  (let ((s "abcab"))
    (dotimes (i n) (setq s (concatenate 'string s "abcabd" s)))
    s))

(defun count-hits (needle hay)
  (let ((n 0) (pos (search needle hay)))
    (loop
      (if (null pos) (return n))
      (setq n (+ n 1))
      (setq pos (search needle hay :start2 (+ pos 1))))))

(defun count-hits-test (needle hay)
  (let ((n 0) (pos (search needle hay :test (function equal))))
    (loop
      (if (null pos) (return n))
      (setq n (+ n 1))
      (setq pos (search needle hay :start2 (+ pos 1) :test (function equal))))))

(defun run ()
  (let ((hay (make-hay 15))
        (sum 0))
    (dotimes (i 20)
      (setq sum (+ sum (count-hits "abd" hay)))
      (setq sum (+ sum (count-hits "cabdabcab" hay)))
      (setq sum (+ sum (count-hits "abcabdabcabdabcabx" hay))))
    (setq sum (+ sum (count-hits-test "dab" hay)))
    (let ((short (map 'list (function identity) (subseq hay 0 20000))))
      (setq sum (+ sum (count-hits (map 'list (function identity) "bdab") short))))
    sum))

(print (run))
