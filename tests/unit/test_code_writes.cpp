// The write barrier of analysed code: every built-in that changes an
// existing cons tells the evaluator first, so a change to a cons the
// evaluator analysed makes the analyses stale; a special form redefined or
// a variable made special or constant (or neither any longer) does the same.
#include "kernel/code_writes.h"
#include "test_support.h"

#include <string>
#include <unordered_set>

using namespace vorle;
using vorle::test::eval_text;

namespace {

class CodeWrites : public vorle::test::EnvironmentTest {
 protected:
  // Marks every cons reachable from x through CARs and CDRs as the
  // evaluator marks the conses of the code it analysed.
  static void mark(Node* x) {
    std::unordered_set<Node*> seen;
    std::vector<Node*> todo{x};
    while (!todo.empty()) {
      Node* n = todo.back();
      todo.pop_back();
      if (!consp(n) || !seen.insert(n).second) continue;
      n->flags |= CONS_IN_ANALYSED_CODE;
      todo.push_back(n->car);
      todo.push_back(n->cdr);
    }
  }

  static Node* global(const char* name) { return symbol_value(eval_text(std::string("'") + name)); }

  // Runs setup, marks the structure held by X and the property list of P,
  // then runs the expression: true when code_epoch moved meanwhile.
  static bool advances(const std::string& setup, const std::string& expr) {
    eval_text(setup);
    mark(global("X"));
    mark(symbol_plist(eval_text("'P")));
    const uint64_t before = code_epoch;
    eval_text(expr);
    return code_epoch != before;
  }

  // True when the forms advance code_epoch (nothing is marked).
  static bool changes(const std::string& forms) {
    const uint64_t before = code_epoch;
    eval_text(forms);
    return code_epoch != before;
  }
};

struct WriteCase {
  const char* setup;  // leaves the structure under test in X (or P's plist)
  const char* expr;
};

// Each expression writes into a cons of the marked structure.
TEST_F(CodeWrites, WritesToMarkedConsesAdvanceTheEpoch) {
  const WriteCase cases[] = {
      {"(setq x (list 1 2 3))", "(rplaca x 0)"},
      {"(setq x (list 1 2 3))", "(rplacd (cdr x) nil)"},
      {"(setq x (list 1 2 3))", "(setf (car x) 0)"},
      {"(setq x (list 1 2 3))", "(setf (cdr (cdr x)) nil)"},
      {"(setq x (list 1 2 3))", "(setf (nth 2 x) 0)"},
      {"(setq x (list 1 2 3))", "(setf (elt x 1) 0)"},
      {"(setq x (list 1 2 3))", "(setf (third x) 0)"},
      {"(setq x (list 1 2 3))", "(setf (rest x) nil)"},
      {"(setq x (list :a 1 :b 2))", "(setf (getf x :b) 0)"},
      {"(setq x (list 1 2 3))", "(nconc x (list 4))"},
      {"(setq x (list 1 2 3))", "(nconc nil x nil (list 4))"},
      {"(setq x (list 1 2 3))", "(nreverse x)"},
      {"(setq x (list 3 1 2))", "(sort x #'<)"},
      {"(setq x (list 3 1 2))", "(sort x #'> :key #'-)"},
      {"(setq x (list 1 2 3))", "(delete 2 x)"},
      {"(setq x (list 1 2 3))", "(delete 2 x :from-end t)"},
      {"(setq x (list 1 2 3))", "(delete-if #'evenp x)"},
      {"(setq x (list 1 2 3))", "(delete-if-not #'oddp x)"},
      {"(setq x (list 1 (list 2 3) 4))", "(nsubst 0 3 x)"},
      {"(setq x (cons 1 (cons 2 3)))", "(nsubst 0 3 x)"},
      {"(setq x '(1 (2 3) 4))", "(nsubst-if 0 #'(lambda (e) (eql e 2)) x)"},
      {"(setq x '(1 (2 3) 4))", "(nsubst-if-not 0 #'(lambda (e) (not (eql e 2))) x)"},
      {"(setq x '(1 (2 3) 4))", "(nsublis '((3 . 0)) x)"},
      {"(setq x (list 1 2 3))", "(nsubstitute 0 2 x)"},
      {"(setq x (list 1 2 3))", "(nsubstitute 0 2 x :from-end t)"},
      {"(setq x (list 1 2 3))", "(nsubstitute-if 0 #'evenp x)"},
      {"(setq x (list 1 2 3))", "(nsubstitute-if-not 0 #'oddp x)"},
      {"(setq x (list 1 2 3))", "(map-into x #'- x)"},
      {"(setq x (list (list 1) (list 2)))", "(mapcan #'identity x)"},
      {"(setq x (list 1 2 3))", "(mapcon #'(lambda (l) (if (cdr l) x (list 0))) (list 1 2))"},
      {"(setq x (list 1 2 3))", "(fill x 0 :start 1)"},
      {"(setq x (list 1 2 3))", "(replace x '(7 8) :start1 1)"},
      {"(setq x (list 'a 1 'b 2)) (setf (symbol-plist 'p) x)", "(putprop 'p 0 'b)"},
      {"(setq x (list 'a 1 'b 2)) (setf (symbol-plist 'p) x)", "(setf (get 'p 'b) 0)"},
      {"(setq x (list 'a 1 'b 2)) (setf (symbol-plist 'p) x)", "(remprop 'p 'b)"},
      {"(setq x (list 1 2 3))", "(poke (address-of x) (peek (address-of x)))"},
  };
  for (const WriteCase& c : cases) EXPECT_TRUE(advances(c.setup, c.expr)) << c.setup << " then " << c.expr;
}

// Writes to conses nobody marked, and operations that write no existing
// cons of the marked structure, leave the epoch alone.
TEST_F(CodeWrites, OtherWritesLeaveTheEpoch) {
  const WriteCase cases[] = {
      {"(setq x (list 1 2 3) y (list 1 2 3))", "(rplaca y 0)"},
      {"(setq x (list 1 2 3) y (list 1 2 3))", "(setf (cdr y) nil)"},
      {"(setq x (list 1 2 3) y (list 3 1 2))", "(sort y #'<)"},
      {"(setq x (list 1 2 3))", "(nconc (list 0) x)"},
      {"(setq x (list 1 2 3))", "(delete 9 x)"},
      {"(setq x (list 1 2 3))", "(remove 2 x)"},
      {"(setq x (list 1 2 3))", "(substitute 0 2 x)"},
      {"(setq x (list 1 2 3))", "(mapcar #'- x)"},
      {"(setq x (list 1 2 3))", "(nsubst 0 9 x)"},
      {"(setq x (list 'a 1)) (setf (symbol-plist 'p) x)", "(putprop 'p 2 'b)"},
      {"(setq x (list 'a 1)) (setf (symbol-plist 'p) x)", "(setf (symbol-plist 'p) nil)"},
  };
  for (const WriteCase& c : cases) EXPECT_FALSE(advances(c.setup, c.expr)) << c.setup << " then " << c.expr;
}

// A marked cons written keeps what it held reachable for analysed code
// still walking it.
TEST_F(CodeWrites, AWrittenMarkedConsKeepsItsOldContents) {
  code_write_remains.clear();
  eval_text("(setq x (list 1 (list 2) 3))");
  Node* x = global("X");
  mark(x);
  Node* old_cdr = x->cdr;
  // Written directly: evaluating text may collect (under GC stress at every
  // allocation), and a collection with no analysed code running lets the
  // old contents go.
  note_code_write(x);
  x->cdr = NIL;
  bool kept = false;
  for (Node* n : code_write_remains) kept = kept || n == old_cdr;
  EXPECT_TRUE(kept);
}

TEST_F(CodeWrites, SpecialAndConstantFlagChangesAdvanceTheEpoch) {
  EXPECT_TRUE(changes("(defvar *fresh-var* 1)"));
  EXPECT_FALSE(changes("(defvar *fresh-var* 2)"));
  EXPECT_TRUE(changes("(defparameter *fresh-par* 1)"));
  EXPECT_FALSE(changes("(defparameter *fresh-par* 2)"));
  EXPECT_TRUE(changes("(defconstant fresh-con 1)"));
  EXPECT_TRUE(changes("(mark-as-special 'fresh-mark)"));
  // A special variable made constant: assigning and binding it now fail.
  EXPECT_TRUE(changes("(mark-as-special 'fresh-mark t)"));
  EXPECT_FALSE(changes("(defconstant fresh-con 1)"));
  EXPECT_FALSE(changes("(mark-as-special 'fresh-mark t)"));
  // No longer special: a binding of the name becomes lexical again.
  EXPECT_TRUE(changes("(makunbound '*fresh-var*)"));
  EXPECT_FALSE(changes("(setq fresh-plain 1) (makunbound 'fresh-plain)"));
}

TEST_F(CodeWrites, ReplacingASpecialFormAdvancesTheEpoch) {
  EXPECT_FALSE(changes("(defun plain-fn (a) a)"));
  EXPECT_FALSE(changes("(defun plain-fn (a) (list a))"));
  EXPECT_FALSE(changes("(defmacro plain-mac (a) a) (fmakunbound 'plain-fn)"));
  EXPECT_FALSE(changes("(setf (symbol-function 'plain-fn) #'car)"));

  // A symbol given a special form's cell, then each way of replacing it.
  const char* redefinitions[] = {
      "(defun my-if (a b c) (list a b c))",
      "(defmacro my-if (a b c) (list 'cond (list a b) (list t c)))",
      "(setf (symbol-function 'my-if) #'list)",
      "(fmakunbound 'my-if)",
  };
  for (const char* redefine : redefinitions) {
    EXPECT_TRUE(changes("(setf (symbol-function 'my-if) (symbol-function 'if))"));
    EXPECT_TRUE(changes(redefine)) << redefine;
  }
}

}  // namespace
