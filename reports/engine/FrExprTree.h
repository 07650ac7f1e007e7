#pragma once
// Inside the expression language: the tokens, the parsed tree and the parser
// the report script shares with memo expressions. Not for the engine.

#include "reports/engine/FrExpr.h"

#include <QString>

#include <memory>
#include <vector>

namespace fr {

namespace lang {

enum class Tok { End, Ident, Int, Float, String, Field, Symbol };

struct Token {
  Tok kind = Tok::End;
  QString text;       // identifier (as written), symbol ("<=", ":="), string value, field's dataset
  QString text2;      // field's field name
  qint64 i = 0;
  double d = 0.0;
  int pos = 0;
  bool fieldQuoted = false;  // <DS."F"> rather than <DS.F>; a field with no dataset is a variable
  bool is(const char* sym) const;       // a symbol
  bool isWord(const char* word) const;  // an identifier, ignoring case
};

// Texts longer than this are refused (a script that doubles a text in a loop
// stops with a warning before it takes the memory).
constexpr qsizetype kMaxTextLength = 20'000'000;

// The script's step count while it runs on this thread: building long texts
// counts too (one step per 256 characters), so a loop that copies a long text
// each turn ends within the budget's time as a short loop does.
struct WorkMeter {
  qint64 steps = 0;
  qint64 budget = 0;
};
extern thread_local WorkMeter* tlWorkMeter;
void chargeText(qsizetype length, int pos);

// Raised inside the parser and evaluator; turned into ExprError at the edges.
struct Fail {
  ExprErrorKind kind;
  QString message;
  int pos;
};

class Lexer {
 public:
  explicit Lexer(const QString& text, qsizetype start = 0);
  const Token& peek(int ahead = 0);
  Token next();
  int position() const;  // of the next token
  const QString& text() const { return s_; }

 private:
  Token scan();
  void skipBlanks();
  QString s_;
  qsizetype i_ = 0;
  std::vector<Token> ahead_;
};

enum class Op {
  Add, Sub, Mul, Div, IntDiv, Mod, And, Or, Xor, Shl, Shr,
  Eq, Ne, Lt, Gt, Le, Ge, In,
  Neg, Not, Plus,
};

enum class Fn;  // built-in functions, FrExpr.cpp

}  // namespace lang

struct Expression::Node {
  enum Kind { Literal, Field, Name, Path, Index, Call, Unary, Binary, Aggregate, SetLit };
  Kind kind = Literal;
  Value value;         // Literal
  QString name;        // Field: dataset; Name, Call: the name; Path: unused
  QString name2;       // Field: field
  QStringList path;    // Path: A.B.C
  lang::Op op = lang::Op::Add;
  int builtin = -1;    // Call, Name: a built-in function, -1 none
  int aggregate = -1;  // Aggregate: its id
  bool angle = false;  // Name written as <Var>: a variable only
  int pos = 0;
  std::vector<std::shared_ptr<const Node>> kids;
};

using NodePtr = std::shared_ptr<const Expression::Node>;

namespace lang {

// Parses expressions from a lexer. The script parser drives the same lexer.
class Parser {
 public:
  explicit Parser(Lexer& lx, std::vector<Aggregate>* aggregates = nullptr) : lx_(lx), aggs_(aggregates) {}
  NodePtr expression();  // throws Fail

 private:
  NodePtr relation(int depth);
  NodePtr binaryLevel(int level, int depth);
  NodePtr factor(int depth);
  NodePtr primary(int depth);
  NodePtr postfix(NodePtr base, int depth);
  NodePtr call(const Token& name, int depth);
  std::vector<NodePtr> arguments(int depth);
  void expect(const char* sym);
  Lexer& lx_;
  std::vector<Aggregate>* aggs_;
};

// Evaluates a tree. aggs: the aggregates of the expression the tree belongs to.
Value evaluate(const Expression::Node& n, ExprContext& ctx, const std::vector<Aggregate>* aggs, int depth = 0);
[[noreturn]] void fail(ExprErrorKind kind, const QString& message, int pos = -1);

// The designer's binary operators on values (for the script's compound use).
Value binary(Op op, const Value& a, const Value& b, const FormatSettings& fs, int pos);
// Comparison of two values: <0, 0, >0; throws Fail when they do not compare.
int compare(const Value& a, const Value& b, const FormatSettings& fs, int pos);
bool truth(const Value& v, const FormatSettings& fs, int pos);

// A constant of the designer (clRed, fsBold, mrOk...), or nullopt.
std::optional<Value> constant(const QString& name);

}  // namespace lang
}  // namespace fr
