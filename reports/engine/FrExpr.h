#pragma once
// The report designer's expression language (Pascal-like), parsed once and
// evaluated many times, and a memo's text split into literal pieces and
// "[ ... ]" expressions with their inline formats.
//
//   ExprError err;
//   auto e = Expression::parse(QStringLiteral("IIF(<DS.\"TOTAL\"> > 0, 'Si', 'No')"), &err);
//   if (!e) log(err.message);
//   Value v = e->evaluate(context, &err);            // Null and err set on failure
//
//   const MemoText& m = MemoText::cached(memo.text);  // parsed once per text
//   QString shown = m.render(context, memo.displayFormat, &warnings);
//
// Nothing here throws or crashes on any input: a text that does not parse, an
// unknown name or function, a type mismatch give an ExprError; nesting deeper
// than kMaxDepth is refused.
//
// The designer's rules kept:
// - Pascal's precedence: not and unary minus, then * / div mod and, then + - or
//   xor, then the comparisons; so "(a > 0) and (b > 0)" needs its parentheses.
// - Text + text joins; text with a number reads the text as a number (see
//   parseNumber), else as a date, and fails when it reads as neither; an empty
//   field counts as zero.
// - Text against a number compares as numbers when the text reads as one, else
//   both as texts (an empty field is then simply not equal). Texts compare case
//   by case, character by character.
// - and/or on booleans stop at the first operand that decides; on whole numbers
//   they are bitwise. IIF evaluates only the branch it takes.
// - Round rounds half to even (Round(2.5) = 2), as the designer's does;
//   FormatFloat and Format round half away from zero on 15 significant digits.
// - UpperCase/LowerCase change a-z only; AnsiUpperCase/AnsiLowerCase all letters.
// - SUM, COUNT, AVG, MIN and MAX in an expression are aggregates (see Aggregate);
//   in the script MIN and MAX are the two-argument functions.

#include "reports/engine/FrFormat.h"
#include "reports/engine/FrValue.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace fr {

constexpr int kMaxDepth = 200;

enum class ExprErrorKind {
  None,
  Syntax,           // the text does not parse
  UnknownFunction,  // a call to a function nobody knows
  UnknownName,      // a variable, field or object nobody knows
  Type,             // an operation on values of the wrong kind ('a' * 2)
  DivisionByZero,
  TooDeep,  // nesting beyond kMaxDepth
  Script,   // a script-only failure (statement outside the subset, step budget)
  Limit,    // a text past the engine's limit: stops a script like its step budget
};

struct ExprError {
  ExprErrorKind kind = ExprErrorKind::None;
  QString message;  // English, names the text at fault
  int position = -1;  // offset in the expression text, when known
  explicit operator bool() const { return kind != ExprErrorKind::None; }
};

enum class AggregateFunction { Sum, Count, Avg, Min, Max };

class Expression;

// An aggregate call in an expression: SUM(expr[, band[, flags]]), COUNT(band[, flags]).
struct Aggregate {
  int id = 0;  // 0-based, in order of appearance within its expression; the engine
               // keys its accumulators by (object, id) since parsed texts are shared
  AggregateFunction function = AggregateFunction::Sum;
  std::shared_ptr<const Expression> argument;  // evaluate per data row; null for COUNT
  QString band;  // the band whose rows feed it; empty: the band the memo stands in
  int flags = 0;  // 1: rows of invisible bands count too; 2: running total, never reset
};

// A running aggregate the engine keeps per (object, id): add() each row's value.
// Numbers only count for SUM/AVG; texts that read as numbers do; Null is skipped.
class AggregateState {
 public:
  explicit AggregateState(AggregateFunction f = AggregateFunction::Sum) : f_(f) {}
  void add(const Value& v, const FormatSettings& fs);
  void addRow() { ++count_; }  // COUNT
  void reset();
  // SUM, COUNT: 0 when empty; AVG: 0 when empty; MIN/MAX: Null when empty.
  Value result() const;

 private:
  AggregateFunction f_;
  qint64 count_ = 0;
  qint64 valueCount_ = 0;
  double sum_ = 0.0;
  bool allInt_ = true;
  Value best_;
};

// What evaluation asks of the engine (or the script). Names compare ignoring case.
class ExprContext {
 public:
  virtual ~ExprContext() = default;

  // <DS."F">, <DS.F>, [DS."F"]: false when the dataset or field is unknown.
  virtual bool field(const QString& dataset, const QString& field, Value& out) = 0;

  // Bare names and <Var>: the report's Variables, the system values Date, Time,
  // Page, Page#, TotalPages#, Line, Line#, and script globals. False when unknown.
  // (Date, Time and Now fall back to clock() when this returns false for them.)
  virtual bool variable(const QString& name, Value& out) = 0;

  // The current value of an aggregate of the expression being evaluated.
  virtual Value aggregate(const Aggregate& a) {
    (void)a;
    return Value();
  }

  // Object properties read in an expression: Memo1.Text -> ("Memo1", {"Text"}),
  // Engine.PageNo -> ("Engine", {"PageNo"}). False when unknown.
  virtual bool property(const QString& object, const QStringList& path, Value& out) {
    (void)object, (void)path, (void)out;
    return false;
  }

  // Functions beyond the built-ins (the script's own); false when unknown.
  virtual bool call(const QString& name, const std::vector<Value>& args, Value& out, ExprError& error) {
    (void)name, (void)args, (void)out, (void)error;
    return false;
  }

  // The clock for Date, Time and Now (designer date).
  virtual double clock() { return toDesignerDate(QDateTime::currentDateTime()); }

  virtual const FormatSettings& settings() = 0;
};

class Expression {
 public:
  // Null, with *error set, when the text does not parse. Thread-safe.
  static std::shared_ptr<const Expression> parse(const QString& text, ExprError* error = nullptr);
  // parse() through a process-wide cache keyed by text (a failure is cached too).
  static std::shared_ptr<const Expression> cached(const QString& text, ExprError* error = nullptr);

  // Null with *error set on failure.
  Value evaluate(ExprContext& ctx, ExprError* error = nullptr) const;

  const QString& text() const { return text_; }
  const std::vector<Aggregate>& aggregates() const { return aggregates_; }

  struct Node;  // opaque tree
  Expression(QString text, std::shared_ptr<const Node> root, std::vector<Aggregate> aggregates);
  const Node* root() const { return root_.get(); }

 private:
  QString text_;
  std::shared_ptr<const Node> root_;
  std::vector<Aggregate> aggregates_;
};

// One piece of a memo's text: literal text, or an expression between the delimiters
// with its inline format when it has one ("[expr #n%2,2f]", "#d dd/mm/yyyy", "#n#000", "#b").
struct MemoPiece {
  bool isExpression = false;
  QString text;  // the literal text, or the expression's text (format removed)
  std::shared_ptr<const Expression> expression;  // null when it did not parse
  ExprError parseError;
  std::optional<DisplayFormat> inlineFormat;
};

class MemoText {
 public:
  // Splits text at the delimiters (the designer's ExpressionDelimiters, "[,]" by
  // default: open and close separated by a comma), respecting nested brackets and
  // quoted text. An opening delimiter never closed stays literal.
  static MemoText parse(const QString& text, const QString& delimiters = QStringLiteral("[,]"));
  // parse() through a cache of this thread keyed by (text, delimiters). The reference
  // stays valid while at least 8,192 other new texts are parsed on this thread; an
  // engine that keeps parsed texts longer holds a copy.
  static const MemoText& cached(const QString& text, const QString& delimiters = QStringLiteral("[,]"));

  // Evaluates every expression and joins the pieces. Each value is printed with
  // its inline format, else with memoFormat. An expression that fails prints
  // empty and appends one warning to *warnings naming it.
  QString render(ExprContext& ctx, const DisplayFormat& memoFormat, QStringList* warnings = nullptr) const;

  const std::vector<MemoPiece>& pieces() const { return pieces_; }
  bool hasExpressions() const;
  // Every aggregate of every expression, as (piece index, aggregate).
  std::vector<std::pair<int, const Aggregate*>> aggregates() const;

 private:
  std::vector<MemoPiece> pieces_;
};

// Splits a "[expr #n...]" body into the expression and its inline format.
// Returns false when the body has no inline format.
bool splitInlineFormat(const QString& body, QString& expression, DisplayFormat& format);

}  // namespace fr
