// The designer's expression language: parsing, evaluation against a context that
// stands for the engine, memo texts with inline formats, aggregates, and errors.

#include "FrTestSettings.h"
#include "reports/engine/FrExpr.h"

#include <gtest/gtest.h>

#include <map>

using fr::ExprErrorKind;
using fr::Value;

namespace {

// Reads a UTF-8 literal into a QString so that accented expressions, expected texts and field
// values survive intact; every string in this file goes through it.
QString q(const char* s) { return QString::fromUtf8(s); }

// The engine's side: one dataset row, report variables, system values.
class Context : public frtest::TableContext<fr::ExprContext> {
 public:
  // These are the canned running values keyed by Aggregate::id. aggregate() reads them with
  // std::map::operator[], so an id never set yields a default-constructed Value.
  std::map<int, Value> aggregateValues;

  // Keys join the dataset name and the field name with a point. All values are texts, as a dataset
  // delivers them, so the numeric cases depend on the settings reading "1,220.50" as a number.
  // DS.VACIO holds a null QString and stands for an empty field.
  Context() {
    fields = {{q("DS.TOTAL"), q("1,220.50")},     {q("DS.CANT"), q("3")},          {q("DS.NOMBRE"), q("  Ana Pérez ")},
              {q("DS.FECHA"), q("05/03/2026")},   {q("DS.VACIO"), QString()},      {q("DS.TIPO"), q("101")},
              {q("XMLCABEZAL.TIPO DOC"), q("e-Ticket")}};
    // Variable keys are upper case, while the expressions write Page#, TotalPages#, Line# and
    // 'Empresa' in mixed case. Those cases pass only if the lookup between them ignores case.
    vars = {{q("PAGE#"), Value(qint64(2))}, {q("TOTALPAGES#"), Value(qint64(5))}, {q("LINE#"), Value(qint64(7))},
            {q("IVA"), Value(22.0)},        {q("EMPRESA"), Value(q("Trelvano"))}};
  }
  // Returns the canned value for the aggregate's id. The id is the aggregate's position among
  // those its expression collected, 0, 1 and 2 in the aggregate test below.
  Value aggregate(const fr::Aggregate& a) override { return aggregateValues[a.id]; }
  // Answers only Engine.PageNo. The object name is compared without case and the member path
  // exactly. Any other object or path returns false and leaves out untouched.
  bool property(const QString& object, const QStringList& path, Value& out) override {
    if (object.compare(q("Engine"), Qt::CaseInsensitive) == 0 && path == QStringList{q("PageNo")}) {
      out = Value(qint64(2));
      return true;
    }
    return false;
  }
};

// This is one table row: the expression text and its expected printed value under both settings.
struct Case {
  const char* expr;
  const char* c;   // the value's text under C-style settings
  const char* es;  // and under Spanish (Uruguay) settings; null: the same as c
};

// gtest calls this to name a failing parameter by its expression text instead of dumping the
// struct's bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.expr; }

// Every row is evaluated twice by EvaluatesAsTheDesigner. The Spanish run also swaps DS.TOTAL to
// "1.220,50", so both runs read the same number. For example, <DS."TOTAL"> * 2 reads 1220.5 in
// each and prints 2441 in each, so its es column stays null.
const Case kCases[] = {
    // literals and text
    {"1 + 2 * 3", "7", nullptr},
    {"(1 + 2) * 3", "9", nullptr},
    {"7 / 2", "3.5", "3,5"},
    {"7 div 2", "3", nullptr},
    {"7 mod 3", "1", nullptr},
    {"-7 div 2", "-3", nullptr},
    {"2.5 * 2", "5", nullptr},
    {"$FF + 1", "256", nullptr},
    {"1e3", "1000", nullptr},
    {"'It''s'", "It's", nullptr},
    {"'a'#13#10'b'", "a\r\nb", nullptr},
    {"'x' + 'y' + 'z'", "xyz", nullptr},
    {"not (1 > 2)", "True", nullptr},
    {"(1 < 2) and (2 < 3)", "True", nullptr},
    {"(1 > 2) or (2 > 3)", "False", nullptr},
    {"True xor True", "False", nullptr},
    {"6 and 3", "2", nullptr},
    {"'abc' < 'abd'", "True", nullptr},
    {"'B' = 'b'", "False", nullptr},
    {"3 in [1, 2, 3]", "True", nullptr},
    {"'x' in ['a', 'b']", "False", nullptr},
    // fields in both spellings, texts read as numbers with the settings
    {"<DS.\"TOTAL\">", "1,220.50", "1.220,50"},
    {"<DS.TOTAL>", "1,220.50", "1.220,50"},
    {"DS.\"TOTAL\"", "1,220.50", "1.220,50"},
    {"<XMLCABEZAL.\"TIPO DOC\">", "e-Ticket", nullptr},
    {"<DS.\"CANT\"> * 2", "6", nullptr},
    {"<DS.\"CANT\"> + 1", "4", nullptr},
    {"<DS.\"TOTAL\"> * 2", "2441", nullptr},
    {"<DS.\"TIPO\"> = 101", "True", nullptr},
    {"<DS.\"VACIO\"> = 0", "False", nullptr},
    {"<DS.\"VACIO\"> = ''", "True", nullptr},
    {"<DS.\"VACIO\"> + 1", "1", nullptr},  // an empty field counts as zero in arithmetic
    {"<DS.\"VACIO\"> * <DS.\"CANT\">", "0", nullptr},
    {"<DS.\"NOMBRE\"> + '!'", "  Ana Pérez !", nullptr},
    // variables and system values
    {"<Page#>", "2", nullptr},
    {"Page# + 1", "3", nullptr},
    {"'Página ' + IntToStr(<Page#>) + ' de ' + IntToStr(<TotalPages#>)", "Página 2 de 5", nullptr},
    {"<Line#>", "7", nullptr},
    {"IVA / 100", "0.22", "0,22"},
    {"Report.Variables['Empresa']", "Trelvano", nullptr},
    {"Get('Empresa')", "Trelvano", nullptr},
    {"Engine.PageNo", "2", nullptr},
    {"Date", "12/12/2026", nullptr},
    {"Time", "14:05:09", nullptr},
    {"Now", "12/12/2026 14:05:09", nullptr},
    {"Date + 1", "13/12/2026", nullptr},
    {"Date - <DS.\"FECHA\">", "282", nullptr},  // a date text against a date reads as a date
    {"<DS.\"FECHA\"> + 1", "06/03/2026", nullptr},
    {"clRed", "255", nullptr},
    // functions
    {"IIF(<DS.\"CANT\"> > 2, 'many', 'few')", "many", nullptr},
    {"IIF(True, 1, 1 div 0)", "1", nullptr},
    {"FormatFloat('#,##0.00', 1234.5)", "1,234.50", "1.234,50"},
    {"FormatFloat('0.00', <DS.\"TOTAL\">)", "1220.50", "1220,50"},
    {"FormatDateTime('dd/mm/yyyy', <DS.\"FECHA\">)", "05/03/2026", nullptr},
    {"FormatDateTime('d mmm', Date)", "12 Dec", "12 dic"},
    {"Format('%s: %5.2f', ['Total', 3.14159])", "Total:  3.14", "Total:  3,14"},
    {"Format('%d items', [3])", "3 items", nullptr},
    {"Format('%.3d', 7)", "007", nullptr},
    {"Copy('Trelvano', 2, 3)", "rel", nullptr},
    {"Copy('abc', 5, 2)", "", nullptr},
    {"Copy('abc', 0, 99)", "abc", nullptr},
    {"Pos('lv', 'Trelvano')", "4", nullptr},
    {"Pos('zz', 'Trelvano')", "0", nullptr},
    {"Length(<DS.\"NOMBRE\">)", "12", nullptr},
    {"Trim(<DS.\"NOMBRE\">)", "Ana Pérez", nullptr},
    {"UpperCase('añb')", "AñB", nullptr},
    {"AnsiUpperCase('añb')", "AÑB", nullptr},
    {"LowerCase('ABC')", "abc", nullptr},
    {"IntToStr(42)", "42", nullptr},
    {"FloatToStr(2.5)", "2.5", "2,5"},
    {"FloatToStrF(1234.5678, ffFixed, 15, 2)", "1234.57", "1234,57"},
    {"FloatToStrF(123.456, ffFixed, 4, 2)", "123.50", "123,50"},
    {"FloatToStrF(1234.5, ffNumber, 15, 1)", "1,234.5", "1.234,5"},
    {"FloatToStrF(1234.5, ffExponent, 4, 2)", "1.235E+03", "1,235E+03"},
    {"FloatToStrF(1234.5, ffCurrency, 15, 2)", "$1,234.50", "$ 1.234,50"},
    {"FloatToStrF(0.5, ffGeneral, 15, 0)", "0.5", "0,5"},
    {"StrToFloat(FloatToStr(2.5)) * 2", "5", nullptr},
    {"StrToInt('42') + 1", "43", nullptr},
    {"Round(2.5)", "2", nullptr},
    {"Round(3.5)", "4", nullptr},
    {"Round(-2.5)", "-2", nullptr},
    {"Int(3.7)", "3", nullptr},
    {"Frac(3.75)", "0.75", "0,75"},
    {"Abs(-4)", "4", nullptr},
    {"Abs(-4.5)", "4.5", "4,5"},
    {"DateToStr(Date)", "12/12/2026", nullptr},
    {"TimeToStr(Time)", "14:05:09", nullptr},
    {"YearOf(StrToDate('05/03/2026'))", "2026", nullptr},
    {"Chr(65) + Chr(66)", "AB", nullptr},
    {"StringReplace('a-b-c', '-', '+', [rfReplaceAll])", "a+b+c", nullptr},
};

// The fixture is empty. Each Case in kCases becomes one test instance through
// INSTANTIATE_TEST_SUITE_P.
class FrExpressionCase : public ::testing::TestWithParam<Case> {};

TEST_P(FrExpressionCase, EvaluatesAsTheDesigner) {
  const Case& c = GetParam();
  fr::ExprError err;
  // A failed parse returns an empty result and fills err. The ASSERT after it stops the test, so
  // evaluate is never reached on a null expression.
  const auto e = fr::Expression::parse(q(c.expr), &err);
  ASSERT_TRUE(e) << err.message.toStdString();
  Context ctx;
  // The one parsed tree is evaluated against two contexts. The test therefore requires that
  // dataset text is read as a number only at evaluation, with that context's settings.
  const Value v = e->evaluate(ctx, &err);
  ASSERT_FALSE(err) << err.message.toStdString();
  // The value is printed with the context's own FormatSettings, so decimal and group separators
  // come from ctx.fs, not from the expression.
  EXPECT_EQ(v.toString(ctx.fs), q(c.c));
  // Spanish settings: the datasets write "1.220,50" there.
  Context es;
  // Only fs and the TOTAL field differ between the two contexts, so any other difference in output
  // comes from the settings.
  es.fs = frtest::esUY();
  // The field is rewritten in the Spanish spelling so that esUY reads the same 1220.5 as the first
  // run did.
  es.fields[q("DS.TOTAL")] = q("1.220,50");
  const Value w = e->evaluate(es, &err);
  ASSERT_FALSE(err) << err.message.toStdString();
  // A null es column falls back to c, so most rows state a single expected text.
  EXPECT_EQ(w.toString(es.fs), q(c.es ? c.es : c.c));
}

INSTANTIATE_TEST_SUITE_P(Cases, FrExpressionCase, ::testing::ValuesIn(kCases));

// Each row says where the expression must fail: at parsing, with parse set and eval None, or after
// a successful parse, at evaluation with the eval kind.
TEST(FrExpressionErrors, TypedErrorsNeverACrash) {
  struct Bad {
    const char* expr;
    ExprErrorKind parse;  // None: parses, then fails to evaluate with `eval`
    ExprErrorKind eval;
  };
  const Bad cases[] = {
      {"1 +", ExprErrorKind::Syntax, ExprErrorKind::None},
      {"(1 + 2", ExprErrorKind::Syntax, ExprErrorKind::None},
      {"'open", ExprErrorKind::Syntax, ExprErrorKind::None},
      {"1 2", ExprErrorKind::Syntax, ExprErrorKind::None},
      {"IIF(1, 2)", ExprErrorKind::Syntax, ExprErrorKind::None},
      {"Copy('a')", ExprErrorKind::Syntax, ExprErrorKind::None},
      {"a ? b", ExprErrorKind::Syntax, ExprErrorKind::None},
      {"SUM(<DS.\"X\">, 3 + 4)", ExprErrorKind::Syntax, ExprErrorKind::None},
      {"SUM(<DS.\"X\">, MasterData1, 4294967297)", ExprErrorKind::Syntax, ExprErrorKind::None},
      {"", ExprErrorKind::Syntax, ExprErrorKind::None},
      {"NoSuchFunction(1)", ExprErrorKind::None, ExprErrorKind::UnknownFunction},
      {"NoSuchVariable", ExprErrorKind::None, ExprErrorKind::UnknownName},
      {"<NoSuchVariable>", ExprErrorKind::None, ExprErrorKind::UnknownName},
      {"<DS.\"NOFIELD\">", ExprErrorKind::None, ExprErrorKind::UnknownName},
      {"<NODS.\"TOTAL\">", ExprErrorKind::None, ExprErrorKind::UnknownName},
      {"'a' * 2", ExprErrorKind::None, ExprErrorKind::Type},
      {"'abc' + 1", ExprErrorKind::None, ExprErrorKind::Type},
      {"1 / 0", ExprErrorKind::None, ExprErrorKind::DivisionByZero},
      {"1 mod 0", ExprErrorKind::None, ExprErrorKind::DivisionByZero},
      {"StrToInt('x')", ExprErrorKind::None, ExprErrorKind::Type},
      {"StrToFloat('1,220.5')", ExprErrorKind::None, ExprErrorKind::Type},
      {"Format('%d', ['x'])", ExprErrorKind::None, ExprErrorKind::Type},
      {"IIF('maybe', 1, 2)", ExprErrorKind::None, ExprErrorKind::Type},
      {"Round(1e300)", ExprErrorKind::None, ExprErrorKind::Type},
      {"Chr(-1)", ExprErrorKind::None, ExprErrorKind::Type},
      {"'abc'[9]", ExprErrorKind::Syntax, ExprErrorKind::None},
  };
  // Each case gets a fresh ExprError and Context, so one row's error cannot leak into the next.
  for (const Bad& b : cases) {
    fr::ExprError err;
    const auto e = fr::Expression::parse(q(b.expr), &err);
    // The parse kind is checked even when parsing succeeds. A row that expects an evaluation
    // failure therefore also needs err.kind to stay None after the parse.
    EXPECT_EQ(err.kind, b.parse) << b.expr << ": " << err.message.toStdString();
    // A refused parse must carry a typed kind, not None, and its message must quote the expression
    // text.
    if (!e) {
      EXPECT_NE(b.parse, ExprErrorKind::None) << b.expr;
      EXPECT_TRUE(err.message.contains(q(b.expr))) << err.message.toStdString();
      continue;
    }
    Context ctx;
    // An evaluation failure comes back through err together with a null Value, never a partial
    // result.
    const Value v = e->evaluate(ctx, &err);
    EXPECT_EQ(err.kind, b.eval) << b.expr << ": " << err.message.toStdString();
    EXPECT_TRUE(v.isNull()) << b.expr;
  }
}

// Each opener is repeated 100000 times ahead of one literal. parse must refuse with TooDeep for
// parentheses, unary minus, not and nested IIF arguments alike, instead of recursing that deep.
TEST(FrExpressionErrors, DeepNestingIsRefusedNotOverflowed) {
  for (const char* open : {"(", "-", "not ", "IIF(True, "}) {
    QString text;
    for (int i = 0; i < 100000; ++i) text += q(open);
    text += q("1");
    fr::ExprError err;
    EXPECT_FALSE(fr::Expression::parse(text, &err)) << open;
    EXPECT_EQ(err.kind, ExprErrorKind::TooDeep) << open;
  }
  // Moderate nesting still works.
  QString text = QString(50, QLatin1Char('(')) + q("2") + QString(50, QLatin1Char(')'));
  // Fifty nested levels still parse and evaluate to the integer 2. The depth limit therefore lies
  // between 50 and 100000.
  Context ctx;
  fr::ExprError err;
  // The chained ->evaluate assumes this parse succeeded; a null result here would crash the test
  // rather than fail it.
  EXPECT_EQ(fr::Expression::parse(text, &err)->evaluate(ctx, &err), Value(qint64(2)));
}

TEST(FrExpressionAggregates, ExposedWithBandAndFlagsAndAnsweredByTheContext) {
  fr::ExprError err;
  // The three calls cover the argument forms: an argument plus a band, a band plus flags with no
  // argument, and an argument with the band given as a quoted text.
  const auto e = fr::Expression::parse(
      q("SUM(<DS.\"CANT\"> * 2, MasterData1) + COUNT(MasterData1, 3) + MAX(IIF(True, 1, 2), 'DetailData1')"), &err);
  ASSERT_TRUE(e) << err.message.toStdString();
  // Aggregates are collected in source order and numbered from 0. The same number is the key the
  // context's aggregate() is asked with.
  ASSERT_EQ(e->aggregates().size(), 3u);
  const fr::Aggregate& sum = e->aggregates()[0];
  EXPECT_EQ(sum.id, 0);
  EXPECT_EQ(sum.function, fr::AggregateFunction::Sum);
  EXPECT_EQ(sum.band, q("MasterData1"));
  EXPECT_EQ(sum.flags, 0);
  ASSERT_TRUE(sum.argument);
  // text() gives back the argument's source text as written.
  EXPECT_EQ(sum.argument->text(), q("<DS.\"CANT\"> * 2"));
  const fr::Aggregate& count = e->aggregates()[1];
  EXPECT_EQ(count.function, fr::AggregateFunction::Count);
  // COUNT takes no argument, so its argument pointer is empty and its trailing number, 3, lands in
  // flags.
  EXPECT_FALSE(count.argument);
  EXPECT_EQ(count.band, q("MasterData1"));
  EXPECT_EQ(count.flags, 3);
  EXPECT_EQ(e->aggregates()[2].argument->text(), q("IIF(True, 1, 2)"));
  EXPECT_EQ(e->aggregates()[2].band, q("DetailData1"));

  // The engine evaluates each argument per row and answers with the running value.
  Context ctx;
  // This evaluates the argument alone against the current row, as the engine does per row: CANT is
  // "3", times 2 gives 6.
  EXPECT_EQ(sum.argument->evaluate(ctx, &err), Value(qint64(6)));
  // The keys match the aggregate ids. The whole expression then adds 30 + 4 + 1 = 35 from these
  // answers alone.
  ctx.aggregateValues = {{0, Value(qint64(30))}, {1, Value(qint64(4))}, {2, Value(qint64(1))}};
  EXPECT_EQ(e->evaluate(ctx, &err), Value(qint64(35)));

  // Without a band: the memo's own band.
  EXPECT_EQ(fr::Expression::parse(q("AVG(<DS.\"CANT\">)"))->aggregates()[0].band, QString());
}

// The rows mix a grouped numeric text, an integer, a null Value, an empty text and a negative
// double, all fed to add under C settings.
TEST(FrExpressionAggregates, RunningStates) {
  const fr::FormatSettings fs = fr::FormatSettings::c();
  const std::vector<Value> rows{Value(q("1,000.50")), Value(qint64(2)), Value(), Value(q("")), Value(-3.5)};
  struct Want {
    fr::AggregateFunction f;
    Value result;
  };
  // Sum is 1000.5 + 2 - 3.5 = 999. Count counts all five rows, including the null and empty ones.
  // Avg is 999 / 3 = 333, so it divides by the three numeric rows, not by Count. Min and Max
  // compare those same three.
  const Want wants[] = {
      {fr::AggregateFunction::Sum, Value(999.0)},       {fr::AggregateFunction::Count, Value(qint64(5))},
      {fr::AggregateFunction::Avg, Value(333.0)},       {fr::AggregateFunction::Min, Value(-3.5)},
      {fr::AggregateFunction::Max, Value(1000.5)},
  };
  for (const Want& w : wants) {
    fr::AggregateState s(w.f);
    for (const Value& v : rows) s.add(v, fs);
    EXPECT_EQ(s.result(), w.result) << int(w.f);
    // After reset, Sum, Count and Avg report the integer 0, while Min and Max report a null Value
    // because they have nothing to compare.
    s.reset();
    EXPECT_EQ(s.result(), w.f == fr::AggregateFunction::Min || w.f == fr::AggregateFunction::Max ? Value() : Value(qint64(0)));
  }
  // A sum of whole numbers, one given as the text "3", stays an integer Value 5 rather than
  // becoming a double.
  fr::AggregateState ints(fr::AggregateFunction::Sum);
  ints.add(Value(qint64(2)), fs);
  ints.add(Value(q("3")), fs);
  EXPECT_EQ(ints.result(), Value(qint64(5)));
}

struct MemoCase {
  const char* text;
  const char* shown;
};

TEST(FrMemoText, PiecesInlineFormatsAndMemoFormat) {
  // Under C settings, #n%2,2f prints a comma decimal while #n%2.2n keeps the settings' point. A
  // bracket inside a quoted text does not end its piece. An unclosed bracket stays literal text. A
  // piece that fails prints as empty text, so "[1 + ] and [2]" shows " and 2".
  const MemoCase cases[] = {
      {"Total: [<DS.\"TOTAL\">]", "Total: 1,220.50"},
      {"[DS.\"CANT\"] x [IVA]%", "3 x 22%"},
      {"[<DS.\"TOTAL\"> #n%2,2f]", "1220,50"},
      {"[<DS.\"TOTAL\"> #n%2.2n]", "1,220.50"},
      {"[<DS.\"CANT\"> #n#000]", "003"},
      {"[<DS.\"FECHA\"> #d dd mmm yyyy]", "05 Mar 2026"},
      {"[<DS.\"CANT\"> > 2 #bNo,Si]", "Si"},
      {"[<Page#>] / [<TotalPages#>]", "2 / 5"},
      {"[Page#]", "2"},
      {"[IIF(<DS.\"CANT\"> = 3, '[ok]', 'no')]", "[ok]"},
      {"[Copy('a]b', 1, 3)]", "a]b"},
      {"[ [1] ]", "2"},  // nested brackets: a set literal of one, printed as its bit mask
      {"price [not closed", "price [not closed"},
      {"no expressions", "no expressions"},
      {"[1 + ] and [2]", " and 2"},
      {"[Unknown] after", " after"},
  };
  Context ctx;
  for (const MemoCase& c : cases) {
    QStringList warnings;
    // cached hands back a const reference, so the parsed memo stays owned by the cache and is only
    // read here.
    const fr::MemoText& m = fr::MemoText::cached(q(c.text));
    EXPECT_EQ(m.render(ctx, fr::DisplayFormat{}, &warnings), q(c.shown)) << c.text;
  }
  // One warning per failing expression, naming it.
  QStringList warnings;
  // Two of the three pieces fail, "1 + " at parsing and Unknown at evaluation. The warnings keep
  // piece order, one per failing piece, and each names its expression text.
  fr::MemoText::parse(q("[1 + ] and [Unknown] and [3]")).render(ctx, fr::DisplayFormat{}, &warnings);
  ASSERT_EQ(warnings.size(), 2);
  EXPECT_TRUE(warnings[0].contains(q("1 +")));
  EXPECT_TRUE(warnings[1].contains(q("Unknown")));

  // The memo's own display format applies where no inline format is given.
  fr::DisplayFormat money;
  money.kind = fr::FormatKind::Numeric;
  money.formatStr = q("%2.2n");
  EXPECT_EQ(fr::MemoText::parse(q("[<DS.\"TOTAL\">] [<DS.\"CANT\"> #n0.0]")).render(ctx, money), q("1,220.50 3.0"));
  Context es;
  es.fs = frtest::esUY();
  es.fields[q("DS.TOTAL")] = q("1.220,50");
  // The same memo format under esUY prints with that context's separators.
  EXPECT_EQ(fr::MemoText::parse(q("[<DS.\"TOTAL\">]")).render(es, money), q("1.220,50"));
}

TEST(FrMemoText, OtherDelimitersAndPieces) {
  Context ctx;
  // The second argument gives the opening and closing delimiters, split at the comma. Here <% and
  // %> mark expressions and square brackets become plain text.
  const fr::MemoText m = fr::MemoText::parse(q("a <%IVA%> b [IVA]"), q("<%,%>"));
  EXPECT_EQ(m.render(ctx, fr::DisplayFormat{}), q("a 22 b [IVA]"));
  // The three pieces are "a ", the expression IVA, and " b [IVA]". Only piece 1 is an expression.
  ASSERT_EQ(m.pieces().size(), 3u);
  EXPECT_TRUE(m.pieces()[1].isExpression);
  EXPECT_EQ(m.pieces()[1].text, q("IVA"));
  EXPECT_TRUE(m.hasExpressions());
  EXPECT_FALSE(fr::MemoText::parse(q("plain")).hasExpressions());

  const fr::MemoText s = fr::MemoText::parse(q("[SUM(<DS.\"CANT\">)] of [COUNT(MasterData1)]"));
  // Each aggregate is paired with the index of the piece holding it: piece 0 holds SUM, piece 1 is
  // the literal " of ", and piece 2 holds COUNT.
  const auto aggs = s.aggregates();
  ASSERT_EQ(aggs.size(), 2u);
  EXPECT_EQ(aggs[0].first, 0);
  EXPECT_EQ(aggs[1].first, 2);
  EXPECT_EQ(aggs[1].second->function, fr::AggregateFunction::Count);
}

TEST(FrMemoText, InlineFormatSplit) {
  struct Split {
    const char* body;
    bool has;
    const char* expr;
    fr::FormatKind kind;
    const char* fmt;
  };
  // A #n, #d or #b marker splits off a format, with or without a space before it. A # inside
  // quotes, in Page#, or in a character code such as #13 does not. A comma in %2,2f comes back as
  // %2.2f.
  const Split cases[] = {
      {"<X> #n%2,2f", true, "<X>", fr::FormatKind::Numeric, "%2.2f"},
      {"<X> #d dd/mm/yyyy", true, "<X>", fr::FormatKind::DateTime, "dd/mm/yyyy"},
      {"<X> #n#000", true, "<X>", fr::FormatKind::Numeric, "#000"},
      {"<X> #bF,T", true, "<X>", fr::FormatKind::Boolean, "F,T"},
      {"<Page#>", false, "", fr::FormatKind::Text, ""},
      {"<Page#> #n000", true, "<Page#>", fr::FormatKind::Numeric, "000"},
      {"<X> < 5 #bN,S", true, "<X> < 5", fr::FormatKind::Boolean, "N,S"},
      {"<X>#n0.00", true, "<X>", fr::FormatKind::Numeric, "0.00"},
      {"Page# + 1", false, "", fr::FormatKind::Text, ""},
      {"'#n' + <X>", false, "", fr::FormatKind::Text, ""},
      {"'a'#13'b'", false, "", fr::FormatKind::Text, ""},
  };
  for (const Split& c : cases) {
    QString expr;
    fr::DisplayFormat f;
    // When no format is split off, expr and f are not compared, so what splitInlineFormat leaves
    // in them is not tested.
    ASSERT_EQ(fr::splitInlineFormat(q(c.body), expr, f), c.has) << c.body;
    if (!c.has) continue;
    EXPECT_EQ(expr, q(c.expr));
    EXPECT_EQ(f.kind, c.kind);
    EXPECT_EQ(f.formatStr, q(c.fmt));
  }
}

// cached is keyed by the exact text and returns one shared object for repeated texts, so both
// pointers are equal.
TEST(FrExpressionCache, SameTextParsedOnce) {
  const auto a = fr::Expression::cached(q("1 + <DS.\"CANT\">"));
  const auto b = fr::Expression::cached(q("1 + <DS.\"CANT\">"));
  EXPECT_EQ(a.get(), b.get());
  fr::ExprError err;
  // A text that fails to parse yields an empty pointer with a Syntax error. Asking for the same
  // text again reports Syntax again.
  EXPECT_FALSE(fr::Expression::cached(q("1 +"), &err));
  EXPECT_EQ(err.kind, ExprErrorKind::Syntax);
  EXPECT_FALSE(fr::Expression::cached(q("1 +"), &err));
  EXPECT_EQ(err.kind, ExprErrorKind::Syntax);
}

}  // namespace
