;;;; loop.lsp: the extended LOOP of Common Lisp, written in VORLE itself.
;;;; Load it with (load "loop").  It makes LOOP a macro: a LOOP form that
;;;; holds a loop keyword (FOR, COLLECT, WHILE, ...) among its top-level
;;;; elements is the extended loop; any other LOOP form is the built-in
;;;; simple loop, unchanged.  Its helper names begin with %LOOP- and go into
;;;; the package current when it is loaded.
;;;;
;;;; Clauses: NAMED; FOR/AS with FROM, DOWNFROM, UPFROM, TO, UPTO, BELOW,
;;;; ABOVE, DOWNTO, BY; IN and ON (with BY); = ... THEN; ACROSS; BEING THE
;;;; HASH-KEYS/HASH-VALUES OF (with USING); AND between FOR clauses; WITH (and
;;;; AND); REPEAT; COLLECT, APPEND, NCONC, SUM, COUNT, MAXIMIZE, MINIMIZE
;;;; (and their -ING forms, with INTO); WHILE, UNTIL, ALWAYS, NEVER, THEREIS;
;;;; WHEN, IF, UNLESS with AND, ELSE, END and IT; DO, DOING, RETURN,
;;;; INITIALLY, FINALLY.  Variables may be destructuring patterns; type
;;;; declarations (OF-TYPE x, FIXNUM, FLOAT ...) are accepted and only give
;;;; a WITH variable without a form its start value (0 for numeric types).
;;;; (LOOP-FINISH) in the body ends the loop normally, running FINALLY.
;;;;
;;;; The expansion is a BLOCK around a LET* around a TAGBODY:
;;;;   (block name
;;;;     (let* (variables...)
;;;;       (tagbody initially... first-iteration-steps...
;;;;        %loop-next body... steps... (go %loop-next)
;;;;        %loop-end finally...)
;;;;       result))
;;;; where the steps and tests that end both the first-iteration code and
;;;; the code after each pass move to the top of the pass, written once.
;;;; Every termination test is a statement (WHEN test (GO %LOOP-END)) of the
;;;; TAGBODY, and the step back is a statement (GO %LOOP-NEXT), which the
;;;; evaluator carries out without a jump; lists are collected through a
;;;; tail pointer.  So a pass conses nothing beyond what is collected.  The
;;;; macro expands each time its form is evaluated unless *DISPLACE-MACROS*
;;;; is set, which keeps the expansion in place of the form: set it for
;;;; code that evaluates a LOOP form many times (a LOOP inside a function or
;;;; inside another loop).

;;; The keywords

;; Name of a loop keyword -> its keyword; synonyms map to one keyword.
(defvar %loop-keywords (make-hash-table :test #'equal :size 127))

(dolist (k '((for . :for) (as . :for) (with . :with) (initially . :initially)
             (finally . :finally) (named . :named) (repeat . :repeat)
             (while . :while) (until . :until) (always . :always)
             (never . :never) (thereis . :thereis) (do . :do) (doing . :do)
             (return . :return)
             (collect . :collect) (collecting . :collect)
             (append . :append) (appending . :append)
             (nconc . :nconc) (nconcing . :nconc)
             (sum . :sum) (summing . :sum) (count . :count) (counting . :count)
             (maximize . :maximize) (maximizing . :maximize)
             (minimize . :minimize) (minimizing . :minimize)
             (when . :when) (if . :if) (unless . :unless)
             (and . :and) (else . :else) (end . :end)
             (from . :from) (downfrom . :downfrom) (upfrom . :upfrom)
             (to . :to) (upto . :upto) (below . :below) (above . :above)
             (downto . :downto) (by . :by) (in . :in) (on . :on) (= . :=)
             (then . :then) (across . :across) (into . :into) (it . :it)
             (being . :being) (the . :the) (each . :the) (of . :of) (using . :using)
             (hash-key . :hash-key) (hash-keys . :hash-key)
             (hash-value . :hash-value) (hash-values . :hash-value)
             (of-type . :of-type)))
  (setf (gethash (symbol-name (car k)) %loop-keywords) (cdr k)))

;; The keywords that start a clause: a LOOP form holding one of them at its
;; top level is an extended loop.
(defvar %loop-clause-keywords
  '(:for :with :initially :finally :named :repeat :while :until :always
    :never :thereis :do :return :collect :append :nconc :sum :count
    :maximize :minimize :when :if :unless))

;; The keyword x stands for, or NIL.
(defun %loop-kw (x)
  (and (symbolp x) x (gethash (symbol-name x) %loop-keywords)))

;;; The state of one expansion (bound by %LOOP-EXPAND)

(defvar %loop-tokens nil)      ; the clauses not yet parsed
(defvar %loop-name nil)        ; the block name
(defvar %loop-bindings nil)    ; LET* bindings, last first
(defvar %loop-prologue nil)    ; INITIALLY forms, last first
(defvar %loop-before nil)      ; first-iteration steps and tests, last first
(defvar %loop-body nil)        ; the body, last first
(defvar %loop-after nil)       ; steps and tests of the later passes, last first
(defvar %loop-epilogue nil)    ; FINALLY forms, last first
(defvar %loop-accums nil)      ; (name kind var head tail temp) per accumulator
(defvar %loop-result nil)      ; the form giving the loop's value
(defvar %loop-result-kind nil) ; what set it: :list, :number, :max, :min, :test
(defvar %loop-it nil)          ; the variable IT means here, or NIL
(defvar %loop-it-used nil)     ; set when IT was used

(defun %loop-error (message &rest args)
  (apply #'error (concatenate 'string "LOOP: " message) args))

(defun %loop-pop ()
  (if %loop-tokens
      (let ((x (car %loop-tokens)))
        (setq %loop-tokens (cdr %loop-tokens))
        x)
      (%loop-error "the clauses end too early")))

;; The next token is the keyword k: it is taken and T is returned.
(defun %loop-next-is (k)
  (when (and %loop-tokens (eq (%loop-kw (car %loop-tokens)) k))
    (setq %loop-tokens (cdr %loop-tokens))
    t))

;; A form (the IT of a conditional is its test's value).
(defun %loop-form ()
  (let ((x (%loop-pop)))
    (if (and %loop-it (eq (%loop-kw x) :it))
        (progn (setq %loop-it-used t) %loop-it)
        x)))

;; The compound forms that follow (DO, INITIALLY, FINALLY).
(defun %loop-compound-forms ()
  (let ((forms nil))
    (do () ((not (consp (car %loop-tokens))))
      (setq forms (cons (%loop-pop) forms)))
    (nreverse forms)))

(defun %loop-bind (var value)
  (setq %loop-bindings (cons (list var value) %loop-bindings)))

;; A type declaration after a variable or an accumulated form is skipped;
;; the type, or NIL.
(defun %loop-type ()
  (cond ((%loop-next-is :of-type) (%loop-pop))
        ((and (symbolp (car %loop-tokens)) (car %loop-tokens)
              (member (symbol-name (car %loop-tokens))
                      '("FIXNUM" "FLOAT" "INTEGER" "NUMBER") :test #'string=))
         (%loop-pop))
        (t nil)))

;; The value a WITH variable of that type starts with when it has no form:
;; zero for the numeric types, NIL for the others.
(defun %loop-default-value (type)
  (let ((name (cond ((and (consp type) (symbolp (car type))) (symbol-name (car type)))
                    ((and type (symbolp type)) (symbol-name type)))))
    (cond ((null name) nil)
          ((member name '("FIXNUM" "INTEGER" "NUMBER" "BIT" "UNSIGNED-BYTE" "SIGNED-BYTE"
                          "RATIONAL" "REAL")
                   :test #'string=)
           0)
          ((member name '("FLOAT" "SHORT-FLOAT" "SINGLE-FLOAT" "DOUBLE-FLOAT" "LONG-FLOAT")
                   :test #'string=)
           0.0)
          (t nil))))

;;; Destructuring

;; The variables of a pattern: a symbol, NIL (nothing) or a tree of them.
(defun %loop-pattern-vars (pattern)
  (cond ((null pattern) nil)
        ((symbolp pattern) (list pattern))
        ((consp pattern) (append (%loop-pattern-vars (car pattern))
                                 (%loop-pattern-vars (cdr pattern))))
        (t (%loop-error "bad variable ~S" pattern))))

;; (variable form) pairs that give the pattern's variables their parts of
;; the value of form, in order (a SETQ or LET* list).  A pattern that is a
;; cons first takes the value into a new variable, which is bound to NIL
;; when bind-temps is set.
(defun %loop-destructure (pattern form bind-temps)
  (cond ((null pattern) nil)
        ((symbolp pattern) (list (list pattern form)))
        ((consp pattern)
         (let ((v (if (and (symbolp form) form) form (gensym))))
           (when (and bind-temps (not (eq v form))) (%loop-bind v nil))
           (append (if (eq v form) nil (list (list v form)))
                   (%loop-destructure (car pattern) (list 'car v) bind-temps)
                   (%loop-destructure (cdr pattern) (list 'cdr v) bind-temps))))
        (t (%loop-error "bad variable ~S" pattern))))

;; The pattern's variables are bound to value (NIL by default).
(defun %loop-bind-pattern (pattern &optional value)
  (dolist (v (%loop-pattern-vars pattern)) (%loop-bind v value)))

;; (SETQ var form ...) for a list of pairs, or NIL for none.
(defun %loop-setq (pairs)
  (when pairs (cons 'setq (apply #'append pairs))))

;;; Iteration drivers
;;
;; A driver is (first-steps first-test first-pseudo steps test pseudo): the
;; first three run before the first pass, the other three after each pass.
;; Steps and pseudo-steps are (variable form) pairs, made before and after
;; the test, which ends the loop when it is true (NIL: no test).

(defun %loop-add-drivers (drivers)
  (if (cdr drivers)
      ;; FOR ... AND FOR ...: the steps of the group are made in parallel.
      (flet ((emit (steps test pseudo)
               (append (when steps (list (cons 'psetq (apply #'append steps))))
                       (when test (list `(when (or ,@test) (go %loop-end))))
                       (when pseudo (list (%loop-setq pseudo))))))
        (setq %loop-before
              (append (reverse (emit (mapcan #'(lambda (d) (append (nth 0 d) nil)) drivers)
                                     (mapcan #'(lambda (d) (and (nth 1 d) (list (nth 1 d)))) drivers)
                                     (mapcan #'(lambda (d) (append (nth 2 d) nil)) drivers)))
                      %loop-before))
        (setq %loop-after
              (append (reverse (emit (mapcan #'(lambda (d) (append (nth 3 d) nil)) drivers)
                                     (mapcan #'(lambda (d) (and (nth 4 d) (list (nth 4 d)))) drivers)
                                     (mapcan #'(lambda (d) (append (nth 5 d) nil)) drivers)))
                      %loop-after)))
      (let ((d (car drivers)))
        (setq %loop-before (%loop-push-steps (nth 0 d) (nth 1 d) (nth 2 d) %loop-before))
        (setq %loop-after (%loop-push-steps (nth 3 d) (nth 4 d) (nth 5 d) %loop-after)))))

;; The forms of one driver's steps, test and pseudo-steps pushed on code.
(defun %loop-push-steps (steps test pseudo code)
  (when steps (setq code (cons (%loop-setq steps) code)))
  (when test (setq code (cons `(when ,test (go %loop-end)) code)))
  (when pseudo (setq code (cons (%loop-setq pseudo) code)))
  code)

;; A form whose value is used once per pass: a constant stays in place,
;; anything else is evaluated once into a new variable.
(defun %loop-once (form)
  (if (or (numberp form) (and (consp form) (eq (car form) 'quote)))
      form
      (let ((g (gensym))) (%loop-bind g form) g)))

;; (f list) for a BY function: a named function is called directly.
(defun %loop-by-call (by var)
  (cond ((null by) (list 'cdr var))
        ((and (consp by) (member (car by) '(function quote)) (symbolp (cadr by)))
         (list (cadr by) var))
        (t (list 'funcall by var))))

(defun %loop-by-form ()
  (when (%loop-next-is :by)
    (let ((by (%loop-form)))
      (if (and (consp by) (member (car by) '(function quote)) (symbolp (cadr by)))
          by
          (let ((g (gensym))) (%loop-bind g by) g)))))

;; FOR var {FROM|DOWNFROM|UPFROM|TO|UPTO|BELOW|ABOVE|DOWNTO|BY} form ...
(defun %loop-for-arithmetic (var)
  (unless (and (symbolp var) var) (%loop-error "bad variable ~S" var))
  (let ((start nil) (limit nil) (test-kind nil) (step 1) (down nil) (done nil))
    (do () (done)
      (let ((k (%loop-kw (car %loop-tokens))))
        (cond ((member k '(:from :downfrom :upfrom))
               (when start (%loop-error "two starts for ~S" var))
               (%loop-pop)
               (when (eq k :downfrom) (setq down t))
               (setq start t)
               (%loop-bind var (%loop-form)))
              ((member k '(:to :upto :below :above :downto))
               (when limit (%loop-error "two limits for ~S" var))
               (%loop-pop)
               (when (member k '(:above :downto)) (setq down t))
               (setq test-kind k limit (%loop-once (%loop-form))))
              ((eq k :by)
               (%loop-pop)
               (setq step (%loop-once (%loop-form))))
              (t (setq done t)))))
    (unless start (%loop-bind var 0))
    (let* ((test (when limit
                   (list (cond ((member test-kind '(:to :upto :downto)) (if down '< '>))
                               ((eq test-kind :below) '>=)
                               (t '<=))
                         var limit)))
           (next (cond ((eql step 1) (list (if down '1- '1+) var))
                       (t (list (if down '- '+) var step)))))
      (list nil test nil (list (list var next)) test nil))))

;; FOR pattern IN list [BY f]
(defun %loop-for-in (var)
  (let ((l (gensym)))
    (%loop-bind l (%loop-form))
    (let ((by (%loop-by-form)))
      (%loop-bind-pattern var)
      (let ((pseudo (%loop-destructure var (list 'car l) t))
            (test (list 'endp l)))
        (list nil test pseudo (list (list l (%loop-by-call by l))) test pseudo)))))

;; FOR pattern ON list [BY f]
(defun %loop-for-on (var)
  (if (and (symbolp var) var)
      (progn
        (%loop-bind var (%loop-form))
        (let* ((by (%loop-by-form)) (test (list 'atom var)))
          (list nil test nil (list (list var (%loop-by-call by var))) test nil)))
      (let ((l (gensym)))
        (%loop-bind l (%loop-form))
        (let ((by (%loop-by-form)))
          (%loop-bind-pattern var)
          (let ((pseudo (%loop-destructure var l t)) (test (list 'atom l)))
            (list nil test pseudo (list (list l (%loop-by-call by l))) test pseudo))))))

;; FOR pattern = form [THEN form]
(defun %loop-for-equals (var)
  (%loop-bind-pattern var)
  (let* ((first (%loop-form))
         (then (if (%loop-next-is :then) (%loop-form) first)))
    (if (and (symbolp var) var)
        (list nil nil (list (list var first)) (list (list var then)) nil nil)
        (list nil nil (%loop-destructure var first t) nil nil (%loop-destructure var then t)))))

;; FOR pattern ACROSS vector
(defun %loop-for-across (var)
  (let ((v (gensym)) (i (gensym)) (n (gensym)))
    (%loop-bind v (%loop-form))
    (%loop-bind i 0)
    (%loop-bind n (list 'length v))
    (%loop-bind-pattern var)
    (let ((test (list '>= i n))
          (pseudo (%loop-destructure var (list 'aref v i) t)))
      (list nil test pseudo (list (list i (list '1+ i))) test pseudo))))

;; FOR var BEING THE HASH-KEYS|HASH-VALUES OF table [USING (HASH-VALUE|HASH-KEY other)]:
;; the entries are gathered into a list when the loop starts.
(defun %loop-for-being (var)
  (%loop-next-is :the)
  (let ((kind (%loop-kw (%loop-pop))) (table nil) (other nil))
    (unless (member kind '(:hash-key :hash-value))
      (%loop-error "only HASH-KEYS and HASH-VALUES can follow BEING"))
    (unless (%loop-next-is :of) (%loop-error "OF expected after ~A" (symbol-name kind)))
    (setq table (%loop-form))
    (when (%loop-next-is :using)
      (let ((u (%loop-pop)))
        (unless (and (consp u) (consp (cdr u))) (%loop-error "bad USING ~S" u))
        (setq other (cadr u))))
    (let ((l (gensym)) (entries (gensym)) (k (gensym)) (v (gensym)))
      (%loop-bind l `(let ((,entries nil))
                       (maphash #'(lambda (,k ,v) (setq ,entries (cons (cons ,k ,v) ,entries)))
                                ,table)
                       ,entries))
      (%loop-bind-pattern var)
      (when other (%loop-bind-pattern other))
      (let* ((entry (list 'car l))
             (key-var (if (eq kind :hash-key) var other))
             (value-var (if (eq kind :hash-key) other var))
             (pseudo (append (%loop-destructure key-var (list 'car entry) t)
                             (%loop-destructure value-var (list 'cdr entry) t)))
             (test (list 'endp l)))
        (list nil test pseudo (list (list l (list 'cdr l))) test pseudo)))))

;; One FOR clause after FOR or AND: its driver.
(defun %loop-for-driver ()
  (let ((var (%loop-pop)))
    (%loop-type)
    (let ((k (%loop-kw (car %loop-tokens))))
      (cond ((member k '(:from :downfrom :upfrom :to :upto :below :above :downto :by))
             (%loop-for-arithmetic var))
            ((eq k :in) (%loop-pop) (%loop-for-in var))
            ((eq k :on) (%loop-pop) (%loop-for-on var))
            ((eq k :=) (%loop-pop) (%loop-for-equals var))
            ((eq k :across) (%loop-pop) (%loop-for-across var))
            ((eq k :being) (%loop-pop) (%loop-for-being var))
            ((null %loop-tokens) (%loop-error "the clauses end too early"))
            (t (%loop-error "unknown FOR clause: ~S ~S" var (car %loop-tokens)))))))

(defun %loop-for ()
  (let ((drivers (list (%loop-for-driver))))
    (do () ((not (%loop-next-is :and)))
      (setq drivers (cons (%loop-for-driver) drivers)))
    (%loop-add-drivers (nreverse drivers))))

(defun %loop-repeat ()
  (let ((c (gensym)))
    (%loop-bind c (%loop-form))
    (let ((test (list '<= c 0)))
      (%loop-add-drivers (list (list nil test nil (list (list c (list '1- c))) test nil))))))

;; WITH pattern [type] [= form] {AND pattern [type] [= form]}
(defun %loop-with ()
  (let ((groups nil))
    (do ((more t (%loop-next-is :and))) ((not more))
      (let* ((var (%loop-pop))
             (type (%loop-type))
             (form (if (%loop-next-is :=) (%loop-form) (%loop-default-value type))))
        (setq groups (cons (cons var form) groups))))
    (setq groups (nreverse groups))
    (if (cdr groups)
        ;; WITH ... AND: every form is evaluated before any variable is bound.
        (let ((temps (mapcar #'(lambda (g) (let ((v (gensym))) (%loop-bind v (cdr g)) v)) groups)))
          (mapc #'(lambda (g v) (%loop-with-bind (car g) v)) groups temps))
        (%loop-with-bind (caar groups) (cdar groups)))))

(defun %loop-with-bind (pattern form)
  (dolist (pair (%loop-destructure pattern form nil))
    (setq %loop-bindings (cons pair %loop-bindings))))

;;; Accumulation

;; The accumulator named name (NIL: the loop's value) for kind, made when
;; it is first used: (name kind var head tail temp).
(defun %loop-accumulator (name kind)
  (let ((a (assoc name %loop-accums))
        (cls (cdr (assoc kind '((:collect . :list) (:append . :list) (:nconc . :list)
                                  (:sum . :number) (:count . :number)
                                  (:maximize . :max) (:minimize . :min))))))
    (cond (a (unless (eq (nth 1 a) cls)
               (if name
                   (%loop-error "~A cannot accumulate into ~S as well" (symbol-name kind) name)
                   (%loop-error "~A conflicts with the loop's other result" (symbol-name kind))))
             a)
          (t
           (when (and (null name) %loop-result-kind (not (eq %loop-result-kind cls)))
             (%loop-error "~A conflicts with the loop's other result" (symbol-name kind)))
           (let* ((var (or name (gensym)))
                  (head (when (eq cls :list) (gensym)))
                  (tail (when (eq cls :list) (gensym)))
                  (temp (when (member cls (quote (:max :min))) (gensym))))
             (cond ((eq cls :list)
                    (when name (%loop-bind var nil))
                    (%loop-bind head '(list nil))
                    (%loop-bind tail head))
                   ((eq cls :number) (%loop-bind var 0))
                   (t (%loop-bind var nil) (%loop-bind temp nil)))
             (setq a (list name cls var head tail temp))
             (setq %loop-accums (cons a %loop-accums))
             (unless name
               (setq %loop-result-kind cls
                     %loop-result (if (eq cls :list) (list 'cdr head) var)))
             a)))))

;; The forms of an accumulation clause (kind already taken).
(defun %loop-accumulate (kind)
  (let* ((form (%loop-form))
         (name (when (%loop-next-is :into) (%loop-pop))))
    (unless (symbolp name) (%loop-error "bad variable ~S" name))
    (%loop-type)
    (let* ((a (%loop-accumulator name kind))
           (var (nth 2 a)) (head (nth 3 a)) (tail (nth 4 a)) (temp (nth 5 a))
           (forms
            (cond ((eq kind :collect) `((rplacd ,tail (setq ,tail (list ,form)))))
                  ((eq kind :append) `((rplacd ,tail (append ,form nil)) (setq ,tail (last ,tail))))
                  ((eq kind :nconc) `((rplacd ,tail ,form) (setq ,tail (last ,tail))))
                  ((eq kind :sum) `((setq ,var (+ ,var ,form))))
                  ((eq kind :count) `((when ,form (setq ,var (1+ ,var)))))
                  (t `((setq ,temp ,form)
                       (when (or (null ,var) (,(if (eq kind :maximize) '> '<) ,temp ,var))
                         (setq ,var ,temp)))))))
      (if (and name head)
          (append forms `((setq ,var (cdr ,head))))
          forms))))

;;; Conditionals and the clauses they select

;; One clause a conditional may select, and those joined to it by AND.
(defun %loop-selectables ()
  (let ((forms (%loop-selectable)))
    (do () ((not (%loop-next-is :and)))
      (setq forms (append forms (%loop-selectable))))
    forms))

;; The forms of one selectable clause: DO, RETURN, an accumulation or a
;; conditional.
(defun %loop-selectable ()
  (let* ((x (%loop-pop)) (k (%loop-kw x)))
    (cond ((eq k :do)
           (or (%loop-compound-forms) (%loop-error "DO needs a compound form")))
          ((eq k :return) (list (list 'return-from %loop-name (%loop-form))))
          ((member k '(:collect :append :nconc :sum :count :maximize :minimize))
           (%loop-accumulate k))
          ((member k '(:when :if :unless)) (list (%loop-conditional k)))
          (t (%loop-error "~S cannot follow a conditional" x)))))

;; WHEN|IF|UNLESS test clause {AND clause} [ELSE clause {AND clause}] [END]
(defun %loop-conditional (k)
  (let* ((test (%loop-form))
         (it (gensym))
         (then nil) (else nil) (used nil))
    (let ((%loop-it it) (%loop-it-used nil))
      (setq then (%loop-selectables))
      (when (%loop-next-is :else) (setq else (%loop-selectables)))
      (setq used %loop-it-used))
    (%loop-next-is :end)
    (when used
      (%loop-bind it nil)
      (setq test (list 'setq it test)))
    (when (eq k :unless) (setq test (list 'not test)))
    (if else
        (list 'if test (cons 'progn then) (cons 'progn else))
        (list* 'when test then))))

;;; The clauses

(defun %loop-add-body (forms)
  (setq %loop-body (append (reverse forms) %loop-body)))

(defun %loop-test-result ()
  (cond ((null %loop-result-kind) (setq %loop-result-kind :test))
        ((not (eq %loop-result-kind :test))
         (%loop-error "ALWAYS, NEVER or THEREIS conflicts with the loop's other result"))))

(defun %loop-clause ()
  (let* ((x (car %loop-tokens)) (k (%loop-kw x)))
    (cond ((eq k :for) (%loop-pop) (%loop-for))
          ((eq k :with) (%loop-pop) (%loop-with))
          ((eq k :repeat) (%loop-pop) (%loop-repeat))
          ((eq k :initially) (%loop-pop)
           (setq %loop-prologue (append (reverse (%loop-compound-forms)) %loop-prologue)))
          ((eq k :finally) (%loop-pop)
           (setq %loop-epilogue (append (reverse (%loop-compound-forms)) %loop-epilogue)))
          ((eq k :while) (%loop-pop)
           (%loop-add-body (list `(unless ,(%loop-form) (go %loop-end)))))
          ((eq k :until) (%loop-pop)
           (%loop-add-body (list `(when ,(%loop-form) (go %loop-end)))))
          ((eq k :always) (%loop-pop)
           (%loop-test-result)
           (setq %loop-result t)
           (%loop-add-body (list `(unless ,(%loop-form) (return-from ,%loop-name nil)))))
          ((eq k :never) (%loop-pop)
           (%loop-test-result)
           (setq %loop-result t)
           (%loop-add-body (list `(when ,(%loop-form) (return-from ,%loop-name nil)))))
          ((eq k :thereis) (%loop-pop)
           (%loop-test-result)
           (let ((g (gensym)))
             (%loop-bind g nil)
             (%loop-add-body (list `(when (setq ,g ,(%loop-form)) (return-from ,%loop-name ,g))))))
          ((eq k :named) (%loop-error "NAMED must come first"))
          ((member k '(:do :return :collect :append :nconc :sum :count :maximize :minimize
                       :when :if :unless))
           (%loop-add-body (%loop-selectable)))
          (t (%loop-error "unknown clause ~S" x)))))

;; The expansion of an extended LOOP form.
(defun %loop-expand (forms)
  (let ((%loop-tokens forms) (%loop-name nil) (%loop-bindings nil)
        (%loop-prologue nil) (%loop-before nil) (%loop-body nil) (%loop-after nil)
        (%loop-epilogue nil) (%loop-accums nil) (%loop-result nil)
        (%loop-result-kind nil) (%loop-it nil) (%loop-it-used nil))
    (when (%loop-next-is :named)
      (setq %loop-name (%loop-pop))
      (unless (symbolp %loop-name) (%loop-error "bad name ~S" %loop-name)))
    (do () ((null %loop-tokens)) (%loop-clause))
    ;; The steps and tests that end both the first-iteration code and the
    ;; code after each pass are written once, at the top of each pass.
    (let ((top nil))
      (do () ((not (and %loop-before %loop-after
                        (equal (car %loop-before) (car %loop-after)))))
        (setq top (cons (car %loop-before) top)
              %loop-before (cdr %loop-before)
              %loop-after (cdr %loop-after)))
      `(block ,%loop-name
         (let* ,(nreverse %loop-bindings)
           (tagbody
              ,@(nreverse %loop-prologue)
              ,@(%loop-merge-setqs (nreverse %loop-before))
            %loop-next
              ,@(%loop-merge-setqs
                 (append top (nreverse %loop-body) (nreverse %loop-after)))
              (go %loop-next)
            %loop-end
              ,@(nreverse %loop-epilogue))
           ,%loop-result)))))

;; Adjacent SETQ statements become one: a statement fewer per pass.
(defun %loop-merge-setqs (forms)
  (let ((out nil))
    (dolist (f forms)
      (if (and (consp f) (eq (car f) 'setq) (consp out)
               (consp (car out)) (eq (caar out) 'setq)
               (oddp (length f)) (oddp (length (car out))))
          (setq out (cons (append (car out) (cdr f)) (cdr out)))
          (setq out (cons f out))))
    (nreverse out)))

;;; LOOP itself

;; The built-in simple LOOP is kept under LOOP's property :SIMPLE-LOOP (so
;; loading this file again, or in another package, finds it) and called as
;; %LOOP-SIMPLE.
(unless (get 'loop :simple-loop)
  (setf (get 'loop :simple-loop) (symbol-function 'loop)))
(setf (symbol-function '%loop-simple) (get 'loop :simple-loop))

(defmacro loop (&rest forms)
  (if (dolist (f forms nil)
        (when (and (symbolp f) (member (%loop-kw f) %loop-clause-keywords))
          (return t)))
      (%loop-expand forms)
      (cons '%loop-simple forms)))

;; Ends an extended loop as its termination tests do: FINALLY runs and the
;; loop returns its accumulated value.
(defmacro loop-finish () '(go %loop-end))
