; FMTREPORT: a report-printing loop.  Each line is made by FORMAT to a
; string from a constant control string with padded integers, hexadecimal,
; fixed-point numbers, an iteration over a list, a conditional and a case
; conversion; the checksum is the total length of the lines.
(defun str-len (s) #-(or sbcl clisp ecl) (flatc s) #+(or sbcl clisp ecl) (length s))
(defun report (n)
  (let ((total 0) (even t))
    (dotimes (i n)
      (dolist (item '((apple 1.25) (banana 0.5) (cherry 12.75)))
        (setq total
              (+ total
                 (str-len (format nil "~6D | ~{~10A | ~8,2F~} | ~X | ~:[odd~;even~] | ~(~A~)~%"
                                  i item i even 'Total))))
        (setq even (null even))))
    total))
(print (report 100000))
