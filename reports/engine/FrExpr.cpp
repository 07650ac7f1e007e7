#include "reports/engine/FrExpr.h"

namespace fr {

struct Expression::Node {};

Expression::Expression(QString text, std::shared_ptr<const Node> root, std::vector<Aggregate> aggregates)
    : text_(std::move(text)), root_(std::move(root)), aggregates_(std::move(aggregates)) {}

std::shared_ptr<const Expression> Expression::parse(const QString& text, ExprError* error) {
  if (error) *error = ExprError{ExprErrorKind::Syntax, QStringLiteral("not built yet: %1").arg(text), 0};
  return nullptr;
}

std::shared_ptr<const Expression> Expression::cached(const QString& text, ExprError* error) {
  return parse(text, error);
}

Value Expression::evaluate(ExprContext&, ExprError* error) const {
  if (error) *error = ExprError{ExprErrorKind::Syntax, QStringLiteral("not built yet"), 0};
  return Value();
}

void AggregateState::add(const Value&, const FormatSettings&) {}
void AggregateState::reset() {}
Value AggregateState::result() const { return Value(); }

MemoText MemoText::parse(const QString& text, const QString&) {
  MemoText m;
  MemoPiece p;
  p.text = text;
  m.pieces_.push_back(p);
  return m;
}

const MemoText& MemoText::cached(const QString& text, const QString& delimiters) {
  static thread_local MemoText last;
  last = parse(text, delimiters);
  return last;
}

QString MemoText::render(ExprContext&, const DisplayFormat&, QStringList*) const {
  QString out;
  for (const MemoPiece& p : pieces_) out += p.text;
  return out;
}

bool MemoText::hasExpressions() const { return false; }

std::vector<std::pair<int, const Aggregate*>> MemoText::aggregates() const { return {}; }

bool splitInlineFormat(const QString&, QString&, DisplayFormat&) { return false; }

}  // namespace fr
