; CONS10M: a list of ten million fresh elements built one CONS at a time, the
; heap growing from its start-up size to some 20 million live nodes; the
; checksum is the length.
(setq l nil)
(dotimes (i 10000000) (setq l (cons i l)))
(print (length l))
