;;;; common.lsp: everyday macros and functions of Common Lisp that the
;;;; built-in table lacks, written in VORLE itself.  Load it with
;;;; (load "common"); its names are interned in the package current when it
;;;; is loaded.  Names beginning with % are the library's own helpers.

;;; Places

;; The parts of a place for a macro that reads and then writes it:
;; (bindings access), where bindings is a LET* list that evaluates each
;; subform of the place once, left to right, and access is the place
;; rewritten over those bindings, good both for reading and for SETF.
;; A macro call used as a place is expanded first.  Places whose SETF
;; function takes its argument forms unevaluated (a *SETF-LAMBDA* property)
;; are used as they stand.
(defun %place-parts (place)
  (cond ((symbolp place) (list nil place))
        ((not (consp place)) (error "bad place form: ~S" place))
        (t (let ((expanded (macroexpand place)))
             (cond ((not (eq expanded place)) (%place-parts expanded))
                   ((not (symbolp (car place))) (error "bad place form: ~S" place))
                   ((eq (car place) 'getf) (%getf-place-parts place))
                   ((and (get (car place) '*setf-lambda*) (not (get (car place) '*setf*)))
                    (list nil place))
                   (t (%evaluated-place-parts place)))))))

(defun %evaluated-place-parts (place)
  (let ((bindings nil) (args nil))
    (dolist (arg (cdr place))
      (if (constantp arg)
          (setq args (cons arg args))
          (let ((g (gensym)))
            (setq bindings (cons (list g arg) bindings))
            (setq args (cons g args)))))
    (list (nreverse bindings) (cons (car place) (nreverse args)))))

;; (GETF inner indicator [default]): the inner place is itself a place.
(defun %getf-place-parts (place)
  (let* ((inner (%place-parts (cadr place)))
         (rest (%evaluated-place-parts (cons 'getf (cddr place)))))
    (list (append (car inner) (car rest))
          (list* 'getf (cadr inner) (cdr (cadr rest))))))

;; (let* bindings . body), or the body alone when there are no bindings.
(defun %with-bindings (bindings body)
  (if bindings
      (list* 'let* bindings body)
      (if (cdr body) (cons 'progn body) (car body))))

(defmacro incf (place &optional (delta 1))
  "Adds DELTA (default 1) to the place and returns the new value."
  (let ((parts (%place-parts place)))
    (%with-bindings (car parts)
                    (list `(setf ,(cadr parts) (+ ,(cadr parts) ,delta))))))

(defmacro decf (place &optional (delta 1))
  "Subtracts DELTA (default 1) from the place and returns the new value."
  (let ((parts (%place-parts place)))
    (%with-bindings (car parts)
                    (list `(setf ,(cadr parts) (- ,(cadr parts) ,delta))))))

;; The item is evaluated before the place's subforms, as in Common Lisp.
(defmacro push (item place)
  "Conses ITEM onto the list in the place and returns the new list."
  (let ((parts (%place-parts place)) (g (gensym)))
    `(let* ((,g ,item) ,@(car parts))
       (setf ,(cadr parts) (cons ,g ,(cadr parts))))))

(defmacro pushnew (item place &rest keys)
  "PUSH unless ITEM is already a member of the list (ADJOIN with the keys)."
  (let ((parts (%place-parts place)) (g (gensym)))
    `(let* ((,g ,item) ,@(car parts))
       (setf ,(cadr parts) (adjoin ,g ,(cadr parts) ,@keys)))))

(defmacro pop (place)
  "Removes the first element of the list in the place and returns it."
  (let ((parts (%place-parts place)) (g (gensym)))
    `(let* (,@(car parts) (,g ,(cadr parts)))
       (setf ,(cadr parts) (cdr ,g))
       (car ,g))))

;; Each place gets the value of the next one; the last gets the value of
;; the last form; the result is the old value of the first place.
(defmacro shiftf (&rest places-and-value)
  "Gives each place the value of the next, the last the value form; returns the old first value."
  (when (null (cdr places-and-value))
    (error "SHIFTF needs a place and a value"))
  (let* ((places (butlast places-and-value))
         (parts (mapcar #'%place-parts places))
         (olds (mapcar #'(lambda (p) (gensym)) places))
         (bindings nil))
    (dolist (p parts) (setq bindings (append bindings (car p))))
    `(let* (,@bindings
            ,@(mapcar #'(lambda (old p) (list old (cadr p))) olds parts))
       ,@(mapcar #'(lambda (p new) `(setf ,(cadr p) ,new))
                 parts
                 (append (cdr olds) (last places-and-value)))
       ,(car olds))))

;; Each place gets the value of the next one and the last that of the first;
;; the result is NIL.
(defmacro rotatef (&rest places)
  "Rotates the values of the places left; returns NIL."
  (when places
    (let* ((parts (mapcar #'%place-parts places))
           (olds (mapcar #'(lambda (p) (gensym)) places))
           (bindings nil))
      (dolist (p parts) (setq bindings (append bindings (car p))))
      `(let* (,@bindings
              ,@(mapcar #'(lambda (old p) (list old (cadr p))) olds parts))
         ,@(mapcar #'(lambda (p new) `(setf ,(cadr p) ,new))
                   parts
                   (append (cdr olds) (list (car olds))))
         nil))))

;;; Streams

;; (WITH-OPEN-FILE (var name option...) body...): the file is closed however
;; the body is left.
(defmacro with-open-file (spec &rest body)
  "Binds VAR to (OPEN name . options) around the body and closes the stream however it is left."
  (let ((var (car spec)))
    `(let ((,var (open ,@(cdr spec))))
       (unwind-protect (progn ,@body)
         (when ,var (close ,var))))))

;; (WITH-OUTPUT-TO-STRING (var) body...): the text written to var.
(defmacro with-output-to-string (spec &rest body)
  "Binds VAR to a string output stream around the body and returns the string written."
  (let ((var (car spec)))
    `(let ((,var (make-string-output-stream)))
       ,@body
       (get-output-stream-string ,var))))

;; (WITH-INPUT-FROM-STRING (var string [start [end]]) body...).
(defmacro with-input-from-string (spec &rest body)
  "Binds VAR to a stream that reads the string around the body."
  `(let ((,(car spec) (make-string-input-stream ,@(cdr spec))))
     ,@body))

(defun write-string (string &optional (stream *standard-output*))
  "Writes the characters of the string to the stream and returns the string."
  (princ string stream)
  string)

(defun write-line (string &optional (stream *standard-output*))
  "Writes the string and a newline to the stream and returns the string."
  (princ string stream)
  (terpri stream)
  string)

;; The object read from string and the index of the first character not
;; read, as two values.
(defun read-from-string (string &optional (eof-error-p t) eof-value)
  "Reads an object from the string; a second value is the index after it."
  (let* ((s (make-string-input-stream string))
         (marker (cons nil nil))
         (value (read s nil marker))
         (left 0))
    (when (eq value marker)
      (if eof-error-p
          (error "end of string in READ-FROM-STRING: ~S" string)
          (setq value eof-value)))
    (do () ((null (read-char s nil nil))) (setq left (1+ left)))
    (values value (- (length string) left))))

;;; Conditions and assertions

;; The test is tried again each time the user continues from the break loop.
;; The places are not offered for a new value (assign them in the break
;; loop instead); a format string and its arguments replace the message.
(defmacro assert (test &optional places datum &rest args)
  "Signals an error unless the test is true."
  `(do () (,test nil)
     (cerror "test the assertion again"
             ,@(if datum (cons datum args) (list "assertion failed: ~S" (list 'quote test))))))

(defmacro check-type (place type)
  "Signals an error unless the value of the place is of the type."
  `(do () ((typep ,place ',type) nil)
     (cerror "check the type again" "the value of ~S is ~S, not of type ~S"
             ',place ,place ',type)))

;; The value of form, or NIL when an error ends it (reported or not, as
;; ERRSET without printing does).
(defmacro ignore-errors (form)
  "The value of the form, or NIL when an error ends it (not reported)."
  `(car (errset ,form nil)))

;;; Conditionals

(defun %case-keys (clause)
  (if (listp (car clause)) (car clause) (list (car clause))))

;; CASE whose clauses must match: no match signals an error with the key.
(defmacro ecase (keyform &rest clauses)
  "CASE that signals an error when no clause matches."
  (let ((g (gensym)) (keys nil))
    (dolist (c clauses) (setq keys (append keys (%case-keys c))))
    `(let ((,g ,keyform))
       (case ,g ,@clauses
         (t (error "~S is not one of ~S" ,g ',keys))))))

(defmacro typecase (keyform &rest clauses)
  "Evaluates the clause whose type the key value is of."
  (let ((g (gensym)))
    `(let ((,g ,keyform))
       (cond ,@(mapcar #'(lambda (c)
                           (if (member (car c) '(t otherwise))
                               `(t ,@(cdr c))
                               `((typep ,g ',(car c)) ,@(cdr c))))
                       clauses)))))

(defmacro etypecase (keyform &rest clauses)
  "TYPECASE that signals an error when no clause matches."
  (let ((g (gensym)))
    `(let ((,g ,keyform))
       (typecase ,g ,@clauses
         (t (error "~S is not of any type in ~S" ,g ',(mapcar #'car clauses)))))))

;;; Multiple values

(defmacro multiple-value-bind (vars form &rest body)
  "Binds the variables to the values of the form around the body."
  `(multiple-value-call #'(lambda (&optional ,@vars &rest ,(gensym)) ,@body) ,form))

(defmacro multiple-value-list (form)
  "The list of the values of the form."
  `(multiple-value-call #'list ,form))

;; Assigns the values to the variables (NIL to those without one); the
;; result is the primary value.
(defmacro multiple-value-setq (vars form)
  "Assigns the variables the values of the form; returns the first."
  (let ((g (gensym)) (i -1))
    `(let ((,g (multiple-value-list ,form)))
       ,@(mapcar #'(lambda (v) `(setq ,v (nth ,(setq i (1+ i)) ,g))) vars)
       (car ,g))))

(defun values-list (list)
  "Returns the elements of the list as multiple values."
  (apply #'values list))

;;; Destructuring

;; (DESTRUCTURING-BIND lambda-list expression body...): binds the lambda
;; list to the list that expression gives, as a call binds its parameters.
;; Required parameters may themselves be lambda lists, &BODY is &REST, and
;; a dotted tail is a rest parameter.  A list of the wrong shape signals the
;; errors of a call: "too few arguments", "too many arguments" and so on.
(defmacro destructuring-bind (lambda-list expression &rest body)
  "Binds the variables of a nested lambda list to the parts of the value around the body."
  (let ((n (%dotted-tail-count lambda-list)))
    (if n
        `(apply ,(%destructuring-lambda lambda-list body) (%spread-dotted ,expression ,n))
        `(apply ,(%destructuring-lambda lambda-list body) ,expression))))

(defun %destructuring-lambda (lambda-list body)
  (let ((flat nil) (nested nil) (required t))
    (do ((l lambda-list (cdr l)))
        ((not (consp l))
         (when l (setq flat (cons l (if required flat (cons '&rest flat))))))
      (let ((p (car l)))
        (cond ((eq p '&body) (setq flat (cons '&rest flat) required nil))
              ((member p '(&optional &rest &key &aux &allow-other-keys))
               (setq flat (cons p flat) required nil))
              ((and required (consp p))
               (let ((g (gensym)))
                 (setq flat (cons g flat))
                 (setq nested (cons (list p g) nested))))
              (t (setq flat (cons p flat))))))
    (dolist (n nested)
      (setq body (list `(destructuring-bind ,(car n) ,(cadr n) ,@body))))
    `#'(lambda ,(nreverse flat) ,@body)))

;; (a b . tail) after only required parameters: the tail is one more
;; required parameter, and the list its value is spread to match.
(defun %dotted-tail-count (lambda-list)
  (let ((n 0))
    (do ((l lambda-list (cdr l)))
        ((not (consp l)) (and l n))
      (when (member (car l) '(&optional &rest &body &key &aux &allow-other-keys))
        (return nil))
      (setq n (1+ n)))))

;; The first n elements of list followed by what is left after them as one
;; element; a list shorter than n gives its elements alone.
(defun %spread-dotted (list n)
  (let ((head nil))
    (dotimes (i n)
      (unless (consp list) (return-from %spread-dotted (nreverse head)))
      (setq head (cons (car list) head) list (cdr list)))
    (nreverse (cons list head))))

;;; Lists

(defun copy-list (list)
  "A copy of the top level of the list."
  (if (consp list)
      (let* ((head (cons (car list) nil)) (tail head))
        (do ((l (cdr list) (cdr l)))
            ((not (consp l)) (rplacd tail l) head)
          (setq tail (cdr (rplacd tail (cons (car l) nil))))))
      list))

(defun copy-tree (tree)
  "A copy of the whole tree of conses."
  (if (consp tree)
      (cons (copy-tree (car tree)) (copy-tree (cdr tree)))
      tree))

(defun make-list (size &key initial-element)
  "A new list of SIZE elements, each INITIAL-ELEMENT."
  (let ((l nil))
    (dotimes (i size l) (setq l (cons initial-element l)))))

(defun acons (key datum alist)
  "The association list with the pair (KEY . DATUM) in front."
  (cons (cons key datum) alist))

(defun pairlis (keys data &optional alist)
  "The pairs of the keys and data added in front of the association list."
  (do ((k keys (cdr k)) (d data (cdr d)))
      ((or (null k) (null d))
       (when (or k d) (error "PAIRLIS: lists of different lengths"))
       alist)
    (setq alist (acons (car k) (car d) alist))))

(defun rassoc (item alist &key (test #'eql) key)
  "The first pair of the association list whose CDR matches the item, or NIL."
  (dolist (pair alist nil)
    (when (and (consp pair)
               (funcall test item (if key (funcall key (cdr pair)) (cdr pair))))
      (return pair))))

(defun member-if (predicate list &key key)
  "The tail of the list that starts with an element satisfying the predicate, or NIL."
  (do ((l list (cdr l)))
      ((not (consp l)) nil)
    (when (funcall predicate (if key (funcall key (car l)) (car l)))
      (return l))))

(defun assoc-if (predicate alist &key key)
  "The first pair of the association list whose CAR satisfies the predicate, or NIL."
  (dolist (pair alist nil)
    (when (and (consp pair)
               (funcall predicate (if key (funcall key (car pair)) (car pair))))
      (return pair))))

;;; Declarations

;; Declarations are accepted and ignored, so code written with them runs;
;; a SPECIAL declaration has no effect (DEFVAR makes a variable special).
(defmacro declare (&rest specifiers)
  "Ignores the declarations."
  nil)
(defmacro the (type form)
  "Returns the value of the form; the type is ignored."
  form)

;;; Functions and numbers

;; EQUAL that ignores the case of characters and strings, compares numbers
;; with = and looks into vectors.
(defun equalp (x y)
  "EQUAL that ignores case, compares numbers with = and looks into vectors."
  (cond ((eq x y) t)
        ((characterp x) (and (characterp y) (char-equal x y)))
        ((numberp x) (and (numberp y) (= x y)))
        ((stringp x) (and (stringp y) (string-equal x y)))
        ((consp x) (and (consp y) (equalp (car x) (car y)) (equalp (cdr x) (cdr y))))
        ((arrayp x)
         (and (arrayp y) (not (stringp y)) (= (length x) (length y))
              (dotimes (i (length x) t)
                (unless (equalp (aref x i) (aref y i)) (return nil)))))
        (t (equal x y))))

(defun constantly (value)
  "A function that returns the value whatever its arguments."
  #'(lambda (&rest args) value))

(defun functionp (x)
  "T for a SUBR or a closure."
  (and (member (type-of x) '(subr closure)) t))

(defun keywordp (x)
  "T for a symbol of the KEYWORD package."
  (and (symbolp x) (eq (symbol-package x) (find-package "KEYWORD"))))

(defun signum (x)
  "The sign of the number: -1, 0 or 1 (flonums for a flonum), or it over its magnitude for a complex."
  (cond ((complexp x) (if (zerop x) x (/ x (abs x))))
        ((plusp x) (if (floatp x) 1.0 1))
        ((minusp x) (if (floatp x) -1.0 -1))
        (t x)))


;;; Questions

;; Asks a question on *STANDARD-OUTPUT* (the FORMAT control and its
;; arguments, then "(y or n) ") and reads the answer as a line from
;; *STANDARD-INPUT*: y or yes is T, n or no is NIL, in either case; anything
;; else asks again.  Empty lines are passed over; end of input answers NIL.
(defun %ask (answers control args)
  (loop
    (fresh-line)
    (when control (apply #'format t control args) (princ " "))
    (princ (car answers))
    (let ((line ""))
      ;; Empty lines (the end of the line the question was typed on) are
      ;; passed over.
      (loop
        (setq line (read-line *standard-input* nil nil))
        (when (or (null line) (string/= (string-trim " " line) "")) (return)))
      (when (null line) (return nil))
      (setq line (string-upcase (string-trim " " line)))
      (cond ((member line (cadr answers) :test #'string=) (return t))
            ((member line (caddr answers) :test #'string=) (return nil))
            (t (format t "Please answer ~A.~%" (cadddr answers)))))))

(defun y-or-n-p (&optional control &rest args)
  "Asks the question and reads y or n; T for yes."
  (%ask '("(y or n) " ("Y" "YES") ("N" "NO") "y or n") control args))

(defun yes-or-no-p (&optional control &rest args)
  "Asks the question and reads yes or no; T for yes."
  (%ask '("(yes or no) " ("YES") ("NO") "yes or no") control args))
