/*
 * Compiles and runs the report's Pascal-like scripts. compile splits the text into global
 * var/const sections, procedures and functions, and one main begin…end block, each parsed by
 * ScriptParser into Stmt trees. A part that fails to parse is noted in compileErrors and stepped
 * over with skipProcedure, and a failed procedure keeps its name so calls to it are skipped with a
 * warning. runMain and call run a Proc in a fresh Runner, which executes statements against a step
 * budget and answers the expression evaluator about variables, properties and calls: its frame
 * first, then globals and with-objects, then the ScriptHost. Globals are set on the first run and
 * kept until reset.
 */
#include "reports/engine/FrScript.h"

#include "reports/engine/FrExprTree.h"
#include "reports/engine/FrTemplate.h"

#include <QHash>
#include <QSet>

namespace fr {

using lang::Fail;
using lang::Lexer;
using lang::Tok;
using lang::Token;
using Node = Expression::Node;

namespace {

// Nesting of statements and of procedure calls: together they bound the stack a
// script can take (each statement level runs on the interpreter's own stack).
constexpr int kMaxStatementDepth = 64;
// Checked in Runner::run against the number of nested procedure runs.
constexpr int kMaxCallDepth = 32;

// ---------------------------------------------------------------- program

struct Stmt {
  // One node type for every statement; which fields are used depends on kind, as the field
  // comments say.
  enum Kind { Block, Assign, Exec, If, Case, For, While, Repeat, Exit, Break, Continue, With, Nop };
  Kind kind = Nop;
  int pos = 0;
  NodePtr target;  // Assign; For: unused
  NodePtr expr;    // Assign: value; Exec: the call; If/While/Repeat: condition; Case: selector; For: from; With: object
  NodePtr expr2;   // For: to
  bool downto = false;
  QString var;     // For: the counter
  std::vector<std::unique_ptr<Stmt>> body;  // Block, Repeat; If: [then, else]; For/While/With: [body]
  // A label with a null second is a single value; otherwise it is an inclusive range.
  struct Branch {
    std::vector<std::pair<NodePtr, NodePtr>> labels;  // value, or range first..second
    std::unique_ptr<Stmt> body;
  };
  std::vector<Branch> branches;  // Case
  std::unique_ptr<Stmt> otherwise;  // Case's else
};

// varSection gives each name of "a, b: Integer = 1" its own VarDecl, with the same type and the
// same shared init node.
struct VarDecl {
  QString name;
  QString type;    // lower-case, empty when untyped
  NodePtr init;    // "= value" or a constant's value
};

// byRef is set for var and out parameters; execCall then copies their final values back to
// plain-name arguments.
struct Param {
  QString name;
  bool byRef = false;
};

struct Proc {
  QString name;
  bool isFunction = false;
  std::vector<Param> params;
  std::vector<VarDecl> locals;
  std::unique_ptr<Stmt> body;
  QString error;  // not empty: skipped when called, with this reason
  // Makes the skip warning in runProc appear once per procedure until reset.
  bool warned = false;
};

// A declared variable's value when it has no initialiser. type is already lower-case: "integer"
// gives 0 as qint64, "real" gives 0.0, "tdatetime" gives a date-time of 0.0, and an empty or
// unlisted type such as "tfrxcomponent" gives an empty Value.
Value defaultOf(const QString& type) {
  static const QSet<QString> ints{QStringLiteral("integer"), QStringLiteral("longint"), QStringLiteral("int64"),
                                  QStringLiteral("cardinal"), QStringLiteral("word"), QStringLiteral("byte"),
                                  QStringLiteral("smallint"), QStringLiteral("shortint"), QStringLiteral("tcolor")};
  static const QSet<QString> floats{QStringLiteral("double"), QStringLiteral("extended"), QStringLiteral("real"),
                                    QStringLiteral("single"), QStringLiteral("currency")};
  if (ints.contains(type)) return Value(qint64(0));
  if (floats.contains(type)) return Value(0.0);
  if (type == QLatin1String("string") || type == QLatin1String("widestring") || type == QLatin1String("ansistring") ||
      type == QLatin1String("char"))
    return Value(QString());
  if (type == QLatin1String("boolean")) return Value(false);
  if (type == QLatin1String("tdatetime") || type == QLatin1String("tdate") || type == QLatin1String("ttime"))
    return Value::dateTime(0.0);
  return Value();
}

// Line number from 1, found by counting newlines before pos: text "a\nb" at pos 2 gives 2. A
// negative pos, meaning no position, gives 0.
int lineOf(const QString& text, int pos) {
  if (pos < 0) return 0;
  return int(text.left(pos).count(QLatin1Char('\n'))) + 1;
}

// ---------------------------------------------------------------- parser

class ScriptParser {
 public:
  // The expression parser reads from the same lexer, so statements and the expressions inside them
  // use one stream of tokens.
  ScriptParser(const QString& text, qsizetype start) : lx_(text, start), ex_(lx_) {}

  Lexer& lexer() { return lx_; }

  // Always throws, with the Script kind, naming the token as outside the subset.
  [[noreturn]] void outside(const Token& t) {
    lang::fail(ExprErrorKind::Script, QStringLiteral("'%1' is outside the script subset").arg(t.text), t.pos);
  }

  // Words of the language this interpreter does not run: named as such where they stop the parse.
  void refuseOutside(const Token& t) {
    // Called where the parse is about to fail anyway, so that these words give an "outside the
    // subset" error instead of a plain syntax error.
    static const char* const words[] = {"is", "as", "try", "except", "finally", "raise", "goto", "label", "asm",
                                        "inherited", "on", "array", "record", "class", "type", "out"};
    for (const char* w : words)
      if (t.isWord(w)) outside(t);
    if (t.is("^") || t.is("@")) outside(t);
  }

  // Seeing "try" where ";" is expected therefore fails as "'try' is outside the script subset"
  // rather than "';' expected".
  void expectSym(const char* s) {
    const Token t = lx_.next();
    if (!t.is(s)) refuseOutside(t);
    if (!t.is(s))
      lang::fail(ExprErrorKind::Syntax,
                 QStringLiteral("'%1' expected but %2 found")
                     .arg(QLatin1String(s), t.kind == Tok::End ? QStringLiteral("the end") : QLatin1Char('\'') + t.text + QLatin1Char('\'')),
                 t.pos);
  }
  void expectWord(const char* w) {
    const Token t = lx_.next();
    if (!t.isWord(w)) refuseOutside(t);
    if (!t.isWord(w))
      lang::fail(ExprErrorKind::Syntax,
                 QStringLiteral("'%1' expected but %2 found")
                     .arg(QLatin1String(w), t.kind == Tok::End ? QStringLiteral("the end") : QLatin1Char('\'') + t.text + QLatin1Char('\'')),
                 t.pos);
  }
  QString ident() {
    const Token t = lx_.next();
    if (t.kind != Tok::Ident) lang::fail(ExprErrorKind::Syntax, QStringLiteral("a name expected"), t.pos);
    return t.text;
  }
  // A type after ':' (Integer, String, TfrxComponent); arrays and records are outside the subset.
  QString typeName() {
    const Token t = lx_.next();
    if (t.isWord("array") || t.isWord("record") || t.isWord("set") || t.isWord("class")) outside(t);
    if (t.kind != Tok::Ident) lang::fail(ExprErrorKind::Syntax, QStringLiteral("a type expected"), t.pos);
    return t.text.toLower();
  }

  // var a, b: Integer = 1; c;
  void varSection(std::vector<VarDecl>& out, bool isConst) {
    // Keywords come from the lexer as identifiers, so isKeyword stops the section at a word such
    // as begin or procedure. A constant without "=" fails.
    while (lx_.peek().kind == Tok::Ident && !isKeyword(lx_.peek())) {
      QStringList names{ident()};
      while (lx_.peek().is(",")) {
        lx_.next();
        names << ident();
      }
      QString type;
      NodePtr init;
      if (lx_.peek().is(":")) {
        lx_.next();
        type = typeName();
      }
      if (lx_.peek().is("=")) {
        lx_.next();
        init = ex_.expression();
      } else if (isConst) {
        lang::fail(ExprErrorKind::Syntax, QStringLiteral("'=' expected in a constant"), lx_.position());
      }
      expectSym(";");
      for (const QString& n : names) out.push_back(VarDecl{n, type, init});
    }
  }

  // The reserved words that statements and var sections must not take as names.
  static bool isKeyword(const Token& t) {
    static const char* const words[] = {"begin", "end", "var", "const", "procedure", "function", "type", "uses",
                                        "if", "then", "else", "case", "of", "for", "to", "downto", "do", "while",
                                        "repeat", "until", "with", "try", "except", "finally", "raise", "goto",
                                        "label", "asm", "inherited", "exit", "break", "continue"};
    for (const char* w : words)
      if (t.isWord(w)) return true;
    return false;
  }

  // procedure Name(A: T; var B: T); [var ...] begin ... end;
  void procedure(Proc& p) {
    // The leading word is consumed here; only "function" sets isFunction. Parameter types, default
    // values and a function's result type are parsed and dropped, so a missing argument gets an
    // empty Value in run rather than its default.
    p.isFunction = lx_.next().isWord("function");
    p.name = ident();
    if (lx_.peek().is("(")) {
      lx_.next();
      while (!lx_.peek().is(")")) {
        bool byRef = false;
        if (lx_.peek().isWord("var") || lx_.peek().isWord("out")) {
          byRef = true;
          lx_.next();
        } else if (lx_.peek().isWord("const")) {
          lx_.next();
        }
        QStringList names{ident()};
        while (lx_.peek().is(",")) {
          lx_.next();
          names << ident();
        }
        if (lx_.peek().is(":")) {
          lx_.next();
          typeName();
        }
        if (lx_.peek().is("=")) {  // a default value
          lx_.next();
          ex_.expression();
        }
        for (const QString& n : names) p.params.push_back(Param{n, byRef});
        if (lx_.peek().is(";")) lx_.next();
        else if (!lx_.peek().is(")")) lang::fail(ExprErrorKind::Syntax, QStringLiteral("')' expected"), lx_.position());
      }
      lx_.next();
    }
    if (p.isFunction && lx_.peek().is(":")) {
      lx_.next();
      typeName();
    }
    expectSym(";");
    // Any number of var and const sections may precede the body. Nested procedures and type or
    // label sections are refused.
    for (;;) {
      const Token& t = lx_.peek();
      if (t.isWord("var")) {
        lx_.next();
        varSection(p.locals, false);
      } else if (t.isWord("const")) {
        lx_.next();
        varSection(p.locals, true);
      } else if (t.isWord("begin")) {
        break;
      } else if (t.isWord("procedure") || t.isWord("function") || t.isWord("type") || t.isWord("label")) {
        outside(t);
      } else {
        lang::fail(ExprErrorKind::Syntax, QStringLiteral("'begin' expected"), t.pos);
      }
    }
    // The body starts at "begin", which statement turns into block at depth 1.
    p.body = statement(0);
    expectSym(";");
  }

  std::unique_ptr<Stmt> block(int depth) {  // after 'begin'
    auto s = std::make_unique<Stmt>();
    s->kind = Stmt::Block;
    s->pos = lx_.position();
    statements(s->body, depth, "end");
    expectWord("end");
    return s;
  }

  // Statements separated by ';' up to the word `stop` (not consumed).
  void statements(std::vector<std::unique_ptr<Stmt>>& out, int depth, const char* stop, const char* stop2 = nullptr) {
    for (;;) {
      const Token& t = lx_.peek();
      if (t.isWord(stop) || (stop2 && t.isWord(stop2))) return;
      if (t.kind == Tok::End) lang::fail(ExprErrorKind::Syntax, QStringLiteral("'%1' expected").arg(QLatin1String(stop)), t.pos);
      out.push_back(statement(depth));
      const Token& n = lx_.peek();
      if (n.is(";")) {
        lx_.next();
        continue;
      }
      if (n.isWord(stop) || (stop2 && n.isWord(stop2))) return;
      refuseOutside(n);
      lang::fail(ExprErrorKind::Syntax, QStringLiteral("';' expected but '%1' found").arg(n.text), n.pos);
    }
  }

  std::unique_ptr<Stmt> statement(int depth) {
    // Each nested statement passes depth + 1, so 65 levels of nesting stop the parse with TooDeep
    // before the parser's own stack grows further.
    if (depth > kMaxStatementDepth)
      lang::fail(ExprErrorKind::TooDeep, QStringLiteral("the script nests too deeply"), lx_.position());
    auto s = std::make_unique<Stmt>();
    const Token& t = lx_.peek();
    s->pos = t.pos;
    // An empty statement consumes nothing; the caller's separator or stop word follows.
    if (t.is(";") || t.isWord("end") || t.isWord("until") || t.isWord("else")) {
      s->kind = Stmt::Nop;
      return s;
    }
    if (t.isWord("begin")) {
      lx_.next();
      return block(depth + 1);
    }
    if (t.isWord("if")) {
      lx_.next();
      s->kind = Stmt::If;
      s->expr = ex_.expression();
      expectWord("then");
      // body[0] is the then part and body[1], when present, the else. The inner statement parses
      // first, so an else binds to the nearest if.
      s->body.push_back(statement(depth + 1));
      if (lx_.peek().isWord("else")) {
        lx_.next();
        s->body.push_back(statement(depth + 1));
      }
      return s;
    }
    if (t.isWord("case")) {
      lx_.next();
      s->kind = Stmt::Case;
      s->expr = ex_.expression();
      expectWord("of");
      for (;;) {
        const Token& n = lx_.peek();
        if (n.isWord("end")) break;
        // Unlike a branch, the else part takes several statements up to "end" without begin.
        if (n.isWord("else") || n.isWord("otherwise")) {
          lx_.next();
          auto other = std::make_unique<Stmt>();
          other->kind = Stmt::Block;
          statements(other->body, depth + 1, "end");
          s->otherwise = std::move(other);
          break;
        }
        Stmt::Branch b;
        for (;;) {
          // "1, 3..5:" gives two labels, (1, null) and (3, 5).
          NodePtr first = ex_.expression(), second;
          if (lx_.peek().is("..")) {
            lx_.next();
            second = ex_.expression();
          }
          b.labels.emplace_back(first, second);
          if (!lx_.peek().is(",")) break;
          lx_.next();
        }
        expectSym(":");
        b.body = statement(depth + 1);
        s->branches.push_back(std::move(b));
        // A branch is followed by ";", or directly by end or else.
        if (lx_.peek().is(";")) lx_.next();
        else if (!lx_.peek().isWord("end") && !lx_.peek().isWord("else"))
          lang::fail(ExprErrorKind::Syntax, QStringLiteral("';' expected in case"), lx_.position());
      }
      expectWord("end");
      return s;
    }
    if (t.isWord("for")) {
      lx_.next();
      s->kind = Stmt::For;
      s->var = ident();
      if (lx_.peek().isWord("in")) outside(lx_.peek());
      expectSym(":=");
      s->expr = ex_.expression();
      const Token dir = lx_.next();
      if (dir.isWord("downto")) s->downto = true;
      else if (!dir.isWord("to")) {
        if (dir.isWord("in")) outside(dir);
        lang::fail(ExprErrorKind::Syntax, QStringLiteral("'to' expected"), dir.pos);
      }
      s->expr2 = ex_.expression();
      expectWord("do");
      s->body.push_back(statement(depth + 1));
      return s;
    }
    if (t.isWord("while")) {
      lx_.next();
      s->kind = Stmt::While;
      s->expr = ex_.expression();
      expectWord("do");
      s->body.push_back(statement(depth + 1));
      return s;
    }
    if (t.isWord("repeat")) {
      lx_.next();
      s->kind = Stmt::Repeat;
      statements(s->body, depth + 1, "until");
      expectWord("until");
      s->expr = ex_.expression();
      return s;
    }
    if (t.isWord("with")) {
      lx_.next();
      s->kind = Stmt::With;
      s->expr = ex_.expression();
      if (lx_.peek().is(",")) outside(lx_.peek());
      expectWord("do");
      s->body.push_back(statement(depth + 1));
      return s;
    }
    if (t.isWord("exit") || t.isWord("break") || t.isWord("continue")) {
      const Token w = lx_.next();
      s->kind = w.isWord("exit") ? Stmt::Exit : w.isWord("break") ? Stmt::Break : Stmt::Continue;
      // Exit(value) stores a value; "Exit()" is accepted without one.
      if (s->kind == Stmt::Exit && lx_.peek().is("(")) {
        lx_.next();
        if (!lx_.peek().is(")")) s->expr = ex_.expression();
        expectSym(")");
      }
      return s;
    }
    if (isKeyword(t)) outside(t);
    // An assignment or a call.
    NodePtr left = ex_.expression();
    if (lx_.peek().is(":=")) {
      lx_.next();
      // Only a name, a dotted path or an indexed expression may take a value.
      if (left->kind != Node::Name && left->kind != Node::Path && left->kind != Node::Index)
        lang::fail(ExprErrorKind::Syntax, QStringLiteral("this cannot be assigned to"), s->pos);
      s->kind = Stmt::Assign;
      s->target = left;
      s->expr = ex_.expression();
      return s;
    }
    // Without ":=", only a name, a path or a call stands as a statement.
    if (left->kind != Node::Name && left->kind != Node::Path && left->kind != Node::Call)
      lang::fail(ExprErrorKind::Syntax, QStringLiteral("a statement expected"), s->pos);
    s->kind = Stmt::Exec;
    s->expr = left;
    return s;
  }

 private:
  Lexer lx_;
  lang::Parser ex_;
};

// Where a procedure that did not parse ends: past the 'end' that closes its body.
qsizetype skipProcedure(const QString& text, qsizetype start) {
  qsizetype from = start;
  int depth = 0;
  bool inBody = false;
  for (int guard = 0; guard < 1000000; ++guard) {
    try {
      Lexer lx(text, from);
      for (;;) {
        const Token t = lx.next();
        if (t.kind == Tok::End) return text.size();
        if (t.isWord("begin") || t.isWord("case") || t.isWord("try") || t.isWord("asm") || t.isWord("record")) {
          ++depth;
          inBody = true;
        } else if (t.isWord("end")) {
          --depth;
          if (inBody && depth <= 0) {
            if (lx.peek().is(";") || lx.peek().is(".")) return lx.peek().pos + 1;
            return lx.position();
          }
        }
        from = lx.position();
      }
    } catch (const Fail& f) {
      from = std::max<qsizetype>(from + 1, f.pos + 1);  // step over what does not lex
      if (from >= text.size()) return text.size();
    }
  }
  return text.size();
}

}  // namespace

// ---------------------------------------------------------------- Script

struct Script::Impl {
  // The source is kept so that run-time errors can give line numbers.
  QString text;
  std::vector<VarDecl> globalDecls;
  QHash<QString, Value> globals;  // lower-case names
  // Set by the first initGlobals and cleared only by reset, so globals keep their values from one
  // call to the next.
  bool globalsReady = false;
  std::vector<std::unique_ptr<Proc>> procs;
  // Points into procs, whose unique_ptrs keep each Proc at one address as the vector grows. The
  // main block is not listed here.
  QHash<QString, Proc*> byName;  // lower-case
  std::unique_ptr<Proc> main;     // the main block, when there is one
  QStringList errors;
  qint64 budget = kDefaultStepBudget;
  QSet<QString> warned;

  // Names are looked up lower-case, so calls match procedures ignoring case.
  Proc* find(const QString& name) const { return byName.value(name.toLower(), nullptr); }
};

namespace {

struct Flow {
  enum Kind { Normal, Break, Continue, Exit } kind = Normal;
};

// One per procedure run; result holds a function's Result.
struct Frame {
  Proc* proc = nullptr;
  QHash<QString, Value> locals;  // lower-case; params and locals
  Value result;
};

// Runs statements; answers the evaluator for names, properties and calls.
class Runner : public ExprContext {
 public:
  // Installs its own meter as the thread's work meter and puts the earlier one back when
  // destroyed, so the evaluator charges this run's budget.
  Runner(Script::Impl& s, ScriptHost& host) : s_(s), host_(host), outerMeter_(lang::tlWorkMeter) {
    meter.budget = s.budget;
    lang::tlWorkMeter = &meter;
  }
  ~Runner() override { lang::tlWorkMeter = outerMeter_; }
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;

  // Counts statements and loop turns (and, through the evaluator, long texts built).
  lang::WorkMeter meter;

  // Each statement and each loop turn costs one step. With a budget of 1000, the 1001st step
  // throws.
  void step(int pos) {
    if (++meter.steps > meter.budget)
      lang::fail(ExprErrorKind::Script,
                 QStringLiteral("stopped after %1 steps (a loop that does not end?)").arg(meter.budget), pos);
  }

  // Globals are set up in declaration order, so an initialiser sees only globals declared before
  // it. A failing initialiser leaves the type's default and warns. globalsReady is set first, so a
  // failure is not retried on later runs.
  void initGlobals() {
    if (s_.globalsReady) return;
    s_.globalsReady = true;
    for (const VarDecl& v : s_.globalDecls) {
      Value init = defaultOf(v.type);
      if (v.init) {
        try {
          init = lang::evaluate(*v.init, *this, nullptr);
        } catch (const Fail& f) {
          host_.warning(QStringLiteral("Script: the initial value of %1 fails: %2").arg(v.name, f.message));
        }
      }
      s_.globals.insert(v.name.toLower(), init);
    }
  }

  // Runs a procedure; *params receives its parameters' last values (by-reference ones go back to the caller).
  Value run(Proc& p, const std::vector<Value>& args, std::vector<Value>* params = nullptr) {
    if (depth_ > kMaxCallDepth) lang::fail(ExprErrorKind::TooDeep, QStringLiteral("procedures call each other too deeply"), -1);
    Frame f;
    f.proc = &p;
    for (size_t i = 0; i < p.params.size(); ++i)
      f.locals.insert(p.params[i].name.toLower(), i < args.size() ? args[i] : Value());
    Frame* outer = frame_;
    frame_ = &f;
    ++depth_;
    struct Restore {
      Runner* r;
      Frame* outer;
      ~Restore() {
        r->frame_ = outer;
        --r->depth_;
      }
    } restore{this, outer};
    for (const VarDecl& v : p.locals)
      f.locals.insert(v.name.toLower(), v.init ? lang::evaluate(*v.init, *this, nullptr) : defaultOf(v.type));
    exec(*p.body);
    if (params)
      for (const Param& prm : p.params) params->push_back(f.locals.value(prm.name.toLower()));
    return f.result;
  }

  // ---- the evaluator's questions
  bool field(const QString& ds, const QString& f, Value& out) override { return host_.field(ds, f, out); }

  // The order of lookup: the frame's parameters and locals, then Result or the function's own
  // name, then globals, then properties of with-objects from the innermost out, then the host.
  bool variable(const QString& name, Value& out) override {
    const QString key = name.toLower();
    if (frame_) {
      const auto it = frame_->locals.constFind(key);
      if (it != frame_->locals.constEnd()) {
        out = it.value();
        return true;
      }
      if (frame_->proc->isFunction && (key == QLatin1String("result") || key == frame_->proc->name.toLower())) {
        out = frame_->result;
        return true;
      }
    }
    const auto g = s_.globals.constFind(key);
    if (g != s_.globals.constEnd()) {
      out = g.value();
      return true;
    }
    for (auto w = with_.crbegin(); w != with_.crend(); ++w)
      if (host_.property(*w, QStringList{name}, out)) return true;
    return host_.variable(name, out);
  }

  Value aggregate(const Aggregate& a) override { return host_.aggregate(a); }

  // An object variable (Sender) stands for the object it names.
  QString objectName(const QString& name) {
    Value v;
    const QString key = name.toLower();
    if (frame_ && frame_->locals.contains(key)) v = frame_->locals.value(key);
    else if (s_.globals.contains(key)) v = s_.globals.value(key);
    if (v.type() == Value::Type::Object) return v.stringValue();
    return name;
  }

  // The object itself is asked first; then each with-object, innermost first, is asked for the
  // whole path with object in front.
  bool property(const QString& object, const QStringList& path, Value& out) override {
    if (host_.property(objectName(object), path, out)) return true;
    for (auto w = with_.crbegin(); w != with_.crend(); ++w)
      if (host_.property(*w, QStringList{object} + path, out)) return true;
    return false;
  }

  // The order of resolution: script procedures, Set, dotted method calls, an object named without
  // arguments, type casts, with-object methods, and finally the host.
  bool call(const QString& name, const std::vector<Value>& args, Value& out, ExprError& error) override {
    if (Proc* p = s_.find(name)) {
      if (!p->error.isEmpty()) {
        error = ExprError{ExprErrorKind::Script, QStringLiteral("%1 is skipped: %2").arg(p->name, p->error), -1};
        return false;
      }
      out = run(*p, args);
      return true;
    }
    const QString lower = name.toLower();
    // Set(name, value) sets a report variable, with the value unquoted by variableValue.
    if (lower == QLatin1String("set") && args.size() == 2) {
      if (!host_.setVariable(args[0].toString(settings()), variableValue(args[1])))
        error = ExprError{ExprErrorKind::UnknownName, QStringLiteral("Set: the variable %1 cannot be set").arg(args[0].toString(settings())), -1};
      out = Value();
      return !error;
    }
    // In "Memo1.SetText", Memo1 is resolved through objectName; the with-objects are then tried
    // with the name exactly as written.
    if (name.contains(QLatin1Char('.'))) {
      QStringList path = name.split(QLatin1Char('.'));
      const QString object = objectName(path.takeFirst());
      if (host_.callMethod(object, path, args, out)) return true;
      for (auto w = with_.crbegin(); w != with_.crend(); ++w)
        if (host_.callMethod(*w, QStringList{name.section(QLatin1Char('.'), 0, 0)} + path, args, out)) return true;
      return false;
    }
    // A bare object name evaluates to an object value, which objectName and with can resolve
    // later.
    if (args.empty() && host_.hasObject(name)) {
      out = Value::object(name);
      return true;
    }
    // A type cast, TfrxMemoView(Sender): the value itself.
    if (args.size() == 1 && name.startsWith(QLatin1Char('T'), Qt::CaseInsensitive) && args[0].type() == Value::Type::Object) {
      out = args[0];
      return true;
    }
    for (auto w = with_.crbegin(); w != with_.crend(); ++w)
      if (host_.callMethod(*w, QStringList{name}, args, out)) return true;
    return host_.call(name, args, out, error);
  }

  // The designer's variables hold expressions, so templates give a text to one
  // quoted ('''' + s + ''''): that quoting is taken off. Any other text is kept as
  // it is rather than run as an expression, since it is mostly data ("1-2" is a
  // document number, not minus one).
  static Value variableValue(const Value& v) {
    if (!v.isString()) return v;
    const QString t = v.stringValue().trimmed();
    if (!t.startsWith(QLatin1Char('\'')) || !t.endsWith(QLatin1Char('\''))) return v;
    const std::shared_ptr<const Expression> e = Expression::cached(t);
    if (!e || e->root()->kind != Node::Literal || !e->root()->value.isString()) return v;
    return e->root()->value;
  }

  double clock() override { return host_.clock(); }
  const FormatSettings& settings() override { return host_.settings(); }

  // ---- statements
  Value eval(const NodePtr& n) { return lang::evaluate(*n, *this, nullptr); }
  bool cond(const NodePtr& n) { return lang::truth(eval(n), settings(), n->pos); }

  // Names are looked up in the same order as variable. Inside a with, an unknown name is refused
  // with a warning and left out; outside one it fails as an unknown variable.
  void assign(const Node& target, const Value& v, int pos) {
    if (target.kind == Node::Name) {
      const QString key = target.name.toLower();
      if (frame_) {
        if (frame_->locals.contains(key)) {
          frame_->locals[key] = v;
          return;
        }
        if (frame_->proc->isFunction && (key == QLatin1String("result") || key == frame_->proc->name.toLower())) {
          frame_->result = v;
          return;
        }
      }
      if (s_.globals.contains(key)) {
        s_.globals[key] = v;
        return;
      }
      for (auto w = with_.crbegin(); w != with_.crend(); ++w)
        if (host_.setProperty(*w, QStringList{target.name}, v)) return;
      if (!with_.empty()) {
        refused(with_.back(), {target.name}, target.name, v, pos);
        return;
      }
      lang::fail(ExprErrorKind::UnknownName, QStringLiteral("unknown variable '%1'").arg(target.name), pos);
    }
    if (target.kind == Node::Path) {
      const QString object = objectName(target.path[0]);
      const QStringList path = target.path.mid(1);
      if (host_.setProperty(object, path, v)) return;
      for (auto w = with_.crbegin(); w != with_.crend(); ++w)
        if (host_.setProperty(*w, target.path, v)) return;
      refused(object, path, target.path.join(QLatin1Char('.')), v, pos);
      return;
    }
    // Only Report.Variables['X'] := v style targets, a two-part path ending in Variables and
    // indexed by a name, are accepted.
    if (target.kind == Node::Index) {
      const Node& base = *target.kids[0];
      if (base.kind == Node::Path && base.path.size() == 2 &&
          base.path[1].compare(QLatin1String("Variables"), Qt::CaseInsensitive) == 0) {
        const QString name = eval(target.kids[1]).toString(settings());
        if (host_.setVariable(name, variableValue(v))) return;
        lang::fail(ExprErrorKind::UnknownName, QStringLiteral("the variable %1 cannot be set").arg(name), pos);
      }
    }
    lang::fail(ExprErrorKind::Script, QStringLiteral("this assignment is outside the script subset"), pos);
  }

  // A property the host does not take: the rest of the event still prints what
  // it sets, so only this statement is left out, named once for each property
  // (or unknown object).
  void refused(const QString& object, const QStringList& path, const QString& written, const Value& v, int pos) {
    const QString kind = QStringLiteral("assign:") +
                         (host_.hasObject(object) ? path.join(QLatin1Char('.')) : QLatin1Char('?') + object).toLower();
    if (!s_.warned.contains(kind))
      host_.warning(QStringLiteral("Script: %1 cannot be set to %2; such statements are left out (line %3)")
                        .arg(written, v.toString(settings()))
                        .arg(lineOf(s_.text, pos)));
    s_.warned.insert(kind);
  }

  // Keyed by the whole message, so the same failure at the same line is warned about once until
  // reset.
  void leftOut(const Fail& f, int pos) {
    const QString message = QStringLiteral("Script: %1; the assignment is left out (line %2)")
                                .arg(f.message)
                                .arg(lineOf(s_.text, f.pos >= 0 ? f.pos : pos));
    if (!s_.warned.contains(message)) host_.warning(message);
    s_.warned.insert(message);
  }

  // A call statement: script procedures get their by-reference arguments back;
  // Inc and Dec change their variable; an object path alone calls its method.
  void execCall(const Node& n, int pos) {
    if (n.kind == Node::Path) {
      Value out;
      const QString object = objectName(n.path[0]);
      if (host_.callMethod(object, n.path.mid(1), {}, out)) return;
      for (auto w = with_.crbegin(); w != with_.crend(); ++w)
        if (host_.callMethod(*w, n.path, {}, out)) return;
      eval(std::make_shared<const Node>(n));
      return;
    }
    const QString lower = n.name.toLower();
    // Inc(i, 2) with i = 3 stores 5; Dec(i) stores i - 1. The sum goes through the evaluator's own
    // Add and Sub.
    if (n.kind == Node::Call && n.builtin < 0 && n.path.isEmpty() && (lower == QLatin1String("inc") || lower == QLatin1String("dec")) &&
        !n.kids.empty() && n.kids.size() <= 2 && n.kids[0]->kind == Node::Name) {
      const Value by = n.kids.size() == 2 ? eval(n.kids[1]) : Value(qint64(1));
      const Value now = eval(n.kids[0]);
      assign(*n.kids[0], lang::binary(lower == QLatin1String("inc") ? lang::Op::Add : lang::Op::Sub, now, by, settings(), pos), pos);
      return;
    }
    // Delete(S, Index, Count) and Insert(Sub, S, Index) change their text variable.
    if (n.kind == Node::Call && n.builtin < 0 && n.path.isEmpty() && n.kids.size() == 3 &&
        (lower == QLatin1String("delete") || lower == QLatin1String("insert"))) {
      const bool del = lower == QLatin1String("delete");
      const NodePtr& var = n.kids[del ? 0 : 1];
      if (var->kind != Node::Name)
        lang::fail(ExprErrorKind::Syntax, QStringLiteral("%1 needs a variable").arg(n.name), pos);
      QString text = eval(var).toString(settings());
      const std::optional<qint64> index = eval(n.kids[del ? 1 : 2]).toInt(settings());
      if (!index) lang::fail(ExprErrorKind::Type, QStringLiteral("%1 needs a whole number").arg(n.name), pos);
      if (del) {
        const std::optional<qint64> count = eval(n.kids[2]).toInt(settings());
        if (!count) lang::fail(ExprErrorKind::Type, QStringLiteral("Delete needs a whole number"), pos);
        if (*index >= 1 && *index <= text.size() && *count > 0)
          text.remove(qsizetype(*index - 1), qsizetype(std::min<qint64>(*count, text.size())));
      } else {
        const qint64 at = std::clamp<qint64>(*index, 1, text.size() + 1);
        const QString piece = eval(n.kids[0]).toString(settings());
        lang::chargeText(text.size() + piece.size(), pos);
        text.insert(qsizetype(at - 1), piece);
      }
      assign(*var, Value(text), pos);
      return;
    }
    // Copy-back is done only for script procedures with some var parameter. After P(a) with "var
    // x", a gets x's last value; for P(a + 1) nothing is written back.
    Proc* p = n.kind == Node::Call && n.path.isEmpty() ? s_.find(n.name) : nullptr;
    if (p && p->error.isEmpty()) {
      bool anyRef = false;
      for (const Param& prm : p->params) anyRef |= prm.byRef;
      if (anyRef) {
        std::vector<Value> args, after;
        for (const NodePtr& k : n.kids) args.push_back(eval(k));
        run(*p, args, &after);
        for (size_t i = 0; i < p->params.size() && i < n.kids.size(); ++i)
          if (p->params[i].byRef && n.kids[i]->kind == Node::Name) assign(*n.kids[i], after[i], pos);
        return;
      }
    }
    // Any other call is evaluated as an expression and its result dropped.
    eval(std::make_shared<const Node>(n));
  }

  // Every statement costs a step, including Nop and Block.
  Flow exec(const Stmt& s) {
    step(s.pos);
    switch (s.kind) {
      case Stmt::Nop:
        return {};
      case Stmt::Block:
        for (const auto& b : s.body) {
          const Flow f = exec(*b);
          if (f.kind != Flow::Normal) return f;
        }
        return {};
      // The value is evaluated before the target is resolved, so a failure in either is handled by
      // the catch.
      case Stmt::Assign: try { assign(*s.target, eval(s.expr), s.pos);
        } catch (const Fail& f) {
          // What stops a runaway script stops the event; an assignment that cannot
          // be carried out (a name nobody knows, a value of the wrong kind) is
          // left out alone, as a property the host does not take is.
          if (f.kind == ExprErrorKind::TooDeep || f.kind == ExprErrorKind::Limit || meter.steps > meter.budget) throw;
          leftOut(f, s.pos);
        }
        return {};
      case Stmt::Exec:
        execCall(*s.expr, s.pos);
        return {};
      case Stmt::If:
        if (cond(s.expr)) return exec(*s.body[0]);
        if (s.body.size() > 1) return exec(*s.body[1]);
        return {};
      // Branches and labels are tried in order and the first hit wins; label expressions are
      // evaluated on each run. A range is inclusive: 4 hits 3..5.
      case Stmt::Case: {
        const Value sel = eval(s.expr);
        for (const Stmt::Branch& b : s.branches)
          for (const auto& [first, second] : b.labels) {
            const bool hit = second ? lang::compare(sel, eval(first), settings(), s.pos) >= 0 &&
                                          lang::compare(sel, eval(second), settings(), s.pos) <= 0
                                    : lang::compare(sel, eval(first), settings(), s.pos) == 0;
            if (hit) return exec(*b.body);
          }
        if (s.otherwise) return exec(*s.otherwise);
        return {};
      }
      // The bounds are evaluated once. When from is above to (or below it for downto), the body
      // never runs and the counter is not assigned. Each turn assigns the counter and costs a step
      // beyond the body's. Continue simply goes on to the next turn, and Exit passes outward.
      case Stmt::For: {
        const FormatSettings& fs = settings();
        const std::optional<qint64> from = eval(s.expr).toInt(fs), to = eval(s.expr2).toInt(fs);
        if (!from || !to) lang::fail(ExprErrorKind::Type, QStringLiteral("a for loop needs whole numbers"), s.pos);
        Node var;
        var.kind = Node::Name;
        var.name = s.var;
        for (qint64 i = *from; s.downto ? i >= *to : i <= *to; s.downto ? --i : ++i) {
          assign(var, Value(i), s.pos);
          step(s.pos);
          const Flow f = exec(*s.body[0]);
          if (f.kind == Flow::Break) break;
          if (f.kind == Flow::Exit) return f;
          // The counter may have been changed by the body: go on from its value.
          Value now;
          if (variable(s.var, now))
            if (const std::optional<qint64> v = now.toInt(fs)) i = *v;
          // The turn at the bound is the last: the counter never steps past it (nor past 64 bits).
          if (s.downto ? i <= *to : i >= *to) break;
        }
        return {};
      }
      case Stmt::While:
        // The condition is tested before each turn; Continue goes straight to the next test.
        while (cond(s.expr)) {
          step(s.pos);
          const Flow f = exec(*s.body[0]);
          if (f.kind == Flow::Break) break;
          if (f.kind == Flow::Exit) return f;
        }
        return {};
      case Stmt::Repeat:
        // The body runs at least once. Continue skips the rest of the body but the until condition
        // is still tested.
        for (;;) {
          step(s.pos);
          bool broke = false;
          for (const auto& b : s.body) {
            const Flow f = exec(*b);
            if (f.kind == Flow::Exit) return f;
            if (f.kind == Flow::Break) {
              broke = true;
              break;
            }
            if (f.kind == Flow::Continue) break;
          }
          if (broke || cond(s.expr)) break;
        }
        return {};
      // An object value gives its name; a plain name that is not an object is pushed as written.
      // Pop removes it even when the body throws.
      case Stmt::With: {
        const Value obj = eval(s.expr);
        QString name;
        if (obj.type() == Value::Type::Object) name = obj.stringValue();
        else if (s.expr->kind == Node::Name) name = s.expr->name;
        else lang::fail(ExprErrorKind::Script, QStringLiteral("'with' needs an object"), s.pos);
        with_.push_back(name);
        struct Pop {
          std::vector<QString>& w;
          ~Pop() { w.pop_back(); }
        } pop{with_};
        return exec(*s.body[0]);
      }
      case Stmt::Exit:
        // The value goes to the current frame's result. The Exit flow passes out through blocks
        // and loops, and run ignores it; a Break or Continue outside any loop likewise ends the
        // body.
        if (s.expr && frame_) frame_->result = eval(s.expr);
        return {Flow::Exit};
      case Stmt::Break:
        return {Flow::Break};
      case Stmt::Continue:
        return {Flow::Continue};
    }
    return {};
  }

 private:
  Script::Impl& s_;
  ScriptHost& host_;
  lang::WorkMeter* outerMeter_;
  Frame* frame_ = nullptr;
  int depth_ = 0;
  std::vector<QString> with_;
};

}  // namespace

Script::Script() : d(std::make_unique<Impl>()) {}
Script::~Script() = default;
Script::Script(Script&&) noexcept = default;
Script& Script::operator=(Script&&) noexcept = default;

// Each pass builds a new parser at at and takes one top-level part; guard bounds the passes.
Script Script::compile(const QString& text) {
  Script s;
  Impl& d = *s.d;
  d.text = text;
  qsizetype at = 0;
  auto note = [&](const QString& where, const Fail& f) {
    d.errors << QStringLiteral("%1: %2 (line %3)").arg(where, f.message).arg(lineOf(text, f.pos));
  };
  for (int guard = 0; guard < 100000 && at < text.size(); ++guard) {
    ScriptParser p(text, at);
    Lexer& lx = p.lexer();
    Token t;
    try {
      // A token that does not lex is noted and stepped over by one character.
      t = lx.peek();
    } catch (const Fail& f) {
      note(QStringLiteral("script"), f);
      at = std::max<qsizetype>(at + 1, f.pos + 1);
      continue;
    }
    if (t.kind == Tok::End) break;
    // A procedure that fails to parse keeps its name, recovered from the token after procedure or
    // function, along with the reason and no body; one with no name is dropped. With a duplicate
    // name, the later one is found by name.
    if (t.isWord("procedure") || t.isWord("function")) {
      auto proc = std::make_unique<Proc>();
      try {
        p.procedure(*proc);
        at = lx.position();
      } catch (const Fail& f) {
        // Keep the name so that a call to it is skipped with a warning, not unknown.
        if (proc->name.isEmpty()) {
          try {
            Lexer name(text, t.pos);
            name.next();
            const Token n = name.next();
            if (n.kind == Tok::Ident) proc->name = n.text;
          } catch (const Fail&) {
          }
        }
        proc->error = QStringLiteral("%1 (line %2)").arg(f.message).arg(lineOf(text, f.pos));
        proc->body.reset();
        note(proc->name.isEmpty() ? QStringLiteral("script") : proc->name, f);
        at = skipProcedure(text, t.pos);
      }
      if (!proc->name.isEmpty()) {
        d.byName.insert(proc->name.toLower(), proc.get());
        d.procs.push_back(std::move(proc));
      }
      continue;
    }
    try {
      if (t.isWord("var") || t.isWord("const")) {
        lx.next();
        p.varSection(d.globalDecls, t.isWord("const"));
        at = lx.position();
        continue;
      }
      // A uses clause is skipped up to its ";".
      if (t.isWord("uses")) {
        while (!lx.next().is(";") && lx.peek().kind != Tok::End) {
        }
        at = lx.position();
        continue;
      }
      // The main Proc is stored before its body is parsed, so the catch below can tell a failed
      // main block by its missing body. The "." after it is optional.
      if (t.isWord("begin")) {
        auto mainProc = std::make_unique<Proc>();
        mainProc->name = QStringLiteral("the main block");
        d.main = std::move(mainProc);
        lx.next();
        d.main->body = p.block(0);
        if (lx.peek().is(".")) lx.next();
        at = lx.peek().kind == Tok::End ? text.size() : lx.position();
        continue;
      }
      p.outside(t);
    } catch (const Fail& f) {
      // A main block that fails to parse ends the compile; nothing after it is read.
      if (d.main && !d.main->body) {
        d.main->error = QStringLiteral("%1 (line %2)").arg(f.message).arg(lineOf(text, f.pos));
        note(d.main->name, f);
        at = text.size();  // the main block closes the script
        continue;
      }
      note(QStringLiteral("script"), f);
      // Any other failing part is stepped over as a procedure would be.
      at = skipProcedure(text, t.pos);
    }
  }
  return s;
}

bool Script::isEmpty() const { return d->procs.empty() && !d->main && d->globalDecls.empty(); }

QStringList Script::compileErrors() const { return d->errors; }

// At least one step is always allowed.
void Script::setStepBudget(qint64 steps) { d->budget = std::max<qint64>(1, steps); }

namespace {

// Each run gets a fresh Runner, so the step count starts again from 0 while globals persist. A
// procedure that did not parse is warned about once until reset. A run that stops is warned about
// once per distinct message, not once per printed row.
bool runProc(Script::Impl& d, Proc& p, const std::vector<Value>& args, ScriptHost& host, Value* result) {
  const QString what = &p == d.main.get() ? p.name : QStringLiteral("the event %1").arg(p.name);
  if (!p.error.isEmpty()) {
    if (!p.warned) host.warning(QStringLiteral("Script: %1 is skipped: %2").arg(what, p.error));
    p.warned = true;
    return false;
  }
  Runner r(d, host);
  try {
    r.initGlobals();
    const Value v = r.run(p, args);
    if (result) *result = v;
    return true;
  } catch (const Fail& f) {
    const QString message = QStringLiteral("Script: %1 stopped: %2 (line %3)").arg(what, f.message).arg(lineOf(d.text, f.pos));
    if (!d.warned.contains(message)) host.warning(message);  // once each, not once per printed row
    d.warned.insert(message);
    return false;
  }
}

}  // namespace

// Without a main block, globals are still set up so that later calls see them; a failure there is
// ignored and the result is true.
bool Script::runMain(ScriptHost& host) {
  if (!d->main) {
    Runner r(*d, host);
    try {
      r.initGlobals();
    } catch (const Fail&) {
    }
    return true;
  }
  return runProc(*d, *d->main, {}, host, nullptr);
}

bool Script::hasProcedure(const QString& name) const { return d->find(name) != nullptr; }

// An unknown event name is warned about once and makes the call return false.
bool Script::call(const QString& name, const std::vector<Value>& args, ScriptHost& host, Value* result) {
  Proc* p = d->find(name);
  if (!p) {
    const QString message = QStringLiteral("Script: the event %1 is not in the script").arg(name);
    if (!d->warned.contains(message)) host.warning(message);
    d->warned.insert(message);
    return false;
  }
  return runProc(*d, *p, args, host, result);
}

// Globals are set up again on the next run, and every warning may be given again.
void Script::reset() {
  d->globals.clear();
  d->globalsReady = false;
  d->warned.clear();
  for (auto& p : d->procs) p->warned = false;
  if (d->main) d->main->warned = false;
}

// Reads a global's current value after runs; before the first run nothing is set.
bool Script::global(const QString& name, Value& out) const {
  const auto it = d->globals.constFind(name.toLower());
  if (it == d->globals.constEnd()) return false;
  out = it.value();
  return true;
}

// Only names starting with "cl", ignoring case, that the language knows as constants give a value.
std::optional<qint64> colorConstant(const QString& name) {
  if (!name.startsWith(QLatin1String("cl"), Qt::CaseInsensitive)) return std::nullopt;
  const std::optional<Value> v = lang::constant(name);
  if (!v) return std::nullopt;
  return v->intValue();
}

// Values are in blue-green-red byte order: 0x0000FF gives red 255, and 0x112233 gives QColor(0x33,
// 0x22, 0x11). A value in the system-colour range goes to systemColor through its low byte.
QColor colorFromDesigner(qint64 bgr) {
  // System colours are $FF000000 and their index, as the template reader takes them.
  if (bgr >= -0x1000000 && bgr <= -0x1000000 + 0xFF) return systemColor(int(bgr & 0xFF));
  // Any other negative value, or one above 0xFFFFFF, gives an invalid QColor.
  if (bgr < 0 || bgr > 0xFFFFFF) return QColor();  // clNone, clDefault
  return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}

}  // namespace fr
