#!/usr/bin/env python3
"""Random Lisp programs for the differential campaign (see campaign.py).

    gen_program.py SEED [--defects] [--size N]

A program is a prelude (special variables, a structure, a class with methods,
helper functions and macros) followed by top-level forms whose values are
printed.  Everything is deterministic from the seed: no addresses are
printed on purpose (the runner masks the ones that slip out, such as a
closure in an error report), no timing, no ROOM figures, and RANDOM only
with a fixed state.  The programs stay shallow (recursion a few dozen deep)
so that the GC-stress build, with its smaller stacks, behaves the same.

Programs that reach the known open faults (PEEK/POKE of bad addresses, break
loops at the edge of the stacks, circular lists handed to PROGV, APPLY or
MULTIPLE-VALUE-CALL) are only generated with --defects,
so that a campaign without it finds new faults.
"""
import random
import sys

TYPES = ("int", "num", "list", "str", "any")

INT_LITERALS = [0, 1, -1, 2, 3, 5, 7, 10, 42, -17, 100, 127, 254, 255, -127, -128, 1000,
                65535, 2147483647, -2147483648, 2147483648, -2147483649, 4294967296,
                12345678901234567890, -98765432109876543210987, 2 ** 64, -(2 ** 64) + 1,
                3 ** 45]
STR_LITERALS = ['""', '"abc"', '"Hello World"', '"  padded  "', '"a\\"b"', '"MiXeD case"',
                '"x"', '"12345"', '"tab\there"', '"foo-bar baz"']
SYMBOLS = ["a", "b", "foo", "bar", ":key", "nil", "t", "fz-sym", "|Odd Name|"]
CHARS = ["#\\a", "#\\Z", "#\\space", "#\\0", "#\\newline", "#\\-", "#\\x"]

# Special variables declared in the prelude; PROGV and LET rebind them.
SPECIALS = ["*fz-a*", "*fz-b*", "*fz-c*"]


class Gen:
    def __init__(self, seed, defects=False, size=None):
        self.r = random.Random(seed)
        self.defects = defects
        self.size = size if size is not None else self.r.randint(12, 28)
        self.counter = 0
        self.globals = []  # (name, type)
        self.funcs = []    # (name, arity, type): every argument is an int
        self.tags = []     # catch tags live around the current form

    # -- helpers ---------------------------------------------------------
    def fresh(self, stem="v"):
        self.counter += 1
        return "fz-%s%d" % (stem, self.counter)

    def chance(self, p):
        return self.r.random() < p

    def pick(self, seq):
        return self.r.choice(seq)

    def small(self, lo=0, hi=8):
        return self.r.randint(lo, hi)

    def vars_of(self, env, t):
        return [n for n, ty in env if ty == t or t == "any" or (t == "num" and ty == "int")]

    # -- typed expressions -------------------------------------------------
    def expr(self, t, env, d):
        if d <= 0 or self.chance(0.15):
            return self.leaf(t, env)
        if self.chance(0.3):
            return self.control(t, env, d)
        return getattr(self, "gen_" + t)(env, d)

    def leaf(self, t, env):
        vs = self.vars_of(env, t)
        if vs and self.chance(0.6):
            return self.pick(vs)
        if t == "int":
            return str(self.pick(INT_LITERALS))
        if t == "num":
            return self.pick([str(self.pick(INT_LITERALS)), "1/3", "-7/2", "2.5", "-0.125", "1.0e10",
                              "3/4", "0.0"])
        if t == "list":
            n = self.small(0, 5)
            items = " ".join(str(self.r.randint(-20, 50)) for _ in range(n))
            # A quoted list is part of the program's code: the destructive
            # operations below then cut the code itself.
            return self.pick(["'(%s)" % items, "(list %s)" % items])
        if t == "str":
            return self.pick(STR_LITERALS)
        return self.pick([str(self.pick(INT_LITERALS)), self.pick(STR_LITERALS),
                          "'" + self.pick(SYMBOLS), self.pick(CHARS), "nil", "t",
                          "'(1 (2 3) \"s\" #\\c . 4)", "#(1 \"two\" three)", "1/3", "2.5",
                          "'#C(1 2)"])

    def nz(self, env, d):
        """An integer expression that is never zero."""
        return "(1+ (abs %s))" % self.expr("int", env, d)

    def gen_int(self, env, d):
        e = lambda: self.expr("int", env, d - 1)
        l = lambda: self.expr("list", env, d - 1)
        s = lambda: self.expr("str", env, d - 1)
        c = self.r.randint(0, 49)
        if c == 42: return "(count %d %s :test #'%s)" % (self.small(-5, 20), l(), self.pick(["<", ">=", "eql", "/="]))
        if c == 43: return "(or (find %d %s :key #'abs) -1)" % (self.small(0, 20), l())
        if c == 44: return "(or (position %d %s :test (lambda (a b) (gc) (< a b))) -1)" % (self.small(-5, 20), l())
        if c == 45: return "(or (position %s %s) -1)" % (self.pick(CHARS), s())
        if c == 46: return "(count %s %s)" % (self.pick(CHARS), s())
        if c == 47: return "(if (%s #'%s %s) 1 0)" % (self.pick(["every", "some", "notany", "notevery"]),
                                                       self.pick(["alpha-char-p", "digit-char-p", "upper-case-p",
                                                                  "both-case-p"]), s())
        if c == 48: return "(if (logtest %s %s) 1 0)" % (e(), e())
        if c == 49: return "(gcd %s %s %s)" % (e(), e(), e())
        if c == 34: return "(or (search %s %s) -1)" % (self.pick(['"a"', '"b"', '""', '"lo W"']), s())
        if c == 35: return "(flatsize %s)" % self.expr("any", env, d - 1)
        if c == 36: return "(let ((st (make-random-state :data %d))) (+ (random %d st) (random %d st)))" % (
            self.small(0, 999), self.small(1, 100), self.pick([7, 1000, 2 ** 30]))
        if c == 37: return "(%s #'%s %s)" % (self.pick(["count-if", "count-if-not"]),
                                             self.pick(["evenp", "oddp", "plusp"]), l())
        if c == 38: return "(or (%s #'%s %s) -1)" % (self.pick(["position-if", "find-if", "position-if-not"]),
                                                     self.pick(["evenp", "oddp", "plusp"]), l())
        if c == 39:
            v = self.fresh("l")
            return "(let ((%s %s)) (if %s (elt %s (1- (length %s))) 0))" % (v, l(), v, v, v)
        if c == 40: return "(char-code (char-upcase (code-char (+ 97 (mod %s 26)))))" % e()
        if c == 41: return "(car (fz-q-z (fz-make-q %s)))" % e()
        if c == 0: return "(+ %s %s)" % (e(), e())
        if c == 1: return "(- %s %s)" % (e(), e())
        if c == 2: return "(* %s %s)" % (e(), e())
        if c == 3: return "(%s %s)" % (self.pick(["1+", "1-", "abs", "-", "lognot"]), e())
        if c == 4: return "(%s %s %s)" % (self.pick(["max", "min", "gcd", "lcm"]), e(), e())
        if c == 5: return "(%s %s %s)" % (self.pick(["logand", "logior", "logxor", "logeqv", "logandc1",
                                                     "lognand", "logorc2"]), e(), e())
        if c == 6: return "(ash %s %d)" % (e(), self.r.randint(-70, 70))
        if c == 7: return "(%s %s)" % (self.pick(["integer-length", "logcount"]), e())
        if c == 8: return "(%s %s %s)" % (self.pick(["floor", "ceiling", "truncate", "round", "rem", "mod"]),
                                          e(), self.nz(env, d - 1))
        if c == 9: return "(nth-value 1 (%s %s %s))" % (self.pick(["floor", "ceiling", "truncate", "round"]),
                                                        e(), self.nz(env, d - 1))
        if c == 10: return "(length %s)" % self.pick([l(), s()])
        if c == 11: return "(count %s %s)" % (self.small(-5, 20), l())
        if c == 12: return "(or (position %s %s) -1)" % (self.small(-5, 20), l())
        if c == 13: return "(reduce #'+ (cons 0 %s))" % l()
        if c == 14: return "(expt %s %d)" % (e(), self.small(0, 5))
        if c == 15: return "(char-code (char \"%s\" %d))" % ("abcdefgh", self.small(0, 7))
        if c == 16 and self.funcs:
            name, arity, ty = self.pick(self.funcs)
            if ty == "int":
                return "(%s %s)" % (name, " ".join(self.expr("int", env, d - 1) for _ in range(arity)))
        if c == 17: return "(apply #'+ %s)" % l()
        if c == 18: return "(funcall #'%s %s %s)" % (self.pick(["+", "*", "-", "max"]), e(), e())
        if c == 19: return "(if (%s %s %s) %s %s)" % (self.pick(["<", ">", "=", "/=", "<=", ">="]),
                                                      e(), e(), e(), e())
        if c == 20: return "(numerator (rational %s))" % self.expr("num", env, d - 1)
        if c == 21: return "(denominator (/ %s %s))" % (e(), self.nz(env, d - 1))
        if c == 22: return "(length (fz-range %d))" % self.small(0, 30)
        if c == 23: return "(hash-table-count *fz-h*)"
        if c == 24: return "(or (gethash %s *fz-h*) 0)" % self.small(0, 9)
        if c == 25: return "(let ((x (send *fz-obj* :get-x))) (if (integerp x) x 0))"
        if c == 26: return "(fz-pt-x (make-fz-pt :x %s))" % e()
        if c == 27: return "(digit-char-p (char \"0123456789abcdef\" %d) 16)" % self.small(0, 15)
        if c == 28: return "(fz-sum %s)" % l()
        if c == 29: return "(list-length %s)" % l()
        if c == 30: return "(logbitp %d %s)" % (self.small(0, 70), e()) if False else \
            "(if (logbitp %d %s) 1 0)" % (self.small(0, 70), e())
        if c == 31: return "(fz-fact %d)" % self.small(0, 25)
        if c == 32: return "(fz-twice-sum %s)" % e()
        return "(fz-fib %d)" % self.small(0, 12)

    def gen_num(self, env, d):
        e = lambda: self.expr("num", env, d - 1)
        i = lambda: self.expr("int", env, d - 1)
        c = self.r.randint(0, 11)
        if c == 0: return "(/ %s %s)" % (i(), self.nz(env, d - 1))
        if c == 1: return "(%s %s %s)" % (self.pick(["+", "-", "*"]), e(), e())
        if c == 2: return "(float %s)" % self.pick(["1/3", "7", "-2/3", str(self.small(-9, 99))])
        if c == 3: return "(rational %s)" % self.pick(["0.5", "0.75", "-2.25", "8.0"])
        if c == 4: return "(%s %s)" % (self.pick(["sqrt", "exp", "sin", "cos", "atan"]),
                                       self.pick(["2.0", "0.5", "1", "0", "9", "1/4"]))
        if c == 5: return "(/ %s %s)" % (e(), self.pick(["3", "2/7", "-4", "0.5"]))
        if c == 6: return "(abs %s)" % e()
        if c == 7: return "(max %s %s)" % (e(), e())
        if c == 8: return "(expt %s %d)" % (self.pick(["2/3", "-1/2", "1.5", "10"]), self.small(-3, 8))
        if c == 9: return "(floor %s)" % e()
        if c == 10: return "(realpart (complex %s %s))" % (i(), i())
        return i()

    def gen_list(self, env, d):
        e = lambda: self.expr("int", env, d - 1)
        l = lambda: self.expr("list", env, d - 1)
        c = self.r.randint(0, 46)
        if c == 41: return "(remove %d %s :test #'%s)" % (self.small(-5, 20), l(), self.pick(["<", ">", "eql"]))
        if c == 42: return "(remove-duplicates %s :test (lambda (a b) (gc) (= (abs a) (abs b))))" % l()
        if c == 43: return "(member %d %s :key #'1+)" % (self.small(-5, 20), l())
        if c == 44: return "(sort (append %s nil) #'< :key #'abs)" % l()
        if c == 45: return "(mapcar #'car (remove-if-not (lambda (p) (oddp (cdr p))) (mapcar (lambda (x) (cons x (abs x))) %s)))" % l()
        if c == 46: return "(if (subsetp %s %s) (list 1) nil)" % (l(), l())
        if c == 31: return "(map-into (append %s nil) #'1+ %s)" % (l(), l())
        if c == 32: return "(list* %s %s %s)" % (e(), e(), l())
        if c == 33:
            v = self.fresh("l")
            return "(let ((%s %s)) (mapc (lambda (x) (setq *fz-b* x)) %s) (mapl (lambda (tl) (setq *fz-c* tl)) %s))" % (
                v, l(), v, v)
        if c == 34: return "(read (make-string-input-stream \"(%s)\"))" % " ".join(
            str(self.r.randint(-99, 99)) for _ in range(self.small(0, 5)))
        if c == 35: return "(macrolet ((m (x) `(list ,x (* 2 ,x)))) (m %s))" % e()
        if c == 36:
            a, b = self.fresh("a"), self.fresh("b")
            return "(let ((%s %s) (%s %s)) (psetq %s %s %s %s) (list %s %s))" % (a, e(), b, e(), a, b, b, a, a, b)
        if c == 37: return "(let ((st (make-random-state :data %d))) (list (random 100 st) (random 100 st)))" % self.small(0, 9999)
        if c == 38: return "(mapcar #'cdr (sublis '((1 . 100) (2 . 200)) (mapcar (lambda (x) (cons x x)) %s)))" % l()
        if c == 39: return "(nsubst-if 0 #'minusp (append %s nil))" % l()
        if c == 40: return "(mapcar (lambda (x) (or (cdr (assoc x '((1 . 10) (2 . 20) (3 . 30)))) x)) %s)" % l()
        if c == 0: return "(list %s)" % " ".join(e() for _ in range(self.small(0, 4)))
        if c == 1: return "(cons %s %s)" % (e(), l())
        if c == 2: return "(append %s %s)" % (l(), l())
        if c == 3: return "(reverse %s)" % l()
        if c == 4: return "(nreverse (append %s nil))" % l()
        if c == 5: return "(mapcar #'%s %s)" % (self.pick(["1+", "1-", "abs", "-"]), l())
        if c == 6:
            x = self.fresh("x")
            return "(mapcar (lambda (%s) %s) %s)" % (x, self.expr("int", env + [(x, "int")], d - 1), l())
        if c == 7: return "(%s #'%s %s)" % (self.pick(["remove-if", "remove-if-not", "delete-if"]),
                                            self.pick(["evenp", "oddp", "plusp", "minusp", "zerop"]),
                                            "(append %s nil)" % l())
        if c == 8: return "(sort (append %s nil) #'%s)" % (l(), self.pick(["<", ">", "<=", ">="]))
        if c == 9: return "(stable-sort (append %s nil) #'%s)" % (l(), self.pick(["<", ">"]))
        if c == 10:
            v = self.fresh("l")
            return "(let ((%s %s)) (subseq %s 0 (min %d (length %s))))" % (v, l(), v, self.small(0, 5), v)
        if c == 11: return "(%s %s)" % (self.pick(["butlast", "last", "cdr", "cddr", "remove-duplicates"]), l())
        if c == 12: return "(nthcdr %d %s)" % (self.small(0, 4), l())
        if c == 13: return "(member %d %s)" % (self.small(-5, 20), l())
        if c == 14: return "(%s %s %s)" % (self.pick(["union", "intersection", "set-difference"]), l(), l())
        if c == 15: return "(adjoin %s %s)" % (e(), l())
        if c == 16: return "(substitute %s %d %s)" % (e(), self.small(-5, 20), l())
        if c == 17: return "(mapcan (lambda (x) (list x (* x 2))) %s)" % l()
        if c == 18: return "(maplist #'length %s)" % l()
        if c == 19: return "(map 'list #'+ %s %s)" % (l(), l())
        if c == 20: return "(coerce (vector %s) 'list)" % " ".join(e() for _ in range(self.small(0, 3)))
        if c == 21: return "(fz-range %d)" % self.small(0, 12)
        if c == 22: return "(fz-collect %d)" % self.small(0, 8)
        if c == 23:
            v = self.fresh("i")
            return "(let ((acc nil)) (dotimes (%s %d acc) (setq acc (cons %s acc))))" % (
                v, self.small(0, 6), self.expr("int", env + [(v, "int")], d - 1))
        if c == 24: return "(multiple-value-call #'list (floor %s %s) (values %s %s))" % (
            e(), self.nz(env, d - 1), e(), e())
        if c == 25: return "(fz-backq %s %s)" % (e(), l())
        if c == 26: return "(remove %d %s)" % (self.small(-5, 20), l())
        if c == 27: return "(fz-hash-keys)"
        if c == 28: return "(fz-qsort %s)" % l()
        if c == 29: return "(nsubstitute %s %d (append %s nil))" % (e(), self.small(-5, 20), l())
        return "(mapcar #'+ %s %s)" % (l(), l())

    def gen_str(self, env, d):
        s = lambda: self.expr("str", env, d - 1)
        c = self.r.randint(0, 14)
        if c == 0: return "(%s %s)" % (self.pick(["string-upcase", "string-downcase", "string-capitalize"]), s())
        if c == 1: return "(%s %s %s)" % (self.pick(["string-trim", "string-left-trim", "string-right-trim"]),
                                          self.pick(['" "', '"a "', '"xyz"']), s())
        if c == 2: return "(concatenate 'string %s %s)" % (s(), s())
        if c == 3:
            v = self.fresh("s")
            return "(let ((%s %s)) (subseq %s 0 (min %d (length %s))))" % (v, s(), v, self.small(0, 6), v)
        if c == 4: return "(string %s)" % self.pick(["'abc", "#\\q", '"str"', "'fz-sym"])
        if c == 5: return self.format_call(env, d)
        if c == 6: return "(reverse %s)" % s()
        if c == 7: return "(remove #\\a %s)" % s()
        if c == 8: return "(substitute #\\- #\\space %s)" % s()
        if c == 9: return "(%s (concatenate 'string %s))" % (self.pick(["nstring-upcase", "nstring-downcase",
                                                                      "nstring-capitalize"]), s())
        if c == 10: return "(symbol-name '%s)" % self.pick(["abc", "fz-sym", "|lower|"])
        if c == 11:
            return ("(let ((st (make-string-output-stream))) (prin1 %s st) (princ \" \" st) (princ %s st) "
                    "(get-output-stream-string st))" % (self.expr("any", env, d - 1), self.expr("any", env, d - 1)))
        if c == 12: return "(coerce (list %s) 'string)" % " ".join(self.pick(CHARS) for _ in range(self.small(0, 4)))
        if c == 13: return "(fz-show %s)" % self.expr("any", env, d - 1)
        return self.format_call(env, d)

    def format_call(self, env, d):
        parts, args = [], []
        for _ in range(self.small(1, 4)):
            k = self.r.randint(0, 11)
            if k == 0: parts.append("~a"); args.append(self.expr("any", env, d - 1))
            elif k == 1: parts.append("~s"); args.append(self.expr("any", env, d - 1))
            elif k == 2: parts.append(self.pick(["~d", "~5d", "~@d", "~b", "~o", "~x", "~8,'0x"]))
            elif k == 3: parts.append("~%d,1,0,'*a" % self.small(0, 10)); args.append(self.expr("str", env, d - 1))
            elif k == 4: parts.append("~{~a ~}"); args.append(self.expr("list", env, d - 1))
            elif k == 5: parts.append("~(~a~)"); args.append(self.expr("str", env, d - 1))
            elif k == 6: parts.append("~[zero~;one~:;many~]"); args.append(str(self.small(0, 3)))
            elif k == 7: parts.append("~%d,2f" % self.small(4, 10)); args.append(self.pick(["3.14159", "-2.5", "1/3", "100"]))
            elif k == 8: parts.append("~%dr" % self.small(2, 36))
            elif k == 9: parts.append("~:[no~;yes~]"); args.append(self.pick(["nil", "t", "1"]))
            elif k == 10: parts.append("~?"); args.append('"<~a>"'); args.append("(list %s)" % self.expr("any", env, d - 1))
            else: parts.append(self.pick(["~~", "-", "~%", " ~T", "x~3*"]))
            if parts[-1][-1] in "dboxr":
                args.append(self.expr("int", env, d - 1))
        return '(format nil "%s" %s)' % ("".join(parts), " ".join(args))

    def gen_any(self, env, d):
        c = self.r.randint(0, 30)
        if c <= 3: return self.expr(self.pick(["int", "num", "list", "str"]), env, d)
        if c == 25: return "(%s %s %s)" % (self.pick(["string=", "string-equal", "string>", "string<=", "string/=",
                                                      "string-greaterp", "string-not-lessp"]),
                                           self.expr("str", env, d - 1), self.expr("str", env, d - 1))
        if c == 26: return "(%s %s)" % (self.pick(["char-upcase", "char-downcase", "alpha-char-p", "digit-char-p",
                                                   "upper-case-p", "char-code", "alphanumericp"]), self.pick(CHARS))
        if c == 27: return "(%s (complex %s %s))" % (self.pick(["conjugate", "imagpart", "abs", "phase", "sqrt", "-"]),
                                                     self.expr("int", env, d - 1), self.expr("num", env, d - 1))
        if c == 28: return "(%s %s %s)" % (self.pick(["atan", "expt", "log"]), self.pick(["2", "1/2", "2.5", "10"]),
                                           self.pick(["3", "1/3", "0.5", "2"]))
        if c == 29: return "(find %s %s)" % (self.pick(CHARS), self.expr("str", env, d - 1))
        if c == 30: return "(char %s (mod %s (max 1 (length %s))))" % (
            '"abcdefghij"', self.expr("int", env, d - 1), '"abcdefghij"')
        e = lambda: self.expr("any", env, d - 1)
        i = lambda: self.expr("int", env, d - 1)
        if c == 17: return "(read (make-string-input-stream %s))" % self.pick([
            '"(a . b)"', '"#(1 2 (3))"', '"\\"str\\""', '"#\\\\x"', '"1/2"', '"#C(1 2)"', '"#S(fz-pt x 5)"',
            '"(quote (1 . 2))"', '"\'sym"', '"|odd sym|"', '"12345678901234567890123"', '"-0.5e3"'])
        if c == 18: return "(progn (putprop 'fz-sym %s 'fz-p) (get 'fz-sym 'fz-p))" % e()
        if c == 19: return "(getf '(:a 1 :b \"two\" :c (3)) %s)" % self.pick([":a", ":b", ":c", ":d"])
        if c == 20: return "(fz-make-q %s)" % e()
        if c == 21: return "(send (send fz-cls :new %s) :describe)" % e()
        if c == 22: return "(make-fz-pp :a %s)" % e()
        if c == 23: return "(send (send fz-sub :new %s) :both)" % i()
        # Not the property list itself: a value stored in it would then hold
        # itself, and printing it would nest without end.
        if c == 24: return "(progn (remprop 'fz-sym 'fz-p) (get 'fz-sym 'fz-p))"
        e = lambda: self.expr("any", env, d - 1)
        i = lambda: self.expr("int", env, d - 1)
        if c == 4: return "(vector %s %s)" % (e(), e())
        if c == 5: return "(cons %s %s)" % (e(), e())
        if c == 6: return "(%s %s %s)" % (self.pick(["equal", "eql", "eq"]), e(), e())
        if c == 7: return "(type-of %s)" % e()
        if c == 8: return "(make-fz-pt :x %s :y %s)" % (i(), e())
        if c == 9: return "(gethash %s *fz-h*)" % self.pick([i(), self.expr("str", env, d - 1)])
        if c == 10: return "(send *fz-obj* :describe)"
        if c == 11: return "(%s %s)" % (self.pick(["consp", "numberp", "stringp", "symbolp", "null", "atom",
                                                   "integerp", "floatp", "rationalp", "listp", "characterp"]), e())
        if c == 12: return "(typep %s '%s)" % (e(), self.pick(["fixnum", "integer", "string", "cons", "list",
                                                               "number", "symbol", "fz-pt", "ratio"]))
        if c == 13: return "(coerce %s 'array)" % self.expr("list", env, d - 1)
        if c == 14: return "(list '%s %s)" % (self.pick(SYMBOLS), e())
        if c == 15: return "(aref (vector %s %s %s) %d)" % (e(), e(), e(), self.small(0, 2))
        return "(fz-tree %d)" % self.small(0, 4)

    # -- control forms, generic over the type --------------------------------
    def control(self, t, env, d):
        sub = lambda env2=env: self.expr(t, env2, d - 1)
        c = self.r.randint(0, 24)
        if c == 0 or c == 1:
            star = c == 1
            n = self.small(1, 3)
            bound, binds, env2 = [], [], list(env)
            for _ in range(n):
                v, ty = self.fresh(), self.pick(TYPES)
                binds.append("(%s %s)" % (v, self.expr(ty, env2 if star else env, d - 1)))
                env2.append((v, ty))
            return "(%s (%s) %s)" % ("let*" if star else "let", " ".join(binds), sub(env2))
        if c == 2:
            f, x = self.fresh("f"), self.fresh("x")
            ty = self.pick(TYPES)
            return "(flet ((%s (%s) %s)) (%s %s))" % (f, x, self.expr(t, env + [(x, ty)], d - 1), f,
                                                     self.expr(ty, env, d - 1))
        if c == 3:
            f, n = self.fresh("r"), self.fresh("n")
            env2 = env + [(n, "int")]
            return "(labels ((%s (%s) (if (<= %s 0) %s (progn %s (%s (1- %s)))))) (%s %d))" % (
                f, n, n, self.expr(t, env2, d - 1), self.side(env2, d - 1), f, n, f, self.small(0, 12))
        if c == 4:
            tag = self.fresh("tag")
            self.tags.append(tag)
            body = sub()
            self.tags.pop()
            return "(catch '%s %s (throw '%s %s) %s)" % (tag, self.side(env, d - 1), tag, body,
                                                        self.expr("any", env, d - 1))
        if c == 5 and self.tags:
            # A throw from deep inside to an enclosing catch: the value
            # is of that catch's type only by luck, so it is any.
            return "(if %s %s (throw '%s %s))" % (self.cond(env, d - 1), sub(), self.pick(self.tags), sub())
        if c == 6:
            return "(unwind-protect %s (setq *fz-log* (cons %s *fz-log*)))" % (sub(), self.expr("any", env, d - 1))
        if c == 7:
            b = self.fresh("b")
            return "(block %s %s (if %s (return-from %s %s)) %s)" % (b, self.side(env, d - 1), self.cond(env, d - 1),
                                                                    b, sub(), sub())
        if c == 8:
            i, g = self.fresh("i"), self.fresh("g")
            env2 = env + [(i, "int")]
            return ("(let ((%s 0) (%s nil)) (tagbody top (setq %s (cons %s %s)) (setq %s (1+ %s)) "
                    "(if (< %s %d) (go top))) (if %s (car %s) %s))" % (
                        i, g, g, sub(env2), g, i, i, i, self.small(1, 5), g, g, sub()))
        if c == 9:
            dflt = self.leaf(t, [])
            return "(let ((r (errset %s nil))) (if r (car r) %s))" % (sub(), dflt)
        if c == 10:
            vs = self.r.sample(SPECIALS, self.small(1, 3))
            vals = " ".join(self.expr("any", env, d - 1) for _ in vs)
            env2 = env + [(v, "any") for v in vs]
            if t != "any":
                return "(progv '(%s) (list %s) (fz-touch) %s)" % (" ".join(vs), vals, sub())
            return "(progv '(%s) (list %s) (fz-touch) %s)" % (" ".join(vs), vals, sub(env2))
        if c == 11:
            q, r = self.fresh("q"), self.fresh("r")
            env2 = env + [(q, "int"), (r, "int")]
            return "(fz-mvb (%s %s) (%s %s %s) %s)" % (q, r, self.pick(["floor", "truncate", "round", "ceiling"]),
                                                      self.expr("int", env, d - 1), self.nz(env, d - 1), sub(env2))
        if c == 12:
            a = self.fresh("a")
            env2 = env + [(a, "any")]
            return "(multiple-value-call (lambda (&optional %s &rest more) %s) (values %s %s))" % (
                a, sub(env2), self.expr("any", env, d - 1), self.expr("any", env, d - 1))
        if c == 13: return "(if %s %s %s)" % (self.cond(env, d - 1), sub(), sub())
        if c == 14: return "(cond (%s %s) (%s %s) (t %s))" % (self.cond(env, d - 1), sub(), self.cond(env, d - 1),
                                                               sub(), sub())
        if c == 15: return "(case %s (0 %s) ((1 2 3) %s) (t %s))" % (self.expr("int", env, d - 1), sub(), sub(), sub())
        if c == 16: return "(prog1 %s %s)" % (sub(), self.side(env, d - 1))
        if c == 17: return "(progn (gc) %s)" % sub()
        if c == 18:
            x = self.fresh("x")
            return "(let ((res %s)) (dolist (%s %s res) %s))" % (sub(), x, self.expr("list", env, d - 1),
                                                                  self.side(env + [(x, "int")], d - 1))
        if c == 19: return "(fz-twice %s)" % sub()
        if c == 20:
            x = self.fresh("x")
            ty = self.pick(TYPES)
            return "(funcall (lambda (%s) %s) %s)" % (x, self.expr(t, env + [(x, ty)], d - 1),
                                                       self.expr(ty, env, d - 1))
        if c == 21: return "(prog2 %s %s %s)" % (self.side(env, d - 1), sub(), self.side(env, d - 1))
        if c == 22:
            f = self.fresh("k")
            return "(let ((%s (fz-make-counter %s))) (funcall %s) (funcall %s) %s)" % (
                f, self.expr("int", env, d - 1), f, f, sub())
        if c == 23:
            return "(do ((i 0 (1+ i)) (acc nil (cons i acc))) ((>= i %d) %s) %s)" % (
                self.small(0, 5), sub(), self.side(env, d - 1))
        return "(multiple-value-prog1 %s %s)" % (sub(), self.side(env, d - 1))

    def cond(self, env, d):
        e = lambda: self.expr("int", env, d)
        c = self.r.randint(0, 6)
        if c == 0: return "(%s %s %s)" % (self.pick(["<", ">", "=", "<=", ">=", "/="]), e(), e())
        if c == 1: return "(%s %s)" % (self.pick(["evenp", "oddp", "zerop", "plusp", "minusp"]), e())
        if c == 2: return "(member %d %s)" % (self.small(0, 9), self.expr("list", env, d))
        if c == 3: return "(string< %s %s)" % (self.expr("str", env, d), self.expr("str", env, d))
        if c == 4: return "(fz-pt-p %s)" % self.expr("any", env, d)
        if c == 5: return "(equal %s %s)" % (self.expr("any", env, d), self.expr("any", env, d))
        return self.pick(["t", "nil"])

    def side(self, env, d):
        """A form evaluated for its effect."""
        c = self.r.randint(0, 11)
        if c == 0: return "(setq *fz-log* (cons %s *fz-log*))" % self.expr("any", env, d)
        if c == 1: return "(setf (gethash %s *fz-h*) %s)" % (self.small(0, 9), self.expr("any", env, d))
        if c == 2: return "(remhash %s *fz-h*)" % self.small(0, 9)
        if c == 3: return "(send *fz-obj* :set-x %s)" % self.expr("any", env, d)
        if c == 4: return "(setf (fz-pt-y *fz-pt*) %s)" % self.expr("any", env, d)
        if c == 5: return "(gc)"
        if c == 6: return "(rplaca *fz-cells* %s)" % self.expr("any", env, d)
        if c == 7:
            # Never the counters of the recursions and loops: they must run down.
            vs = [n for n, ty in env if ty == "int" and not n.startswith(("*", "fz-n", "fz-i"))]
            if vs:
                v = self.pick(vs)
                return "(setq %s (+ %s 1))" % (v, v)
            return "(gc)"
        if c == 8: return "(setq *fz-a* %s)" % self.expr("any", env, d)
        if c == 9: return "(princ %s)" % self.expr("any", env, d)
        if c == 10: return "(setf (aref *fz-vec* %d) %s)" % (self.small(0, 4), self.expr("any", env, d))
        return "(fz-touch)"

    # -- top-level forms -----------------------------------------------------
    def toplevel(self):
        c = self.r.randint(0, 19)
        d = self.r.randint(2, 5)
        if c <= 5:
            return "(print %s)" % self.expr(self.pick(TYPES), [], d)
        if c == 6:
            name, ty = self.fresh("g"), self.pick(TYPES)
            form = "(defvar %s %s)" % (name, self.expr(ty, [], d))
            self.globals.append((name, ty))
            return form
        if c == 7:
            name = self.fresh("fn")
            arity = self.small(1, 3)
            params = [self.fresh("p") for _ in range(arity)]
            body = self.expr("int", [(p, "int") for p in params], d)
            self.funcs.append((name, arity, "int"))
            return "(defun %s (%s) %s)" % (name, " ".join(params), body)
        if c == 8:
            return self.selfmod()
        if c == 9:
            return self.circular()
        if c == 10:
            return "(progn (print (fz-hash-keys)) (print (fz-hash-values)))"
        if c == 11:
            # :SHOW prints the class with its address: the text is printed
            # as it is, never taken apart, so the runner can mask it.
            return ("(progn (print (list (send *fz-obj* :describe) (send *fz-sub* :describe) (send *fz-sub* :both))) "
                    "(princ (fz-show-obj %s)))" % self.pick(["*fz-obj*", "*fz-sub*", "(send fz-sub :new 1)"]))
        if c == 12:
            return "(print (list *fz-pt* (copy-fz-pt *fz-pt*) (fz-pt-p *fz-pt*)))"
        if c == 13:
            return "(progn (print *fz-log*) (setq *fz-log* nil))"
        if c == 14 and self.globals:
            name, ty = self.pick(self.globals)
            return "(progn (setq %s %s) (print %s))" % (name, self.expr(ty, [(name, ty)], d), name)
        if c == 15:
            if self.chance(0.5):
                return self.object_form(d)
            return "(print (list *fz-cells* *fz-vec* *fz-a*))"
        if c == 16:
            return "(let ((*print-length* %d) (*print-level* %d)) (print %s))" % (
                self.small(0, 6), self.small(0, 4), self.expr(self.pick(["list", "any"]), [], d))
        if c == 17:
            k = self.r.randint(0, 4)
            if k == 0: return self.escape()
            if k == 1: return self.roundtrip(d)
            if k == 2: return self.hash_stress()
            if k == 3: return self.package_form()
            return "(print (errset %s t))" % self.expr(self.pick(TYPES), [], d)
        if c == 18:
            return "(print (fz-eval-form '%s))" % self.expr(self.pick(TYPES), [], d)
        return "(print (list %s))" % " ".join(self.expr(self.pick(TYPES), [], d - 1) for _ in range(3))

    def object_form(self, d):
        """A class made on the spot, under the generator's class, whose
        methods are generated bodies over an argument and the instance
        variables; one method is answered twice, so the second replaces it."""
        env = [("a", "int"), ("p", "int")]
        body1 = self.expr("int", env, d - 1)
        body2 = self.expr("list", env, d - 1)
        return ("(let ((k (send class :new '(p q) '(cv) fz-cls))) "
                "(send k :answer :calc '(a) '((setq p a) (setq q (list p x)) (setq cv (cons a cv)) %s)) "
                "(let ((o (send k :new %s))) "
                "(print (list (send o :calc %d) (send o :get-x) (send o :describe))) "
                "(send k :answer :calc '(a) '((setq p (1+ a)) (gc) (cons (send-super :get-x) %s))) "
                "(send k :answer :describe '() '((list* 'k p q cv (send-super :describe)))) "
                "(print (list (send o :calc %d) (send o :describe) (send (send k :new) :describe))) nil))" % (
                    body1, self.expr("any", [], d - 1), self.small(-5, 20), body2, self.small(-5, 20)))

    def escape(self):
        """Non-local exits out of functions that native walkers call: the
        walk is left half-way, through its native frames."""
        n = self.small(3, 9)
        items = " ".join(str(self.r.randint(0, 30)) for _ in range(n))
        k = items.split()[self.small(0, n - 1)]
        c = self.r.randint(0, 7)
        if c == 0:
            return ("(let ((l (list %s))) (print (catch 'out (sort l (lambda (a b) (gc) (if (= a %s) (throw 'out "
                    "(list 'escaped a b))) (< a b))))) (print (errset (length l) nil)) nil)" % (items, k))
        if c == 1:
            return ("(let ((l (list %s))) (print (block b (mapcar (lambda (x) (if (= x %s) (return-from b (list 'left x))) "
                    "(list x)) l))) (print l) nil)" % (items, k))
        if c == 2:
            return ("(let ((l (list %s))) (print (errset (member %s l :test (lambda (a b) (fz-range 3) "
                    "(if (eql b %s) (error \"found\" b) nil))) nil)) (print l) nil)" % (items, k, k))
        if c == 3:
            return ("(print (catch 'h (maphash (lambda (k v) (gc) (if (equal k \"two\") (throw 'h (list k v)))) *fz-h*) 'none))")
        if c == 4:
            return ("(print (let ((n 0)) (tagbody again (setq n (1+ n)) (reduce (lambda (a b) (if (and (< n 3) (= b %s)) "
                    "(go again)) (+ a b)) (list %s))) n))" % (k, items))
        if c == 5:
            return ("(print (let ((r nil)) (list (catch 'u (unwind-protect (mapc (lambda (x) (if (= x %s) (throw 'u x)) "
                    "(setq r (cons x r))) (list %s)) (setq r (cons 'cleanup r)))) r)))" % (k, items))
        if c == 6:
            return ("(print (let ((st (make-string-output-stream))) (list (errset (format st \"~{~a~a~}\" (list %s)) nil) "
                    "(get-output-stream-string st))))" % items)
        return ("(print (catch 'f (remove-if (lambda (x) (if (= x %s) (throw 'f (list 'at x)) (oddp x))) (list %s))))"
                % (k, items))

    def roundtrip(self, d):
        """Print a value, read it back, print it again."""
        return "(let ((v %s)) (print (fz-reread v)) (print (equal (fz-reread v) (fz-reread (fz-reread v)))) nil)" % (
            self.expr(self.pick(["list", "str", "num", "any"]), [], d))

    def hash_stress(self):
        n = self.small(20, 200)
        return ("(let ((h (make-hash-table :test #'%s)) (ks nil)) (dotimes (i %d) (setf (gethash (%s i) h) (list i)) "
                "(if (= 0 (mod i 17)) (gc))) (dotimes (i %d) (if (evenp i) (remhash (%s i) h))) "
                "(maphash (lambda (k v) (setq ks (cons (car v) ks))) h) "
                "(print (list (hash-table-count h) (sort ks #'<))) nil)" % (
                    self.pick(["eql", "equal"]), n, self.pick(["identity", "fz-key-string", "fz-key-big"]), n,
                    self.pick(["identity", "fz-key-string", "fz-key-big"])))

    def package_form(self):
        name = self.fresh("pk").upper()
        return ("(let ((p (make-package \"%s\"))) (let ((s (intern \"ALPHA\" p))) (export s p) (set s %d) "
                "(print (list (package-name p) (symbol-name s) (symbol-value s) "
                "(multiple-value-call #'list (find-symbol \"ALPHA\" p)) (eq s (find-symbol \"ALPHA\" \"%s\")))) nil))"
                % (name, self.small(0, 99), name))

    def selfmod(self):
        c = self.r.randint(0, 9)
        n = self.small(3, 9)
        items = " ".join(str(self.r.randint(0, 30)) for _ in range(n))
        k = self.small(0, n)
        if c == 0:
            # MAPCAR over a list that the function cuts behind the element
            # being visited.
            return ("(let ((l (list %s)) (i 0)) (print (mapcar (lambda (x) (setq i (1+ i)) "
                    "(when (= i %d) (rplacd l nil) (gc)) (list x i)) l)))" % (items, k))
        if c == 1:
            # A MEMBER :TEST that cuts the list being searched.
            return ("(let ((l (list %s))) (print (member %d l :test (lambda (a b) "
                    "(when (cddr l) (rplacd (cdr l) (cdddr l))) (gc) (eql a b)))) (print l))" % (
                        items, self.r.randint(0, 30)))
        if c == 2:
            # A SORT predicate that overwrites elements and collects.
            return ("(let ((l (list %s)) (n 0)) (print (sort l (lambda (a b) (setq n (1+ n)) "
                    "(when (= n %d) (gc) (setq *fz-log* (list a b))) (< a b)))) (print n))" % (items, k))
        if c == 3:
            # A PROGN that cuts its own remaining forms while it runs.
            return ("(progn (setq *fz-form* (list 'progn '(setq *fz-a* 1) '(rplacd (cddr *fz-form*) nil) "
                    "'(gc) '(setq *fz-a* (list *fz-a* 2)) '(setq *fz-a* 3))) (print (eval *fz-form*)) "
                    "(print *fz-a*) (print *fz-form*))")
        if c == 4:
            # A function that rewrites a constant in its own body.
            f = self.fresh("sm")
            return ("(progn (defun %s () (let ((c '(%s))) (rplaca c (1+ (car c))) (rplacd c (cddr c)) (gc) c)) "
                    "(print (list (%s) (%s) (%s))))" % (f, items, f, f, f))
        if c == 5:
            # MAPL/MAPLIST that splice the tail they are on.
            return ("(let ((l (list %s))) (print (maplist (lambda (tl) (when (cddr tl) (rplacd tl (cddr tl))) "
                    "(gc) (copy-tail tl)) l)) (print l))" % items).replace("(copy-tail tl)", "(append tl nil)")
        if c == 6:
            # DELETE-IF whose predicate conses garbage and collects.
            return ("(let ((l (list %s))) (print (delete-if (lambda (x) (fz-range 5) (gc) (oddp x)) l)) "
                    "(print (length l)))" % items)
        if c == 7:
            # A DOLIST whose body cuts the list ahead of itself.
            return ("(let ((l (list %s)) (seen nil)) (dolist (x l) (setq seen (cons x seen)) "
                    "(when (= x %s) (rplacd l nil) (gc))) (print seen))" % (items, items.split()[min(k, n - 1)]))
        if c == 8:
            # A closure that replaces its own code via its lambda expression.
            return ("(let ((f (lambda (x) (list x 'orig)))) (print (funcall f 1)) "
                    "(rplaca (cdr (caddr (get-lambda-expression f))) ''changed) (gc) (print (funcall f 2)))")
        # REDUCE whose function NCONCs onto the list being reduced.
        return ("(let ((l (list %s)) (n 0)) (print (reduce (lambda (a b) (setq n (1+ n)) "
                "(when (= n 2) (nconc l nil) (gc)) (+ a b)) l)))" % items)

    def circular(self):
        n = self.small(1, 5)
        items = " ".join(str(self.r.randint(0, 9)) for _ in range(n))
        c = self.r.randint(0, 5)
        # Every form ends with NIL: the top level prints the value of the
        # form, and without a bound it would write a circular list at length.
        pre = "(let ((c (list %s))) (rplacd (last c) c) " % items
        if c == 0:
            return pre + "(let ((*print-length* %d)) (print c) (print (list c c))) nil)" % self.small(0, 12)
        if c == 1:
            return pre + "(print (list-length c)) (print (nth %d c)) (print (car (nthcdr %d c))) nil)" % (
                self.small(0, 20), self.small(0, 20))
        if c == 2:
            return pre + "(print (errset (length c) t)) (print (errset (reverse c) t)) nil)"
        if c == 3:
            return pre + "(let ((*print-level* 3) (*print-length* 4)) (rplaca c c) (print c)) nil)"
        if c == 4:
            # Not a walk that conses at every step: up to the cycle bound that
            # is a collection per node on the GC-stress build, hours long.
            return pre + "(print (errset (member 99 c) t)) (print (errset (equal c c) t)) nil)"
        if self.defects:
            return pre + self.pick(["(print (errset (progv c nil 1) t)) nil)", "(print (errset (apply #'list c) t)) nil)",
                                    "(print (errset (multiple-value-call #'list c) t)) nil)"])
        return pre + "(let ((*print-length* 3)) (print (vector c c))) nil)"

    def defect_forms(self):
        return self.pick(["(print (errset (peek -1) t))", "(print (errset (poke -1 5) t))",
                          "(print (errset (peek 123456789012345678901234567890) t))"])

    def program(self):
        out = [PRELUDE.strip()]
        for _ in range(self.size):
            out.append(self.toplevel())
            if self.defects and self.chance(0.05):
                out.append(self.defect_forms())
        out.append("(print *fz-log*)")
        out.append("(print (fz-hash-keys))")
        out.append("(print (list *fz-cells* *fz-vec* *fz-pt*))")
        if self.defects and self.chance(0.2):
            # An error deep down inside a break loop, at the end: every later
            # error would enter a break loop of its own.
            out.append("(setq *breakenable* t)")
            out.append("(defun fz-deep (n) (if (< n 1) (let ((a 1)) (error \"bottom\")) (+ 1 (fz-deep (- n 1)))))")
            out.append("(fz-deep %d)" % self.r.randint(600, 700))
            out.append("(top-level)")
        return "\n".join(out) + "\n"


PRELUDE = r"""
(defvar *fz-a* nil)
(defvar *fz-b* nil)
(defvar *fz-c* nil)
(defvar *fz-log* nil)
(defvar *fz-form* nil)
(defvar *fz-h* (make-hash-table :test #'equal))
(defvar *fz-cells* (list 1 2 3))
(defvar *fz-vec* (make-array 5))
(defstruct fz-pt (x 0) (y (list 'fresh)))
(defvar *fz-pt* (make-fz-pt :x 1))
(defmacro fz-mvb (vars form &rest body)
  `(multiple-value-call (lambda (&optional ,@vars &rest ignore) ,@body) ,form))
(defmacro fz-twice (form) (let ((g (gensym))) `(let ((,g ,form)) ,form ,g)))
(defun fz-backq (x l) `(,x ,@l ,x))
(defun fz-range (n) (let ((r nil)) (dotimes (i n r) (setq r (cons (- n i) r)))))
(defun fz-sum (l) (if (consp l) (+ (car l) (fz-sum (cdr l))) 0))
(defun fz-fact (n) (if (< n 2) 1 (* n (fz-fact (1- n)))))
(defun fz-fib (n) (if (< n 2) n (+ (fz-fib (- n 1)) (fz-fib (- n 2)))))
(defun fz-twice-sum (x) (fz-twice (+ x x)))
(defun fz-tree (n) (if (<= n 0) (list 'leaf n) (list (fz-tree (1- n)) n (fz-tree (- n 2)))))
(defun fz-collect (n) (let ((acc nil) (i 0)) (loop (when (>= i n) (return (nreverse acc))) (setq acc (cons (* i i) acc)) (setq i (1+ i)))))
(defun fz-touch () (setq *fz-c* (list *fz-a* *fz-b*)) (gc) *fz-c*)
(defun fz-make-counter (start) (let ((n start)) (lambda () (setq n (+ n 1)))))
(defun fz-qsort (l) (if (null l) nil (let ((p (car l))) (append (fz-qsort (remove-if-not (lambda (x) (< x p)) (cdr l))) (list p) (fz-qsort (remove-if-not (lambda (x) (>= x p)) (cdr l)))))))
(defun fz-show (x) (let ((st (make-string-output-stream))) (let ((*print-length* 5) (*print-level* 3)) (prin1 x st)) (get-output-stream-string st)))
(defun fz-eval-form (form) (let ((r (errset (eval form) nil))) (if r (car r) 'fz-error)))
(defun fz-key< (a b) (if (and (integerp a) (integerp b)) (< a b) (string< (fz-show a) (fz-show b))))
(defun fz-hash-keys () (let ((ks nil)) (maphash (lambda (k v) (setq ks (cons k ks))) *fz-h*) (sort ks #'fz-key<)))
(defun fz-hash-values () (mapcar (lambda (k) (gethash k *fz-h*)) (fz-hash-keys)))
(defun fz-key-string (i) (format nil "key-~d" i))
(defun fz-key-big (i) (+ i (expt 2 70)))
(defun fz-reread (x) (let ((st (make-string-output-stream))) (prin1 x st) (read (make-string-input-stream (get-output-stream-string st)))))
(defstruct (fz-q (:include fz-pt (y 'q-default)) (:conc-name fz-q-)) (z 9))
(defun fz-make-q (v) (let ((q (make-fz-q :x v))) (setf (fz-q-z q) (list v (fz-pt-y q))) q))
(defun fz-print-pp (s st d) (princ "<pp " st) (prin1 (fz-pp-a s) st) (princ ">" st))
(defstruct (fz-pp (:print-function fz-print-pp)) a)
(defun fz-show-obj (o) (let ((st (make-string-output-stream))) (send o :show st) (get-output-stream-string st)))
(setf (gethash 1 *fz-h*) 'one)
(setf (gethash "two" *fz-h*) 2)
(defvar fz-cls (send class :new '(x y) '(count)))
(send fz-cls :answer :isnew '(&optional (x0 0)) '((setq count (if (integerp count) (1+ count) 1)) (setq x x0) self))
(send fz-cls :answer :get-x '() '(x))
(send fz-cls :answer :set-x '(v) '((setq x v) (gc) v))
(send fz-cls :answer :describe '() '((list 'x x 'y y 'count count)))
(send fz-cls :answer :prin1 '(&optional s) '((princ "#<fz-obj " s) (prin1 x s) (princ ">" s)))
(defvar fz-sub (send class :new '(z) nil fz-cls))
(send fz-sub :answer :describe '() '((cons 'sub (send-super :describe))))
(send fz-sub :answer :both '() '((list x z (send self :get-x))))
(defvar *fz-obj* (send fz-cls :new 5))
(defvar *fz-sub* (send fz-sub :new 7))
"""


def main(argv):
    if len(argv) < 2:
        sys.stderr.write("usage: gen_program.py SEED [--defects] [--size N]\n")
        return 2
    seed = int(argv[1])
    defects = "--defects" in argv
    size = None
    if "--size" in argv:
        size = int(argv[argv.index("--size") + 1])
    sys.stdout.write(Gen(seed, defects, size).program())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
