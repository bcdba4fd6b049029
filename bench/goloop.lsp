; GOLOOP: TAGBODY loops that branch with GO, nested two deep.
(defun goloop (n m)
  (let ((i 0) (j 0) (sum 0))
    (tagbody
     outer
       (setq j 0)
     inner
       (setq sum (+ sum 1))
       (setq j (+ j 1))
       (if (< j m) (go inner))
       (setq i (+ i 1))
       (if (< i n) (go outer)))
    sum))
(print (goloop 2200 2200))
