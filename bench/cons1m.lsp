; CONS1M: a list of a million fresh elements built one CONS at a time, the
; heap growing from its start-up size; the checksum is the length.
(setq l nil)
(dotimes (i 1000000) (setq l (cons i l)))
(print (length l))
