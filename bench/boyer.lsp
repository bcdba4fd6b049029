; BOYER: a rewriter and tautology checker in the manner of the Boyer
; benchmark, with rules of our own.  Terms are symbols (variables) or lists
; (operator argument ...).  Each rule (lhs rhs) is filed under the operator
; of its left side; a term is rewritten bottom-up, trying the rules of its
; operator in order, and the result is checked for being a tautology over
; its IF tests.  The theorem is a chain of implications whose links are
; replaced by larger terms through SUBLIS.
(defvar *rules* nil)

(defun add-rule (rule)
  (let* ((op (car (car rule)))
         (entry (assoc op *rules*)))
    (if entry
        (rplacd entry (append (cdr entry) (list rule)))
        (setq *rules* (cons (list op rule) *rules*)))))

(defun add-rules (rules)
  (mapc (function add-rule) rules))

(add-rules
 '(((and p q) (if p (if q (t) (f)) (f)))
   ((or p q) (if p (t) (if q (t) (f))))
   ((not p) (if p (f) (t)))
   ((implies p q) (if p (if q (t) (f)) (t)))
   ((iff p q) (and (implies p q) (implies q p)))
   ((if (t) a b) a)
   ((if (f) a b) b)
   ((if a b b) b)
   ((if (if a b c) d e) (if a (if b d e) (if c d e)))
   ((zerop x) (equal x (zero)))
   ((equal (plus a b) (zero)) (and (zerop a) (zerop b)))
   ((equal (times a b) (zero)) (or (zerop a) (zerop b)))
   ((plus (plus x y) z) (plus x (plus y z)))
   ((times (times x y) z) (times x (times y z)))
   ((times x (plus y z)) (plus (times x y) (times x z)))
   ((append (append x y) z) (append x (append y z)))
   ((reverse (append a b)) (append (reverse b) (reverse a)))
   ((reverse (reverse x)) (fix-list x))
   ((length (reverse x)) (length x))
   ((length (append a b)) (plus (length a) (length b)))
   ((member x (append a b)) (or (member x a) (member x b)))
   ((member x (reverse y)) (member x y))
   ((member x (fix-list y)) (member x y))
   ((difference x x) (zero))
   ((difference (plus x y) x) (fix y))
   ((lessp (plus x y) (plus x z)) (lessp y z))
   ((lessp (remainder x y) y) (not (zerop y)))
   ((remainder x (one)) (zero))
   ((greaterp x y) (lessp y x))
   ((lesseqp x y) (not (lessp y x)))
   ((greatereqp x y) (not (lessp x y)))
   ((eqp x y) (equal (fix x) (fix y)))
   ((fix (fix x)) (fix x))
   ((nth (append a b) i) (if (lessp i (length a)) (nth a i) (nth b (difference i (length a)))))))

; Matching binds the variables of the pattern (its symbols) to parts of the
; term; a variable met again must be bound to an EQUAL part.
(defvar *bindings* nil)

(defun match (term pattern)
  (setq *bindings* nil)
  (match-part term pattern))

(defun match-part (term pattern)
  (cond ((atom pattern)
         (let ((binding (assoc pattern *bindings*)))
           (if binding
               (equal term (cdr binding))
               (progn (setq *bindings* (cons (cons pattern term) *bindings*)) t))))
        ((atom term) nil)
        ((eq (car term) (car pattern)) (match-args (cdr term) (cdr pattern)))
        (t nil)))

(defun match-args (terms patterns)
  (cond ((null terms) (null patterns))
        ((null patterns) nil)
        ((match-part (car terms) (car patterns)) (match-args (cdr terms) (cdr patterns)))
        (t nil)))

(defun rewrite (term)
  (if (atom term)
      term
      (rewrite-with-rules (cons (car term) (mapcar (function rewrite) (cdr term)))
                          (cdr (assoc (car term) *rules*)))))

(defun rewrite-with-rules (term rules)
  (cond ((null rules) term)
        ((match term (car (car rules)))
         (rewrite (sublis *bindings* (cadr (car rules)))))
        (t (rewrite-with-rules term (cdr rules)))))

(defun truep (x assumed)
  (or (equal x '(t)) (member x assumed :test (function equal))))

(defun falsep (x denied)
  (or (equal x '(f)) (member x denied :test (function equal))))

(defun tautologyp (x assumed denied)
  (cond ((truep x assumed) t)
        ((falsep x denied) nil)
        ((atom x) nil)
        ((eq (car x) 'if)
         (cond ((truep (cadr x) assumed) (tautologyp (caddr x) assumed denied))
               ((falsep (cadr x) denied) (tautologyp (cadddr x) assumed denied))
               (t (and (tautologyp (caddr x) (cons (cadr x) assumed) denied)
                       (tautologyp (cadddr x) assumed (cons (cadr x) denied))))))
        (t nil)))

(defun size (x)
  (if (atom x) 1 (+ (size (car x)) (size (cdr x)))))

(defvar *theorem*
  (sublis '((x . (lessp (remainder (plus a b) (times c d)) (times d c)))
            (y . (equal (plus (times a b) (times a c)) (zero)))
            (z . (member e (reverse (append (append u v) (reverse w)))))
            (u . (iff (zerop (difference (plus a b) a)) (eqp b (zero)))))
          '(implies (and (implies x y)
                         (and (implies y z) (implies z u)))
                    (implies x u))))

(defun run-boyer (n)
  (let ((proved 0) (total 0))
    (dotimes (i n)
      (let ((normal (rewrite *theorem*)))
        (if (tautologyp normal nil nil) (setq proved (+ proved 1)))
        (setq total (size normal))))
    (list proved total)))

(print (run-boyer 1))
