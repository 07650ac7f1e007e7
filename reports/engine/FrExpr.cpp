/*
 * Implements the report expression language: a lexer for Pascal-like source, a recursive-descent
 * parser that builds shared, immutable Expression::Node trees, built-in functions and named
 * constants, operator rules, and a tree evaluator that resolves names, fields, properties and
 * calls through ExprContext. Any error is thrown as lang::Fail carrying a kind, a message and a
 * source position. Only Expression::parse and Expression::evaluate catch it, turning it into an
 * ExprError with the source text appended. Aggregate calls found while parsing go into a vector
 * owned by the Expression, and nodes refer to them by index. Parsed expressions and memo texts are
 * cached by text, and each cache is cleared once it reaches its bound.
 */
#include "reports/engine/FrExprTree.h"

#include <QHash>
#include <QMutex>

#include <cmath>
#include <limits>
#include <numbers>
#include <unordered_map>

namespace fr {
namespace lang {

// Marked noreturn, so the many callers that end a branch with fail need no return value after it.
[[noreturn]] void fail(ExprErrorKind kind, const QString& message, int pos) { throw Fail{kind, message, pos}; }

// Stays null unless a caller installs a meter for this thread; only chargeText reads it.
thread_local WorkMeter* tlWorkMeter = nullptr;

// Every built text passes through here. Past kMaxTextLength it is a Limit error whether or not a
// meter is installed. Under 256 characters it costs nothing; beyond that, each full 256 characters
// costs one step, so 1000 characters cost 3 steps. Going over the budget throws a Script error.
void chargeText(qsizetype length, int pos) {
  if (length > kMaxTextLength)
    fail(ExprErrorKind::Limit, QStringLiteral("the text grows past %1 characters").arg(kMaxTextLength), pos);
  WorkMeter* m = tlWorkMeter;
  if (!m || length < 256) return;
  m->steps += length / 256;
  if (m->steps > m->budget)
    fail(ExprErrorKind::Script, QStringLiteral("stopped after %1 steps (a loop that does not end?)").arg(m->budget), pos);
}

// Symbols match exactly while words ignore case, so "AND", "And" and "and" all read as the
// operator.
bool Token::is(const char* sym) const { return kind == Tok::Symbol && text == QLatin1String(sym); }
bool Token::isWord(const char* word) const {
  return kind == Tok::Ident && text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
}

// ---------------------------------------------------------------- lexer

namespace {

bool identStart(QChar c) { return c.isLetter() || c == QLatin1Char('_'); }
bool identChar(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); }

}  // namespace

// The start offset lets lexing begin part way into a larger text; positions stay offsets into the
// whole text.
Lexer::Lexer(const QString& text, qsizetype start) : s_(text), i_(start) {}

// Skips whitespace and three comment forms. A "//" comment runs to the end of the line or text,
// while an unclosed "{" or "(*" fails at the position where it opens.
void Lexer::skipBlanks() {
  const qsizetype n = s_.size();
  while (i_ < n) {
    const QChar c = s_[i_];
    if (c.isSpace()) {
      ++i_;
    } else if (c == QLatin1Char('/') && i_ + 1 < n && s_[i_ + 1] == QLatin1Char('/')) {
      while (i_ < n && s_[i_] != QLatin1Char('\n')) ++i_;
    } else if (c == QLatin1Char('{')) {
      const qsizetype end = s_.indexOf(QLatin1Char('}'), i_ + 1);
      if (end < 0) fail(ExprErrorKind::Syntax, QStringLiteral("a comment '{' is never closed"), int(i_));
      i_ = end + 1;
    } else if (c == QLatin1Char('(') && i_ + 1 < n && s_[i_ + 1] == QLatin1Char('*')) {
      const qsizetype end = s_.indexOf(QStringLiteral("*)"), i_ + 2);
      if (end < 0) fail(ExprErrorKind::Syntax, QStringLiteral("a comment '(*' is never closed"), int(i_));
      i_ = end + 2;
    } else {
      break;
    }
  }
}

// Scans only as many tokens as needed to make index ahead exist; they stay queued so next hands
// them out in order.
const Token& Lexer::peek(int ahead) {
  while (int(ahead_.size()) <= ahead) ahead_.push_back(scan());
  return ahead_[size_t(ahead)];
}

// Queued lookahead tokens are used before any new scanning, so peek followed by next always yields
// the same token.
Token Lexer::next() {
  if (!ahead_.empty()) {
    Token t = ahead_.front();
    ahead_.erase(ahead_.begin());
    return t;
  }
  return scan();
}

// Gives the start of the next unread token; aggregate parsing uses it to cut the source text of an
// argument.
int Lexer::position() const { return ahead_.empty() ? int(i_) : ahead_.front().pos; }

// At the end of the text the token keeps its default kind, which the parser treats as the end of
// input.
Token Lexer::scan() {
  skipBlanks();
  Token t;
  t.pos = int(i_);
  const qsizetype n = s_.size();
  if (i_ >= n) return t;
  const QChar c = s_[i_];

  // A string: 'quoted' pieces and #nn character codes, side by side.
  if (c == QLatin1Char('\'') || (c == QLatin1Char('#') && i_ + 1 < n && (s_[i_ + 1].isDigit() || s_[i_ + 1] == QLatin1Char('$')))) {
    t.kind = Tok::String;
    while (i_ < n) {
      if (s_[i_] == QLatin1Char('\'')) {
        ++i_;
        for (;;) {
          if (i_ >= n) fail(ExprErrorKind::Syntax, QStringLiteral("a text is never closed"), t.pos);
          if (s_[i_] == QLatin1Char('\'')) {
            if (i_ + 1 < n && s_[i_ + 1] == QLatin1Char('\'')) {
              t.text += QLatin1Char('\'');
              i_ += 2;
              continue;
            }
            ++i_;
            break;
          }
          t.text += s_[i_++];
        }
      } else if (s_[i_] == QLatin1Char('#') && i_ + 1 < n &&
                 (s_[i_ + 1].isDigit() || s_[i_ + 1] == QLatin1Char('$'))) {
        ++i_;
        const bool hex = s_[i_] == QLatin1Char('$');
        if (hex) ++i_;
        const qsizetype start = i_;
        while (i_ < n && (hex ? isxdigit(s_[i_].toLatin1()) != 0 : s_[i_].isDigit()) && i_ - start < 6) ++i_;
        bool ok = false;
        const uint code = s_.mid(start, i_ - start).toUInt(&ok, hex ? 16 : 10);
        if (!ok || code > 0xFFFF) fail(ExprErrorKind::Syntax, QStringLiteral("a bad character code"), t.pos);
        t.text += QChar(char16_t(code));
      } else {
        break;
      }
    }
    return t;
  }
  // Double-quoted text has no escape sequences. It is flagged fieldQuoted so that postfix turns
  // DS."F" into a field reference.
  if (c == QLatin1Char('"')) {
    const qsizetype end = s_.indexOf(QLatin1Char('"'), i_ + 1);
    if (end < 0) fail(ExprErrorKind::Syntax, QStringLiteral("a text is never closed"), t.pos);
    t.kind = Tok::String;
    t.text = s_.mid(i_ + 1, end - i_ - 1);
    t.fieldQuoted = true;  // a "quoted" name after a dot is a field
    i_ = end + 1;
    return t;
  }
  // A '$' followed by a hex digit starts a hex integer of at most 16 digits. It is read unsigned
  // and then cast, so $FFFFFFFFFFFFFFFF becomes -1.
  if (c.isDigit() || (c == QLatin1Char('$') && i_ + 1 < n && isxdigit(s_[i_ + 1].toLatin1()))) {
    if (c == QLatin1Char('$')) {
      ++i_;
      const qsizetype start = i_;
      while (i_ < n && isxdigit(s_[i_].toLatin1())) ++i_;
      bool ok = false;
      t.i = qint64(s_.mid(start, i_ - start).toULongLong(&ok, 16));
      if (!ok || i_ - start > 16) fail(ExprErrorKind::Syntax, QStringLiteral("a bad hexadecimal number"), t.pos);
      t.kind = Tok::Int;
      return t;
    }
    const qsizetype start = i_;
    bool isFloat = false;
    while (i_ < n && s_[i_].isDigit()) ++i_;
    // A dot is a decimal point only when a digit follows, so "1..5" lexes as 1, "..", 5.
    if (i_ + 1 < n && s_[i_] == QLatin1Char('.') && s_[i_ + 1].isDigit()) {
      isFloat = true;
      ++i_;
      while (i_ < n && s_[i_].isDigit()) ++i_;
    }
    // An exponent is taken only when digits follow, so in "2e" the 'e' is left for the next token.
    if (i_ < n && (s_[i_] == QLatin1Char('e') || s_[i_] == QLatin1Char('E'))) {
      qsizetype j = i_ + 1;
      if (j < n && (s_[j] == QLatin1Char('+') || s_[j] == QLatin1Char('-'))) ++j;
      if (j < n && s_[j].isDigit()) {
        isFloat = true;
        i_ = j;
        while (i_ < n && s_[i_].isDigit()) ++i_;
      }
    }
    const QString num = s_.mid(start, i_ - start);
    bool ok = false;
    // Digits too large for qint64 fail toLongLong and fall through to a Float token, for example
    // 99999999999999999999.
    if (!isFloat) {
      t.i = num.toLongLong(&ok);
      if (ok) {
        t.kind = Tok::Int;
        return t;
      }
    }
    t.d = num.toDouble(&ok);
    t.kind = Tok::Float;
    return t;
  }
  if (identStart(c)) {
    const qsizetype start = i_;
    while (i_ < n && identChar(s_[i_])) ++i_;
    // The system values Page#, TotalPages#, Line#.
    if (i_ < n && s_[i_] == QLatin1Char('#') && !(i_ + 1 < n && (s_[i_ + 1].isDigit() || s_[i_ + 1] == QLatin1Char('$'))))
      ++i_;
    t.kind = Tok::Ident;
    t.text = s_.mid(start, i_ - start);
    return t;
  }
  // When no closing '>' follows a well-formed name path, nothing is consumed and '<' is lexed
  // below as an operator, so "a < b" still compares.
  if (c == QLatin1Char('<')) {
    // <Var>, <DS."F">, <DS.F>: names and quoted names joined by dots, no blanks outside quotes.
    qsizetype j = i_ + 1;
    QStringList parts;
    bool lastQuoted = false, ok = true;
    for (;;) {
      if (j < n && s_[j] == QLatin1Char('"')) {
        const qsizetype end = s_.indexOf(QLatin1Char('"'), j + 1);
        if (end < 0) {
          ok = false;
          break;
        }
        parts << s_.mid(j + 1, end - j - 1);
        lastQuoted = true;
        j = end + 1;
      } else if (j < n && identStart(s_[j])) {
        const qsizetype start = j;
        while (j < n && (identChar(s_[j]) || s_[j] == QLatin1Char('#'))) ++j;
        parts << s_.mid(start, j - start);
        lastQuoted = false;
      } else {
        ok = false;
        break;
      }
      if (j < n && s_[j] == QLatin1Char('.')) {
        ++j;
        continue;
      }
      break;
    }
    if (ok && j < n && s_[j] == QLatin1Char('>') && !parts.isEmpty()) {
      t.kind = Tok::Field;
      // The last part becomes text2 and the rest are joined into text; <Var> leaves text empty,
      // which primary treats as a variable name.
      t.text2 = parts.takeLast();
      t.text = parts.join(QLatin1Char('.'));
      t.fieldQuoted = lastQuoted;
      i_ = j + 1;
      return t;
    }
  }
  // Two-character symbols are tried before single ones, so ":=" is not split into ':' and '='.
  static const char* const two[] = {":=", "<=", ">=", "<>", ".."};
  for (const char* s : two)
    if (s_.mid(i_, 2) == QLatin1String(s)) {
      t.kind = Tok::Symbol;
      t.text = QLatin1String(s);
      i_ += 2;
      return t;
    }
  if (QStringLiteral("+-*/(),;:.[]=<>^@").contains(c)) {
    t.kind = Tok::Symbol;
    t.text = c;
    ++i_;
    return t;
  }
  // Any character not matched above is a syntax error at its own position.
  fail(ExprErrorKind::Syntax, QStringLiteral("unexpected character '%1'").arg(c), t.pos);
}

// ---------------------------------------------------------------- built-ins

enum class Fn {
  // Each value is stored in Node::builtin as an int and cast back with Fn(...) when evaluated; -1
  // there means not a built-in.
  Iif, FormatFloat, FormatDateTime, Format, Copy, Pos, Length, Trim, TrimLeft, TrimRight, UpperCase, LowerCase,
  AnsiUpperCase, AnsiLowerCase, IntToStr, FloatToStr, StrToFloat, StrToInt, StrToIntDef, Round, Trunc, Int, Frac,
  Abs, Date, Time, Now, DateToStr, TimeToStr, DateTimeToStr, StrToDate, StrToDateTime, Chr, Ord, Sqrt, Power, Pi,
  Min, Max, VarToStr, IntToHex, ValidInt, ValidFloat, ValidDate, CompareText, StringReplace, YearOf, MonthOf,
  DayOf, DayOfWeek, IncMonth, Get, FloatToStrF,
};

namespace {

// The argument range is checked once at parse time, so callBuiltin can index its arguments without
// bounds checks.
struct FnInfo {
  Fn fn;
  int minArgs, maxArgs;
};

// The table is built once on first use; its keys are lower-case, which makes builtin() lookups
// case-insensitive.
const QHash<QString, FnInfo>& builtins() {
  static const QHash<QString, FnInfo> table = [] {
    QHash<QString, FnInfo> h;
    auto add = [&](const char* name, Fn fn, int mn, int mx) { h.insert(QString::fromLatin1(name).toLower(), {fn, mn, mx}); };
    add("IIF", Fn::Iif, 3, 3);
    add("FormatFloat", Fn::FormatFloat, 2, 2);
    add("FormatDateTime", Fn::FormatDateTime, 2, 2);
    add("Format", Fn::Format, 2, 2);
    add("Copy", Fn::Copy, 3, 3);
    add("Pos", Fn::Pos, 2, 2);
    add("Length", Fn::Length, 1, 1);
    add("Trim", Fn::Trim, 1, 1);
    add("TrimLeft", Fn::TrimLeft, 1, 1);
    add("TrimRight", Fn::TrimRight, 1, 1);
    add("UpperCase", Fn::UpperCase, 1, 1);
    add("LowerCase", Fn::LowerCase, 1, 1);
    add("AnsiUpperCase", Fn::AnsiUpperCase, 1, 1);
    add("AnsiLowerCase", Fn::AnsiLowerCase, 1, 1);
    add("IntToStr", Fn::IntToStr, 1, 1);
    add("FloatToStr", Fn::FloatToStr, 1, 1);
    add("StrToFloat", Fn::StrToFloat, 1, 1);
    add("StrToInt", Fn::StrToInt, 1, 1);
    add("StrToIntDef", Fn::StrToIntDef, 2, 2);
    add("Round", Fn::Round, 1, 1);
    add("Trunc", Fn::Trunc, 1, 1);
    add("Int", Fn::Int, 1, 1);
    add("Frac", Fn::Frac, 1, 1);
    add("Abs", Fn::Abs, 1, 1);
    add("Date", Fn::Date, 0, 0);
    add("Time", Fn::Time, 0, 0);
    add("Now", Fn::Now, 0, 0);
    add("DateToStr", Fn::DateToStr, 1, 1);
    add("TimeToStr", Fn::TimeToStr, 1, 1);
    add("DateTimeToStr", Fn::DateTimeToStr, 1, 1);
    add("StrToDate", Fn::StrToDate, 1, 1);
    add("StrToDateTime", Fn::StrToDateTime, 1, 1);
    add("Chr", Fn::Chr, 1, 1);
    add("Ord", Fn::Ord, 1, 1);
    add("Sqrt", Fn::Sqrt, 1, 1);
    add("Power", Fn::Power, 2, 2);
    add("Pi", Fn::Pi, 0, 0);
    add("Min", Fn::Min, 2, 2);
    add("Max", Fn::Max, 2, 2);
    add("VarToStr", Fn::VarToStr, 1, 1);
    add("IntToHex", Fn::IntToHex, 2, 2);
    add("ValidInt", Fn::ValidInt, 1, 1);
    add("ValidFloat", Fn::ValidFloat, 1, 1);
    add("ValidDate", Fn::ValidDate, 1, 1);
    add("CompareText", Fn::CompareText, 2, 2);
    add("StringReplace", Fn::StringReplace, 4, 4);
    add("YearOf", Fn::YearOf, 1, 1);
    add("MonthOf", Fn::MonthOf, 1, 1);
    add("DayOf", Fn::DayOf, 1, 1);
    add("DayOfWeek", Fn::DayOfWeek, 1, 1);
    add("IncMonth", Fn::IncMonth, 2, 2);
    add("Get", Fn::Get, 1, 1);
    add("FloatToStrF", Fn::FloatToStrF, 4, 4);
    return h;
  }();
  return table;
}

// Returns a pointer into the static table, valid for the life of the program, or null for a name
// that is not built in.
const FnInfo* builtin(const QString& name) {
  const auto& t = builtins();
  const auto it = t.constFind(name.toLower());
  return it == t.constEnd() ? nullptr : &it.value();
}

// Names are compared upper-cased; the parser consults this only when it is collecting aggregates.
std::optional<AggregateFunction> aggregateName(const QString& name) {
  const QString n = name.toUpper();
  if (n == QLatin1String("SUM")) return AggregateFunction::Sum;
  if (n == QLatin1String("COUNT")) return AggregateFunction::Count;
  if (n == QLatin1String("AVG")) return AggregateFunction::Avg;
  if (n == QLatin1String("MIN")) return AggregateFunction::Min;
  if (n == QLatin1String("MAX")) return AggregateFunction::Max;
  return std::nullopt;
}

}  // namespace

// Named constants are matched case-insensitively and come back as Int values. An unknown name
// gives nullopt, and primary then treats it as a variable name.
std::optional<Value> constant(const QString& name) {
  static const QHash<QString, qint64> table = [] {
    QHash<QString, qint64> h;
    const std::pair<const char*, qint64> colours[] = {
        {"clBlack", 0x000000},   {"clMaroon", 0x000080}, {"clGreen", 0x008000},  {"clOlive", 0x008080},
        {"clNavy", 0x800000},    {"clPurple", 0x800080}, {"clTeal", 0x808000},   {"clGray", 0x808080},
        {"clGrey", 0x808080},    {"clSilver", 0xC0C0C0}, {"clRed", 0x0000FF},    {"clLime", 0x00FF00},
        {"clYellow", 0x00FFFF},  {"clBlue", 0xFF0000},   {"clFuchsia", 0xFF00FF}, {"clAqua", 0xFFFF00},
        {"clWhite", 0xFFFFFF},   {"clLtGray", 0xC0C0C0}, {"clDkGray", 0x808080}, {"clMoneyGreen", 0xC0DCC0},
        {"clSkyBlue", 0xF0CAA6}, {"clCream", 0xF0FBFF},  {"clMedGray", 0xA4A0A0}, {"clNone", 0x1FFFFFFF},
        {"clDefault", 0x20000000}, {"clWindow", -16777211}, {"clWindowText", -16777208}, {"clBtnFace", -16777201},
        // Font styles, alignments and frame sides as the designer numbers them (styles and sides are bit
        // numbers of a set).
        {"fsBold", 0}, {"fsItalic", 1}, {"fsUnderline", 2}, {"fsStrikeOut", 3},
        {"haLeft", 0}, {"haRight", 1}, {"haCenter", 2}, {"haBlock", 3},
        {"vaTop", 0}, {"vaBottom", 1}, {"vaCenter", 2},
        {"ftLeft", 0}, {"ftRight", 1}, {"ftTop", 2}, {"ftBottom", 3},
        {"rfReplaceAll", 0}, {"rfIgnoreCase", 1},
        {"mrNone", 0}, {"mrOk", 1}, {"mrCancel", 2},
        {"ffGeneral", 0}, {"ffExponent", 1}, {"ffFixed", 2}, {"ffNumber", 3}, {"ffCurrency", 4},
    };
    // The other system colours ($FF000000 and their index in the Windows colour table), and
    // what templates' events set beside the above: object alignment, stretching, frame
    // styles, display format kinds, mouse cursors and font character sets.
    const std::pair<const char*, qint64> more[] = {
        {"clScrollBar", -16777216},
        {"clBackground", -16777215},
        {"clActiveCaption", -16777214},
        {"clInactiveCaption", -16777213},
        {"clMenu", -16777212},
        {"clWindowFrame", -16777210},
        {"clMenuText", -16777209},
        {"clCaptionText", -16777207},
        {"clActiveBorder", -16777206},
        {"clInactiveBorder", -16777205},
        {"clAppWorkSpace", -16777204},
        {"clHighlight", -16777203},
        {"clHighlightText", -16777202},
        {"clBtnShadow", -16777200},
        {"clGrayText", -16777199},
        {"clBtnText", -16777198},
        {"clInactiveCaptionText", -16777197},
        {"clBtnHighlight", -16777196},
        {"cl3DDkShadow", -16777195},
        {"cl3DLight", -16777194},
        {"clInfoText", -16777193},
        {"clInfoBk", -16777192},
        {"clHotLight", -16777190},
        {"clGradientActiveCaption", -16777189},
        {"clGradientInactiveCaption", -16777188},
        {"clMenuHighlight", -16777187},
        {"clMenuBar", -16777186},
        {"baNone", 0},
        {"baLeft", 1},
        {"baRight", 2},
        {"baCenter", 3},
        {"baWidth", 4},
        {"baBottom", 5},
        {"baClient", 6},
        {"smDontStretch", 0},
        {"smActualHeight", 1},
        {"smMaxHeight", 2},
        {"fsSolid", 0},
        {"fsDash", 1},
        {"fsDot", 2},
        {"fsDashDot", 3},
        {"fsDashDotDot", 4},
        {"fsDouble", 5},
        {"fsAltDot", 6},
        {"fsSquare", 7},
        {"fkText", 0},
        {"fkNumeric", 1},
        {"fkDateTime", 2},
        {"fkBoolean", 3},
        {"crDefault", 0},
        {"crNone", -1},
        {"crArrow", -2},
        {"crCross", -3},
        {"crIBeam", -4},
        {"crSizeNESW", -6},
        {"crSizeNS", -7},
        {"crSizeNWSE", -8},
        {"crSizeWE", -9},
        {"crUpArrow", -10},
        {"crHourGlass", -11},
        {"crDrag", -12},
        {"crNoDrop", -13},
        {"crHSplit", -14},
        {"crVSplit", -15},
        {"crMultiDrag", -16},
        {"crSQLWait", -17},
        {"crNo", -18},
        {"crAppStart", -19},
        {"crHelp", -20},
        {"crHandPoint", -21},
        {"crSize", -22},
        {"crSizeAll", -22},
        {"ANSI_CHARSET", 0},
        {"DEFAULT_CHARSET", 1},
        {"SYMBOL_CHARSET", 2},
        {"MAC_CHARSET", 77},
        {"SHIFTJIS_CHARSET", 128},
        {"HANGEUL_CHARSET", 129},
        {"JOHAB_CHARSET", 130},
        {"GB2312_CHARSET", 134},
        {"CHINESEBIG5_CHARSET", 136},
        {"GREEK_CHARSET", 161},
        {"TURKISH_CHARSET", 162},
        {"VIETNAMESE_CHARSET", 163},
        {"HEBREW_CHARSET", 177},
        {"ARABIC_CHARSET", 178},
        {"BALTIC_CHARSET", 186},
        {"RUSSIAN_CHARSET", 204},
        {"THAI_CHARSET", 222},
        {"EASTEUROPE_CHARSET", 238},
        {"OEM_CHARSET", 255},
    };
    // Entries of more are inserted after colours, and insert replaces an existing key, so a name
    // listed in both would take more's value.
    for (const auto& [n, v] : colours) h.insert(QString::fromLatin1(n).toLower(), v);
    for (const auto& [n, v] : more) h.insert(QString::fromLatin1(n).toLower(), v);
    return h;
  }();
  const auto it = table.constFind(name.toLower());
  if (it == table.constEnd()) return std::nullopt;
  return Value(it.value());
}

// ---------------------------------------------------------------- parser

namespace {

// Finished nodes become shared const objects, so a tree is never changed after parsing.
NodePtr make(Expression::Node&& n) { return std::make_shared<const Expression::Node>(std::move(n)); }

}  // namespace

// Consumes one token. If that token is the word "as" or "is", a Script error is reported instead
// of a Syntax one, since those casts lie outside the supported subset.
void Parser::expect(const char* sym) {
  const Token t = lx_.next();
  if (!t.is(sym) && (t.isWord("as") || t.isWord("is")))
    fail(ExprErrorKind::Script, QStringLiteral("'%1' is outside the script subset").arg(t.text), t.pos);
  if (!t.is(sym))
    fail(ExprErrorKind::Syntax,
         QStringLiteral("'%1' expected but %2 found").arg(QLatin1String(sym), t.kind == Tok::End ? QStringLiteral("the end") : QStringLiteral("'%1'").arg(t.text)),
         t.pos);
}

// The whole grammar starts at the relation level with depth 0.
NodePtr Parser::expression() { return relation(0); }

namespace {

// Pascal's three levels of binary operators: relations, adding, multiplying.
std::optional<Op> binaryAt(int level, const Token& t) {
  struct Entry {
    const char* text;
    bool word;
    Op op;
  };
  static const Entry relations[] = {{"=", false, Op::Eq}, {"<>", false, Op::Ne}, {"<", false, Op::Lt}, {">", false, Op::Gt},
                                    {"<=", false, Op::Le}, {">=", false, Op::Ge}, {"in", true, Op::In}};
  static const Entry adding[] = {{"+", false, Op::Add}, {"-", false, Op::Sub}, {"or", true, Op::Or}, {"xor", true, Op::Xor}};
  static const Entry multiplying[] = {{"*", false, Op::Mul},   {"/", false, Op::Div},  {"div", true, Op::IntDiv},
                                      {"mod", true, Op::Mod},  {"and", true, Op::And}, {"shl", true, Op::Shl},
                                      {"shr", true, Op::Shr}};
  const std::pair<const Entry*, size_t> levels[] = {{relations, std::size(relations)},
                                                    {adding, std::size(adding)},
                                                    {multiplying, std::size(multiplying)}};
  // Level 0 is relations, 1 is adding operators and 2 is multiplying operators; unary operators
  // bind tighter still, in factor. Callers pass only 0 to 2.
  const auto [table, count] = levels[level];
  for (size_t i = 0; i < count; ++i)
    if (table[i].word ? t.isWord(table[i].text) : t.is(table[i].text)) return table[i].op;
  return std::nullopt;
}

}  // namespace

// Each parenthesis, argument list or index adds one depth level, and more than kMaxDepth levels
// fail before the stack can grow further.
NodePtr Parser::relation(int depth) {
  if (depth > kMaxDepth) fail(ExprErrorKind::TooDeep, QStringLiteral("the expression nests too deeply"), lx_.position());
  return binaryLevel(0, depth);
}

// Builds left-associative chains: "a - b - c" becomes (a - b) - c. As in Pascal, "or" sits above
// "=", so "a = 1 or b = 2" parses as (a = (1 or b)) = 2.
NodePtr Parser::binaryLevel(int level, int depth) {
  auto operand = [&]() { return level == 2 ? factor(depth) : binaryLevel(level + 1, depth); };
  NodePtr left = operand();
  while (const std::optional<Op> op = binaryAt(level, lx_.peek())) {
    Expression::Node n;
    n.kind = Expression::Node::Binary;
    n.op = *op;
    n.pos = lx_.next().pos;
    n.kids = {left, operand()};
    left = make(std::move(n));
  }
  return left;
}

// Unary operators recurse with depth + 1, so a long run such as "- - - x" also counts toward the
// limit. Because "not" applies to one factor, "not a = b" means (not a) = b.
NodePtr Parser::factor(int depth) {
  if (depth > kMaxDepth) fail(ExprErrorKind::TooDeep, QStringLiteral("the expression nests too deeply"), lx_.position());
  const Token& t = lx_.peek();
  Op op;
  if (t.isWord("not")) op = Op::Not;
  else if (t.is("-")) op = Op::Neg;
  else if (t.is("+")) op = Op::Plus;
  else return postfix(primary(depth), depth);
  Expression::Node n;
  n.kind = Expression::Node::Unary;
  n.op = op;
  n.pos = lx_.next().pos;
  n.kids = {factor(depth + 1)};
  return make(std::move(n));
}

// An empty "()" gives no arguments; each argument is a full relation parsed one level deeper.
std::vector<NodePtr> Parser::arguments(int depth) {
  std::vector<NodePtr> args;
  expect("(");
  if (lx_.peek().is(")")) {
    lx_.next();
    return args;
  }
  for (;;) {
    args.push_back(relation(depth + 1));
    const Token t = lx_.next();
    if (t.is(")")) return args;
    if (!t.is(","))
      fail(ExprErrorKind::Syntax, QStringLiteral("',' or ')' expected but '%1' found").arg(t.text), t.pos);
  }
}

// Builds either an aggregate node, which records an Aggregate in aggs_, or an ordinary call node
// whose built-in id is set when the name is known.
NodePtr Parser::call(const Token& name, int depth) {
  Expression::Node n;
  n.pos = name.pos;
  n.name = name.text;
  // While aggregates are being collected, Sum, Count, Avg, Min and Max always parse as aggregates.
  // So Min(x, 3) fails, because its second argument has to be a band name rather than the
  // built-in's second value.
  if (const std::optional<AggregateFunction> agg = aggs_ ? aggregateName(name.text) : std::nullopt) {
    // The first argument's own text is kept for messages.
    std::vector<NodePtr> args;
    expect("(");
    // The first argument's text runs from the token after '(' to the ',' or ')' that follows it,
    // trimmed. In SUM(<DS."Qty"> * 2, Band1) it is <DS."Qty"> * 2.
    const int argStart = lx_.position();
    int argEnd = argStart;
    if (!lx_.peek().is(")")) {
      for (;;) {
        args.push_back(relation(depth + 1));
        if (args.size() == 1) argEnd = lx_.position();
        const Token s = lx_.next();
        if (s.is(")")) break;
        if (!s.is(",")) fail(ExprErrorKind::Syntax, QStringLiteral("',' or ')' expected"), s.pos);
      }
    } else {
      lx_.next();
    }
    Aggregate a;
    // The id is the index this aggregate will take in aggs_, since push_back happens below after
    // all of its arguments are parsed.
    a.id = int(aggs_->size());
    a.function = *agg;
    size_t next = 0;
    auto bandName = [&](const NodePtr& p) -> QString {
      if (p->kind == Expression::Node::Name) return p->name;
      if (p->kind == Expression::Node::Literal && p->value.isString()) return p->value.stringValue();
      fail(ExprErrorKind::Syntax, QStringLiteral("%1: a band name expected").arg(name.text), p->pos);
    };
    // Count has no expression, so its optional band and flags start at argument 0. The other
    // functions take the expression first and then an optional band and flags.
    if (*agg != AggregateFunction::Count) {
      if (args.empty()) fail(ExprErrorKind::Syntax, QStringLiteral("%1 needs an expression").arg(name.text), name.pos);
      const QString argText = lx_.text().mid(argStart, argEnd - argStart).trimmed();
      a.argument = std::make_shared<const Expression>(argText, args[0], std::vector<Aggregate>{});
      next = 1;
    }
    // With Count, (Band1, 1) is accepted, while (Band1, 1, 2) has one argument too many.
    if (args.size() > next + 2) fail(ExprErrorKind::Syntax, QStringLiteral("%1: too many arguments").arg(name.text), name.pos);
    if (args.size() > next) a.band = bandName(args[next]);
    if (args.size() > next + 1) {
      const NodePtr& f = args[next + 1];
      // The flags must be an integer literal from 0 to 3; a computed value is refused at parse
      // time.
      if (f->kind != Expression::Node::Literal || f->value.type() != Value::Type::Int || f->value.intValue() < 0 ||
          f->value.intValue() > 3)
        fail(ExprErrorKind::Syntax, QStringLiteral("%1: the flags must be a whole number from 0 to 3").arg(name.text),
             f->pos);
      a.flags = int(f->value.intValue());
    }
    n.kind = Expression::Node::Aggregate;
    n.aggregate = a.id;
    aggs_->push_back(a);
    return make(std::move(n));
  }
  n.kind = Expression::Node::Call;
  n.kids = arguments(depth);
  // An unknown name still parses as a call with builtin -1 and is resolved through ctx.call when
  // evaluated. The arity message quotes the maximum argument count.
  if (const FnInfo* f = builtin(name.text)) {
    if (int(n.kids.size()) < f->minArgs || int(n.kids.size()) > f->maxArgs)
      fail(ExprErrorKind::Syntax, QStringLiteral("%1 takes %2 argument(s), %3 given").arg(name.text).arg(f->maxArgs).arg(n.kids.size()), name.pos);
    n.builtin = int(f->fn);
  }
  return make(std::move(n));
}

NodePtr Parser::primary(int depth) {
  const Token t = lx_.next();
  Expression::Node n;
  n.pos = t.pos;
  switch (t.kind) {
    case Tok::Int:
      n.value = Value(t.i);
      return make(std::move(n));
    case Tok::Float:
      n.value = Value(t.d);
      return make(std::move(n));
    case Tok::String:
      n.value = Value(t.text);
      return make(std::move(n));
    case Tok::Field:
      // A bare <Var> becomes a name flagged angle, which evaluate resolves only as a variable,
      // never as a function.
      if (t.text.isEmpty()) {
        n.kind = Expression::Node::Name;
        n.name = t.text2;
        n.angle = true;
      } else {
        n.kind = Expression::Node::Field;
        n.name = t.text;
        n.name2 = t.text2;
      }
      return make(std::move(n));
    case Tok::Ident: {
      // Literal nodes set only value, because the node's default kind is what evaluate returns as
      // a literal; nil and null leave even the value at its default, the null Value.
      if (t.isWord("true") || t.isWord("false")) {
        n.value = Value(t.isWord("true"));
        return make(std::move(n));
      }
      if (t.isWord("nil") || t.isWord("null")) return make(std::move(n));
      // Reserved words cannot start an operand, so input such as "a and" fails here with a clear
      // message.
      static const char* const reserved[] = {"and", "or", "not", "div", "mod", "xor", "then", "else", "do", "of",
                                             "end", "begin", "to", "downto", "until", "in", "shl", "shr"};
      for (const char* r : reserved)
        if (t.isWord(r)) fail(ExprErrorKind::Syntax, QStringLiteral("'%1' is not expected here").arg(t.text), t.pos);
      // A name followed by '(' is treated as a call before constants are checked, so a constant
      // name cannot be called.
      if (lx_.peek().is("(")) return call(t, depth);
      if (std::optional<Value> c = constant(t.text)) {
        n.value = *c;
        return make(std::move(n));
      }
      n.kind = Expression::Node::Name;
      n.name = t.text;
      // Zero-argument built-ins such as Now or Pi can be written without parentheses; at
      // evaluation, a variable of the same name still wins.
      if (const FnInfo* f = builtin(t.text); f && f->minArgs == 0) n.builtin = int(f->fn);
      return make(std::move(n));
    }
    case Tok::Symbol:
      // Parentheses add no node of their own: the inner tree is returned directly.
      if (t.is("(")) {
        NodePtr inner = relation(depth + 1);
        expect(")");
        return inner;
      }
      // A set literal such as [a, b] serves the "in" operator and Format's argument list, and
      // otherwise evaluates to a bit mask.
      if (t.is("[")) {
        n.kind = Expression::Node::SetLit;
        if (lx_.peek().is("]")) {
          lx_.next();
          return make(std::move(n));
        }
        for (;;) {
          n.kids.push_back(relation(depth + 1));
          const Token s = lx_.next();
          if (s.is("]")) return make(std::move(n));
          if (!s.is(",")) fail(ExprErrorKind::Syntax, QStringLiteral("',' or ']' expected"), s.pos);
        }
      }
      break;
    case Tok::End:
      fail(ExprErrorKind::Syntax, QStringLiteral("the expression ends too soon"), t.pos);
  }
  fail(ExprErrorKind::Syntax, QStringLiteral("'%1' is not expected here").arg(t.text), t.pos);
}

// Repeatedly extends the base: "." builds a dotted path or a DS."F" field, "[" indexes anything
// except a literal, and "(" after a path turns it into a method call.
NodePtr Parser::postfix(NodePtr base, int depth) {
  for (;;) {
    const Token& t = lx_.peek();
    if (t.is(".")) {
      const Token dot = lx_.next();
      const Token member = lx_.next();
      QStringList path;
      // A name written in angle brackets cannot start a dotted path.
      if (base->kind == Expression::Node::Name && !base->angle) path << base->name;
      else if (base->kind == Expression::Node::Path) path = base->path;
      // A type cast of a name, TfrxMemoView(Sender).Text: the name's own path.
      else if (base->kind == Expression::Node::Call && base->builtin < 0 && base->path.isEmpty() &&
               base->kids.size() == 1 && base->kids[0]->kind == Expression::Node::Name &&
               base->name.startsWith(QLatin1Char('T'), Qt::CaseInsensitive))
        path << base->kids[0]->name;
      else fail(ExprErrorKind::Syntax, QStringLiteral("'.' is not expected here"), dot.pos);
      Expression::Node n;
      n.pos = base->pos;
      if (member.kind == Tok::String && member.fieldQuoted) {  // DS."F"
        n.kind = Expression::Node::Field;
        n.name = path.join(QLatin1Char('.'));
        n.name2 = member.text;
      } else if (member.kind == Tok::Ident) {
        n.kind = Expression::Node::Path;
        n.path = path << member.text;
      } else {
        fail(ExprErrorKind::Syntax, QStringLiteral("a name expected after '.'"), member.pos);
      }
      base = make(std::move(n));
    } else if (t.is("[") && base->kind != Expression::Node::Literal) {
      Expression::Node n;
      n.kind = Expression::Node::Index;
      n.pos = lx_.next().pos;
      n.kids = {base, relation(depth + 1)};
      expect("]");
      base = make(std::move(n));
    } else if (t.is("(") && base->kind == Expression::Node::Path) {
      Expression::Node n;
      n.kind = Expression::Node::Call;
      n.pos = base->pos;
      n.path = base->path;
      n.name = base->path.join(QLatin1Char('.'));
      n.kids = arguments(depth);
      base = make(std::move(n));
    } else {
      return base;
    }
  }
}

// ---------------------------------------------------------------- operators

namespace {

// Describes a value for error messages: texts appear in quotes and null appears as the word Null.
QString describe(const Value& v, const FormatSettings& fs) {
  switch (v.type()) {
    case Value::Type::String:
      return QLatin1Char('\'') + v.stringValue() + QLatin1Char('\'');
    case Value::Type::Null:
      return QStringLiteral("Null");
    default:
      return v.toString(fs);
  }
}

// Converts to a double, or throws a Type error naming the offending value.
double number(const Value& v, const FormatSettings& fs, int pos) {
  if (const std::optional<double> d = v.toNumber(fs)) return *d;
  fail(ExprErrorKind::Type, QStringLiteral("%1 is not a number").arg(describe(v, fs)), pos);
}

// Converts to qint64, or throws a Type error when the value is not a whole number.
qint64 whole(const Value& v, const FormatSettings& fs, int pos) {
  if (const std::optional<qint64> i = v.toInt(fs)) return *i;
  fail(ExprErrorKind::Type, QStringLiteral("%1 is not a whole number").arg(describe(v, fs)), pos);
}

// Booleans count as integers, so arithmetic with True stays on the integer path.
bool isIntLike(const Value& v) { return v.type() == Value::Type::Int || v.type() == Value::Type::Bool; }

// The other operand of a text in arithmetic: the text read as a number, or as a date.
Value numeric(const Value& v, const FormatSettings& fs, int pos) {
  if (v.isString()) {
    // An empty field is how the datasets write "no value": zero, as a missing value is.
    if (v.stringValue().trimmed().isEmpty()) return Value(qint64(0));
    // A date as the datasets write it takes part as a date ("05/03/2026" + 1).
    if (!v.toNumber(fs))
      if (const std::optional<double> date = parseDateTime(v.stringValue(), fs)) return Value::dateTime(*date);
    const double d = number(v, fs, pos);
    // A whole-valued text below 9e15 becomes an Int, so '3' + 4 stays the integer 7, while '2.5'
    // stays a double.
    if (d == std::trunc(d) && std::fabs(d) < 9e15) return Value(qint64(d));
    return Value(d);
  }
  // A missing value counts as 0 in arithmetic, and an object operand is a Type error.
  if (v.isNull()) return Value(qint64(0));
  if (v.type() == Value::Type::Object)
    fail(ExprErrorKind::Type, QStringLiteral("the object %1 is not a number").arg(v.stringValue()), pos);
  return v;
}

// Adds, subtracts and multiplies integers exactly using overflow-checked builtins; on overflow, or
// for any other operation, it works in doubles. For example, 9223372036854775807 + 1 yields a
// double.
Value arith(Op op, const Value& a0, const Value& b0, const FormatSettings& fs, int pos) {
  const Value a = numeric(a0, fs, pos), b = numeric(b0, fs, pos);
  // When either operand is a date, Add gives a date. Sub gives a date only for date minus number;
  // date minus date is a plain number.
  const bool date = a.type() == Value::Type::DateTime || b.type() == Value::Type::DateTime;
  if (isIntLike(a) && isIntLike(b) && (op == Op::Add || op == Op::Sub || op == Op::Mul)) {
    const qint64 x = *a.toInt(fs), y = *b.toInt(fs);
    qint64 r = 0;
    bool overflow = false;
    if (op == Op::Add) overflow = __builtin_add_overflow(x, y, &r);
    else if (op == Op::Sub) overflow = __builtin_sub_overflow(x, y, &r);
    else overflow = __builtin_mul_overflow(x, y, &r);
    if (!overflow) return Value(r);
  }
  const double x = number(a, fs, pos), y = number(b, fs, pos);
  switch (op) {
    case Op::Add:
      return date ? Value::dateTime(x + y) : Value(x + y);
    case Op::Sub:
      if (a.type() == Value::Type::DateTime && b.type() != Value::Type::DateTime) return Value::dateTime(x - y);
      return Value(x - y);
    case Op::Mul:
      return Value(x * y);
    // "/" always divides in floating point, so 7 / 2 gives 3.5; a zero divisor is a DivisionByZero
    // error.
    case Op::Div:
      if (y == 0.0) fail(ExprErrorKind::DivisionByZero, QStringLiteral("division by zero"), pos);
      return Value(x / y);
    default:
      break;
  }
  // Only Add, Sub, Mul and Div are routed here, so this return is not reached from binary.
  return Value();
}

}  // namespace

// Returns a negative, zero or positive result. Null, text and objects compare as text; two other
// values compare as numbers. In mixed pairs the text is read as a number, or as a date when the
// other side is a date: '10' = 10 is true, while 'abc' < 5 compares 'abc' with the text of 5.
int compare(const Value& a, const Value& b, const FormatSettings& fs, int pos) {
  (void)pos;
  auto cmp = [](double x, double y) { return x < y ? -1 : x > y ? 1 : 0; };
  if (a.isNull() && b.isNull()) return 0;
  const bool as = a.isString() || a.isNull() || a.type() == Value::Type::Object;
  const bool bs = b.isString() || b.isNull() || b.type() == Value::Type::Object;
  if (as && bs) return a.toString(fs).compare(b.toString(fs));
  if (!as && !bs) return cmp(*a.toNumber(fs), *b.toNumber(fs));
  // A text against a number or date: the text read as one; when it does not read,
  // both compare as texts (a filter on an empty field is then simply false).
  const Value& s = as ? a : b;
  const Value& o = as ? b : a;
  std::optional<double> sv = o.type() == Value::Type::DateTime ? s.toDateTime(fs) : s.toNumber(fs);
  // Null against a number or date counts as 0.
  if (s.isNull()) sv = 0.0;
  if (!sv) return a.toString(fs).compare(b.toString(fs));
  const int r = cmp(*sv, *o.toNumber(fs));
  // The sign is flipped when the text was on the right, so the result always describes a relative
  // to b.
  return as ? r : -r;
}

// Converts to a boolean, or throws a Type error.
bool truth(const Value& v, const FormatSettings& fs, int pos) {
  if (const std::optional<bool> b = v.toBool(fs)) return *b;
  fail(ExprErrorKind::Type, QStringLiteral("%1 is not a boolean").arg(describe(v, fs)), pos);
}

// Applies one operator to two already evaluated values; and, or and "in" with a set literal are
// handled by evaluate before this point.
Value binary(Op op, const Value& a, const Value& b, const FormatSettings& fs, int pos) {
  switch (op) {
    case Op::Add:
      // '+' joins texts when each side is text or null and not both are null, so 'a' + Null gives
      // 'a'. 'a' + 1 goes to arithmetic, which fails unless 'a' reads as a number or date.
      if ((a.isString() || a.isNull()) && (b.isString() || b.isNull()) && !(a.isNull() && b.isNull())) {
        chargeText(a.stringValue().size() + b.stringValue().size(), pos);
        return Value(a.stringValue() + b.stringValue());
      }
      if (a.isNull() && b.isNull()) return Value();
      return arith(op, a, b, fs, pos);
    case Op::Sub:
    case Op::Mul:
    case Op::Div:
      return arith(op, a, b, fs, pos);
    case Op::IntDiv:
    case Op::Mod: {
      const qint64 x = whole(numeric(a, fs, pos), fs, pos), y = whole(numeric(b, fs, pos), fs, pos);
      if (y == 0) fail(ExprErrorKind::DivisionByZero, QStringLiteral("division by zero"), pos);
      // Dividing the qint64 minimum by -1 overflows in C++, so div gives the minimum unchanged and
      // mod gives 0.
      if (x == std::numeric_limits<qint64>::min() && y == -1) return Value(op == Op::Mod ? qint64(0) : x);
      return Value(op == Op::IntDiv ? x / y : x % y);
    }
    case Op::And:
    case Op::Or:
    case Op::Xor:
      // Two Ints combine bitwise, so 6 and 3 = 2; anything else is read as booleans.
      if (a.type() == Value::Type::Int && b.type() == Value::Type::Int) {
        const qint64 x = a.intValue(), y = b.intValue();
        return Value(op == Op::And ? x & y : op == Op::Or ? x | y : x ^ y);
      } else {
        const bool x = truth(a, fs, pos), y = truth(b, fs, pos);
        return Value(op == Op::And ? x && y : op == Op::Or ? x || y : x != y);
      }
    case Op::Shl:
    case Op::Shr: {
      const qint64 x = whole(a, fs, pos), y = whole(b, fs, pos);
      // A shift count outside 0..63 gives 0. The shift is unsigned, so -1 shr 60 = 15 with no sign
      // extension.
      if (y < 0 || y > 63) return Value(qint64(0));
      return Value(op == Op::Shl ? qint64(quint64(x) << y) : qint64(quint64(x) >> y));
    }
    case Op::Eq:
      return Value(compare(a, b, fs, pos) == 0);
    case Op::Ne:
      return Value(compare(a, b, fs, pos) != 0);
    case Op::Lt:
      return Value(compare(a, b, fs, pos) < 0);
    case Op::Gt:
      return Value(compare(a, b, fs, pos) > 0);
    case Op::Le:
      return Value(compare(a, b, fs, pos) <= 0);
    case Op::Ge:
      return Value(compare(a, b, fs, pos) >= 0);
    // Without a set literal, the left side is a bit number and the right a mask. 1 in 6 is false
    // and 2 in 6 is true, which is how fsBold (bit 0) in a style set is tested.
    case Op::In: {
      const qint64 bit = whole(a, fs, pos), mask = whole(b, fs, pos);
      return Value(bit >= 0 && bit < 64 && ((quint64(mask) >> bit) & 1u) != 0);
    }
    default:
      break;
  }
  // Reached only for an operator that binary does not handle.
  fail(ExprErrorKind::Syntax, QStringLiteral("unknown operator"), pos);
}

// ---------------------------------------------------------------- evaluation

namespace {

// Changes only ASCII letters, unlike AnsiUpperCase and AnsiLowerCase, which use Qt's full case
// mapping.
QString asciiUpper(QString s, bool upper) {
  for (QChar& c : s) {
    const char16_t u = c.unicode();
    if (upper && u >= 'a' && u <= 'z') c = QChar(char16_t(u - 32));
    if (!upper && u >= 'A' && u <= 'Z') c = QChar(char16_t(u + 32));
  }
  return s;
}

// Accepts a trimmed decimal number, a '$' hex number or a '-$' negative hex number; " -$1F " gives
// -31. Anything else, such as "1.0" or "1,000", is nullopt.
std::optional<qint64> strictInt(const QString& text) {
  const QString t = text.trimmed();
  bool ok = false;
  qint64 v = 0;
  if (t.startsWith(QLatin1Char('$'))) v = t.mid(1).toLongLong(&ok, 16);
  else if (t.startsWith(QLatin1String("-$"))) v = -t.mid(2).toLongLong(&ok, 16);
  else v = t.toLongLong(&ok, 10);
  if (!ok) return std::nullopt;
  return v;
}

// Text containing a thousands separator that differs from the decimal separator is refused, so
// with ',' for thousands "1,234.5" is not valid; the rest goes to parseNumber.
std::optional<double> strictFloat(const QString& text, const FormatSettings& fs) {
  if (!fs.thousandSeparator.isNull() && text.contains(fs.thousandSeparator) && fs.thousandSeparator != fs.decimalSeparator)
    return std::nullopt;
  return parseNumber(text, fs);
}

double dateOf(const Value& v, const FormatSettings& fs, int pos) {
  if (const std::optional<double> d = v.toDateTime(fs)) return *d;
  fail(ExprErrorKind::Type, QStringLiteral("%1 is not a date").arg(describe(v, fs)), pos);
}

// A DateTime variable named Date or Time overrides the clock, which lets a fixed print date be
// set; any other type is ignored.
double clockValue(ExprContext& ctx, const char* name) {
  Value v;
  if (ctx.variable(QString::fromLatin1(name), v) && v.type() == Value::Type::DateTime) return v.dateValue();
  return ctx.clock();
}

// Iif and Format evaluate their arguments themselves; every other built-in first evaluates all
// arguments left to right.
Value callBuiltin(Fn fn, const Expression::Node& n, ExprContext& ctx, const std::vector<Aggregate>* aggs, int depth) {
  const FormatSettings& fs = ctx.settings();
  const int pos = n.pos;
  if (fn == Fn::Iif) {  // only the branch taken is evaluated
    const bool c = truth(evaluate(*n.kids[0], ctx, aggs, depth + 1), fs, pos);
    return evaluate(*n.kids[c ? 1 : 2], ctx, aggs, depth + 1);
  }
  if (fn == Fn::Format) {
    const QString f = evaluate(*n.kids[0], ctx, aggs, depth + 1).toString(fs);
    std::vector<Value> args;
    // A set literal passed to Format becomes an argument list, its elements taken as values rather
    // than as a bit mask; any other second argument is a single value.
    if (n.kids[1]->kind == Expression::Node::SetLit)
      for (const NodePtr& k : n.kids[1]->kids) args.push_back(evaluate(*k, ctx, aggs, depth + 1));
    else
      args.push_back(evaluate(*n.kids[1], ctx, aggs, depth + 1));
    try {
      return Value(format(f, args, fs));
    } catch (const FormatError& e) {
      fail(ExprErrorKind::Type, e.message, pos);
    }
  }
  std::vector<Value> a;
  a.reserve(n.kids.size());
  for (const NodePtr& k : n.kids) a.push_back(evaluate(*k, ctx, aggs, depth + 1));
  auto str = [&](size_t i) { return a[i].toString(fs); };
  auto num = [&](size_t i) { return number(numeric(a[i], fs, pos), fs, pos); };
  auto integer = [&](size_t i) { return whole(numeric(a[i], fs, pos), fs, pos); };
  switch (fn) {
    case Fn::FormatFloat:
      return Value(formatFloat(str(0), num(1), fs));
    case Fn::FormatDateTime:
      return Value(formatDateTime(str(0), dateOf(a[1], fs, pos), fs));
    case Fn::Copy: {
      const QString s = str(0);
      // Copy clamps from to at least 1 and count to at least 0. Copy('abcdef', 3, 2) gives 'cd',
      // Copy('abc', 0, 2) gives 'ab', and a start past the end gives ''.
      qint64 from = std::max<qint64>(integer(1), 1), count = std::max<qint64>(integer(2), 0);
      if (from > s.size()) return Value(QString());
      return Value(s.mid(qsizetype(from - 1), qsizetype(std::min<qint64>(count, s.size()))));
    }
    case Fn::Pos:
      // Positions are 1-based, and indexOf's -1 becomes 0 for "not found": Pos('c', 'abc') = 3.
      return Value(qint64(str(1).indexOf(str(0)) + 1));
    case Fn::Length:
      return Value(qint64(str(0).size()));
    case Fn::Trim:
      return Value(str(0).trimmed());
    case Fn::TrimLeft: {
      QString s = str(0);
      qsizetype i = 0;
      while (i < s.size() && s[i].unicode() <= 32) ++i;
      return Value(s.mid(i));
    }
    case Fn::TrimRight: {
      QString s = str(0);
      qsizetype i = s.size();
      while (i > 0 && s[i - 1].unicode() <= 32) --i;
      return Value(s.left(i));
    }
    case Fn::UpperCase:
      return Value(asciiUpper(str(0), true));
    case Fn::LowerCase:
      return Value(asciiUpper(str(0), false));
    case Fn::AnsiUpperCase:
      return Value(str(0).toUpper());
    case Fn::AnsiLowerCase:
      return Value(str(0).toLower());
    case Fn::IntToStr:
      return Value(QString::number(integer(0)));
    case Fn::FloatToStr:
      return Value(floatToStr(num(0), fs));
    case Fn::FloatToStrF: {
      const qint64 kind = integer(1);
      // Format kinds 0..4 map onto FloatFormat; the precision is clamped to 1..15 and the digits
      // to 0..18.
      if (kind < 0 || kind > 4) fail(ExprErrorKind::Type, QStringLiteral("FloatToStrF: unknown format %1").arg(kind), pos);
      return Value(floatToStrF(num(0), FloatFormat(kind), int(std::clamp<qint64>(integer(2), 1, 15)),
                               int(std::clamp<qint64>(integer(3), 0, 18)), fs));
    }
    case Fn::StrToFloat:
      // A number passes straight through; text must read strictly, as strictFloat allows.
      if (a[0].isNumber()) return Value(num(0));
      if (const std::optional<double> d = strictFloat(str(0), fs)) return Value(*d);
      fail(ExprErrorKind::Type, QStringLiteral("'%1' is not a valid floating point value").arg(str(0)), pos);
    case Fn::StrToInt:
      // An Int passes straight through; anything else goes by its text, so StrToInt(2.5) fails.
      if (a[0].type() == Value::Type::Int) return a[0];
      if (const std::optional<qint64> i = strictInt(str(0))) return Value(*i);
      fail(ExprErrorKind::Type, QStringLiteral("'%1' is not a valid integer value").arg(str(0)), pos);
    case Fn::StrToIntDef:
      if (const std::optional<qint64> i = strictInt(str(0))) return Value(*i);
      // The default is converted only when the text is not a valid integer, though it was already
      // evaluated with the other arguments.
      return Value(integer(1));
    case Fn::Round: {
      const double d = num(0);
      // The range check keeps the rounded result within qint64 before it is converted.
      if (!std::isfinite(d) || std::fabs(d) > 9.2e18) fail(ExprErrorKind::Type, QStringLiteral("Round: out of range"), pos);
      return Value(roundHalfEven(d));
    }
    case Fn::Trunc: {
      const double d = num(0);
      if (!std::isfinite(d) || std::fabs(d) > 9.2e18) fail(ExprErrorKind::Type, QStringLiteral("Trunc: out of range"), pos);
      return Value(qint64(std::trunc(d)));
    }
    case Fn::Int:
      // Int returns the truncated value as a double, whereas Trunc returns an integer.
      return Value(std::trunc(num(0)));
    case Fn::Frac: {
      const double d = num(0);
      return Value(d - std::trunc(d));
    }
    case Fn::Abs:
      if (a[0].type() == Value::Type::Int && a[0].intValue() != std::numeric_limits<qint64>::min())
        return Value(qint64(std::llabs(a[0].intValue())));
      return Value(std::fabs(num(0)));
    case Fn::Date:
      // Date is the whole part of the clock and Time its fractional part, taken as an absolute
      // value; Now reads the clock directly and ignores both variables.
      return Value::dateTime(std::trunc(clockValue(ctx, "Date")));
    case Fn::Time: {
      const double c = clockValue(ctx, "Time");
      return Value::dateTime(std::fabs(c - std::trunc(c)));
    }
    case Fn::Now:
      return Value::dateTime(ctx.clock());
    case Fn::DateToStr:
      return Value(formatDateTime(fs.shortDateFormat, dateOf(a[0], fs, pos), fs));
    case Fn::TimeToStr:
      return Value(formatDateTime(fs.longTimeFormat, dateOf(a[0], fs, pos), fs));
    case Fn::DateTimeToStr:
      return Value(formatDateTime(QStringLiteral("c"), dateOf(a[0], fs, pos), fs));
    case Fn::StrToDate:
    case Fn::StrToDateTime:
      if (const std::optional<double> d = parseDateTime(str(0), fs)) return Value::dateTime(*d);
      fail(ExprErrorKind::Type, QStringLiteral("'%1' is not a valid date").arg(str(0)), pos);
    case Fn::Chr: {
      const qint64 c = integer(0);
      // Produces one UTF-16 code unit, so codes outside 0..0xFFFF fail.
      if (c < 0 || c > 0xFFFF) fail(ExprErrorKind::Type, QStringLiteral("Chr: %1 is out of range").arg(c), pos);
      return Value(QString(QChar(char16_t(c))));
    }
    case Fn::Ord:
      // Ord gives 0 or 1 for a boolean, the first code unit of a text (failing on empty text), and
      // otherwise the integer value.
      if (a[0].type() == Value::Type::Bool) return Value(qint64(a[0].boolValue() ? 1 : 0));
      if (a[0].isString()) {
        if (a[0].stringValue().isEmpty()) fail(ExprErrorKind::Type, QStringLiteral("Ord of an empty text"), pos);
        return Value(qint64(a[0].stringValue()[0].unicode()));
      }
      return Value(integer(0));
    case Fn::Sqrt: {
      const double d = num(0);
      if (d < 0) fail(ExprErrorKind::Type, QStringLiteral("Sqrt of a negative number"), pos);
      return Value(std::sqrt(d));
    }
    case Fn::Power:
      return Value(std::pow(num(0), num(1)));
    case Fn::Pi:
      return Value(std::numbers::pi);
    case Fn::Min:
    case Fn::Max: {
      const int c = compare(a[0], a[1], fs, pos);
      // Compares the way "=" does. On a tie, Min returns its first argument and Max its second.
      return (fn == Fn::Min) == (c <= 0) ? a[0] : a[1];
    }
    case Fn::VarToStr:
      return Value(str(0));
    case Fn::IntToHex: {
      const qint64 digits = std::clamp<qint64>(integer(1), 0, 16);
      // Negative values print as 64-bit two's complement, and padding never truncates:
      // IntToHex(255, 4) = '00FF', while IntToHex(-1, 4) gives 16 F digits.
      return Value(QString::number(quint64(integer(0)), 16).toUpper().rightJustified(int(digits), QLatin1Char('0')));
    }
    case Fn::ValidInt:
      return Value(strictInt(str(0)).has_value());
    case Fn::ValidFloat:
      return Value(strictFloat(str(0), fs).has_value());
    case Fn::ValidDate:
      return Value(parseDateTime(str(0), fs).has_value());
    case Fn::CompareText: {
      // Compares ASCII-case-insensitively and folds the result to -1, 0 or 1.
      const int c = asciiUpper(str(0), true).compare(asciiUpper(str(1), true));
      return Value(qint64(c < 0 ? -1 : c > 0 ? 1 : 0));
    }
    case Fn::StringReplace: {
      const qint64 flags = integer(3);
      // Flag bit 0 replaces every match and bit 1 ignores case, matching the set [rfReplaceAll,
      // rfIgnoreCase] = 3, since those constants are bit numbers 0 and 1.
      const Qt::CaseSensitivity cs = (flags & 2) ? Qt::CaseInsensitive : Qt::CaseSensitive;
      const QString s = str(0), from = str(1), to = str(2);
      // An empty search text returns the input unchanged, since it would otherwise match at every
      // position.
      if (from.isEmpty()) return Value(s);
      // Built in one pass: the length is checked as it grows, and many matches stay linear.
      QString out;
      qsizetype done = 0;
      // Without the replace-all bit, the loop stops after the first match.
      for (qsizetype at = s.indexOf(from, 0, cs); at >= 0; at = (flags & 1) ? s.indexOf(from, done, cs) : -1) {
        out += QStringView(s).mid(done, at - done);
        out += to;
        done = at + from.size();
        // chargeText is reached only once the output passes kMaxTextLength, and it then fails with
        // a Limit error.
        if (out.size() > kMaxTextLength) chargeText(out.size(), pos);
      }
      out += QStringView(s).mid(done);
      return Value(out);
    }
    case Fn::YearOf:
    case Fn::MonthOf:
    case Fn::DayOf:
    case Fn::DayOfWeek: {
      const QDateTime dt = fromDesignerDate(dateOf(a[0], fs, pos));
      if (!dt.isValid()) fail(ExprErrorKind::Type, QStringLiteral("the date is out of range"), pos);
      const QDate d = dt.date();
      // QDate numbers Monday 1 through Sunday 7; % 7 + 1 turns that into Sunday 1, Monday 2, up to
      // Saturday 7.
      const int r = fn == Fn::YearOf ? d.year() : fn == Fn::MonthOf ? d.month() : fn == Fn::DayOf ? d.day() : d.dayOfWeek() % 7 + 1;
      return Value(qint64(r));
    }
    case Fn::IncMonth: {
      const double dd = dateOf(a[0], fs, pos);
      const QDateTime dt = fromDesignerDate(dd);
      const qint64 months = integer(1);
      // Invalid dates and month counts beyond 120000 in either direction are refused before
      // addMonths.
      if (!dt.isValid() || std::llabs(months) > 120000) fail(ExprErrorKind::Type, QStringLiteral("IncMonth out of range"), pos);
      return Value::dateTime(toDesignerDate(QDateTime(dt.date().addMonths(int(months)), dt.time())));
    }
    case Fn::Get: {
      Value v;
      // Get looks a variable up by a name computed at run time.
      if (ctx.variable(str(0), v)) return v;
      fail(ExprErrorKind::UnknownName, QStringLiteral("unknown variable '%1'").arg(str(0)), pos);
    }
    default:
      break;
  }
  // Reached only for a built-in id that none of the cases above handles.
  fail(ExprErrorKind::UnknownFunction, QStringLiteral("unknown function '%1'").arg(n.name), pos);
}

// A text a built-in made counts by its length, as a joined one does.
Value charged(Value v, int pos) {
  if (v.isString()) chargeText(v.stringValue().size(), pos);
  return v;
}

}  // namespace

// Recursion is limited to twice the parser's depth, as a guard for trees that did not come from
// this parser's limits.
Value evaluate(const Expression::Node& n, ExprContext& ctx, const std::vector<Aggregate>* aggs, int depth) {
  if (depth > kMaxDepth * 2) fail(ExprErrorKind::TooDeep, QStringLiteral("the expression nests too deeply"), n.pos);
  using K = Expression::Node;
  switch (n.kind) {
    case K::Literal:
      return n.value;
    case K::Field: {
      Value v;
      // A field reference is tried first as a dataset field, then as a one-step property of the
      // object with that name.
      if (ctx.field(n.name, n.name2, v)) return v;
      if (ctx.property(n.name, QStringList{n.name2}, v)) return v;
      fail(ExprErrorKind::UnknownName, QStringLiteral("unknown field %1.\"%2\"").arg(n.name, n.name2), n.pos);
    }
    case K::Name: {
      Value v;
      // Names resolve in this order: variable, then (unless written in angle brackets) a
      // zero-argument built-in, then a context call with no arguments. An error reported by the
      // context is rethrown at this node's position.
      if (ctx.variable(n.name, v)) return v;
      if (!n.angle) {
        if (n.builtin >= 0) return charged(callBuiltin(Fn(n.builtin), n, ctx, aggs, depth), n.pos);
        ExprError err;
        if (ctx.call(n.name, {}, v, err)) return v;
        if (err) throw Fail{err.kind, err.message, n.pos};
      }
      fail(ExprErrorKind::UnknownName, QStringLiteral("unknown variable '%1'").arg(n.name), n.pos);
    }
    case K::Path: {
      Value v;
      // A two-part path is tried first as DS.F, then as a property chain on the first name.
      if (n.path.size() == 2 && ctx.field(n.path[0], n.path[1], v)) return v;
      if (ctx.property(n.path[0], n.path.mid(1), v)) return v;
      fail(ExprErrorKind::UnknownName, QStringLiteral("unknown name '%1'").arg(n.path.join(QLatin1Char('.'))), n.pos);
    }
    case K::Index: {
      const K& base = *n.kids[0];
      const Value index = evaluate(*n.kids[1], ctx, aggs, depth + 1);
      // Obj.Variables['name'] looks up a variable by a computed name, whatever the first part of
      // the path is.
      if (base.kind == K::Path && base.path.size() == 2 &&
          base.path[1].compare(QLatin1String("Variables"), Qt::CaseInsensitive) == 0) {
        Value v;
        const QString name = index.toString(ctx.settings());
        if (ctx.variable(name, v)) return v;
        fail(ExprErrorKind::UnknownName, QStringLiteral("unknown variable '%1'").arg(name), n.pos);
      }
      const Value b = evaluate(base, ctx, aggs, depth + 1);
      const QString s = b.toString(ctx.settings());
      const qint64 i = whole(index, ctx.settings(), n.pos);
      // Only text can be indexed, 1-based: with s = 'abc', s[2] gives 'b'; anything out of range
      // is a Type error.
      if (!b.isString() || i < 1 || i > s.size())
        fail(ExprErrorKind::Type, QStringLiteral("index %1 out of range").arg(i), n.pos);
      return Value(QString(s[qsizetype(i - 1)]));
    }
    case K::Call: {
      // A call without a built-in evaluates all its arguments and hands them to the context;
      // without a result or an error from the context, the function is unknown.
      if (n.builtin >= 0) return charged(callBuiltin(Fn(n.builtin), n, ctx, aggs, depth), n.pos);
      std::vector<Value> args;
      args.reserve(n.kids.size());
      for (const NodePtr& k : n.kids) args.push_back(evaluate(*k, ctx, aggs, depth + 1));
      Value v;
      ExprError err;
      if (ctx.call(n.name, args, v, err)) return v;
      if (err) throw Fail{err.kind, err.message, n.pos};
      fail(ExprErrorKind::UnknownFunction, QStringLiteral("unknown function '%1'").arg(n.name), n.pos);
    }
    case K::Unary: {
      const Value v = evaluate(*n.kids[0], ctx, aggs, depth + 1);
      const FormatSettings& fs = ctx.settings();
      if (n.op == Op::Not) {
        // "not" on an Int is the bitwise complement, so not 0 = -1.
        if (v.type() == Value::Type::Int) return Value(~v.intValue());
        return Value(!truth(v, fs, n.pos));
      }
      const Value x = numeric(v, fs, n.pos);
      if (n.op == Op::Plus) return x;
      // Negating the qint64 minimum would overflow, so it falls through to the double path; a
      // negated date stays a date.
      if (x.type() == Value::Type::Int && x.intValue() != std::numeric_limits<qint64>::min()) return Value(-x.intValue());
      if (x.type() == Value::Type::DateTime) return Value::dateTime(-x.dateValue());
      return Value(-number(x, fs, n.pos));
    }
    case K::Binary: {
      const FormatSettings& fs = ctx.settings();
      const Value a = evaluate(*n.kids[0], ctx, aggs, depth + 1);
      // and/or on booleans stop early, as the designer's do.
      if ((n.op == Op::And || n.op == Op::Or) && a.type() == Value::Type::Bool) {
        if (n.op == Op::And && !a.boolValue()) return Value(false);
        if (n.op == Op::Or && a.boolValue()) return Value(true);
      }
      // Against a set literal, "in" compares values, so 'b' in ['a', 'b'] is true and text
      // elements are allowed; other right-hand sides use the bit test in binary.
      if (n.op == Op::In && n.kids[1]->kind == K::SetLit) {
        for (const NodePtr& k : n.kids[1]->kids)
          if (compare(a, evaluate(*k, ctx, aggs, depth + 1), fs, n.pos) == 0) return Value(true);
        return Value(false);
      }
      return binary(n.op, a, evaluate(*n.kids[1], ctx, aggs, depth + 1), fs, n.pos);
    }
    case K::Aggregate:
      // The node's index selects the Aggregate record, and the context supplies its value; with no
      // list, or an index outside it, the aggregate is refused.
      if (aggs && n.aggregate >= 0 && size_t(n.aggregate) < aggs->size()) return ctx.aggregate((*aggs)[size_t(n.aggregate)]);
      fail(ExprErrorKind::Syntax, QStringLiteral("an aggregate is not allowed here"), n.pos);
    case K::SetLit: {
      // A set used as a value becomes a bit mask of elements 0..63, so [0, 2] gives 5.
      quint64 mask = 0;
      for (const NodePtr& k : n.kids) {
        const qint64 bit = whole(evaluate(*k, ctx, aggs, depth + 1), ctx.settings(), n.pos);
        if (bit < 0 || bit > 63) fail(ExprErrorKind::Type, QStringLiteral("a set element out of range"), n.pos);
        mask |= quint64(1) << bit;
      }
      return Value(qint64(mask));
    }
  }
  // Reached only by a node kind that the switch does not list.
  return Value();
}

}  // namespace lang

// ---------------------------------------------------------------- Expression

Expression::Expression(QString text, std::shared_ptr<const Node> root, std::vector<Aggregate> aggregates)
    : text_(std::move(text)), root_(std::move(root)), aggregates_(std::move(aggregates)) {}

// The whole text must be consumed, so "1 2" fails at the 2. Every error message ends with the
// source text, as in "message in [text]".
std::shared_ptr<const Expression> Expression::parse(const QString& text, ExprError* error) {
  try {
    lang::Lexer lx(text);
    std::vector<Aggregate> aggs;
    lang::Parser p(lx, &aggs);
    NodePtr root = p.expression();
    const lang::Token rest = lx.next();
    if (rest.kind != lang::Tok::End)
      lang::fail(ExprErrorKind::Syntax, QStringLiteral("'%1' is not expected here").arg(rest.text), rest.pos);
    if (error) *error = ExprError();
    return std::make_shared<const Expression>(text, std::move(root), std::move(aggs));
  } catch (const lang::Fail& f) {
    if (error) *error = ExprError{f.kind, QStringLiteral("%1 in [%2]").arg(f.message, text), f.pos};
    return nullptr;
  }
}

namespace {

// Parsed texts by text: templates repeat the same few hundred; a text made at run
// time (a script's caption) would make it grow, so it starts over past a bound.
constexpr int kCacheBound = 8192;

// Failures are stored too, so a text that does not parse is never parsed again while it stays
// cached.
struct ExprCacheEntry {
  std::shared_ptr<const Expression> expr;
  ExprError error;
};

}  // namespace

// The lock is released while parsing, so two threads may parse the same text at once; the later
// insert replaces the earlier one.
std::shared_ptr<const Expression> Expression::cached(const QString& text, ExprError* error) {
  static QMutex mutex;
  static QHash<QString, ExprCacheEntry> cache;
  {
    QMutexLocker lock(&mutex);
    const auto it = cache.constFind(text);
    if (it != cache.constEnd()) {
      if (error) *error = it->error;
      return it->expr;
    }
  }
  ExprCacheEntry e;
  e.expr = parse(text, &e.error);
  if (error) *error = e.error;
  QMutexLocker lock(&mutex);
  // The whole cache is dropped at the bound; expressions already handed out live on through their
  // shared pointers.
  if (cache.size() >= kCacheBound) cache.clear();
  cache.insert(text, e);
  return e.expr;
}

// Returns a null Value with the error set when evaluation throws; a successful call clears the
// error.
Value Expression::evaluate(ExprContext& ctx, ExprError* error) const {
  try {
    Value v = lang::evaluate(*root_, ctx, &aggregates_);
    if (error) *error = ExprError();
    return v;
  } catch (const lang::Fail& f) {
    if (error) *error = ExprError{f.kind, QStringLiteral("%1 in [%2]").arg(f.message, text_), f.pos};
    return Value();
  }
}

// ---------------------------------------------------------------- aggregates

void AggregateState::add(const Value& v, const FormatSettings& fs) {
  // count_ counts every value, nulls included. Min and Max skip nulls and blank texts, read
  // numeric texts as numbers, and ignore pairs that cannot be compared. Sum and Avg take only
  // values that convert to numbers: adding 2, '3' and 4.5 gives a sum of 9.5 from three values.
  ++count_;
  if (v.isNull()) return;
  if (f_ == AggregateFunction::Min || f_ == AggregateFunction::Max) {
    if (v.isString() && v.stringValue().trimmed().isEmpty()) return;
    Value x = v;
    if (v.isString())
      if (const std::optional<double> d = parseNumber(v.stringValue(), fs)) x = Value(*d);
    if (best_.isNull()) {
      best_ = x;
    } else {
      try {
        const int c = lang::compare(x, best_, fs, -1);
        if ((f_ == AggregateFunction::Min && c < 0) || (f_ == AggregateFunction::Max && c > 0)) best_ = x;
      } catch (const lang::Fail&) {
      }
    }
    return;
  }
  std::optional<double> d = v.toNumber(fs);
  if (!d) return;
  // A Double value clears allInt_ even when it is whole, so adding 2.0 makes Sum return a double.
  const bool whole = v.type() == Value::Type::Int || v.type() == Value::Type::Bool ||
                     (v.isString() && *d == std::trunc(*d));
  if (!whole) allInt_ = false;
  sum_ += *d;
  ++valueCount_;
}

// Puts every counter back to its starting value, ready to accumulate a new group.
void AggregateState::reset() {
  count_ = 0;
  valueCount_ = 0;
  sum_ = 0.0;
  allInt_ = true;
  best_ = Value();
}

Value AggregateState::result() const {
  switch (f_) {
    case AggregateFunction::Count:
      return Value(count_);
    case AggregateFunction::Sum:
      // The sum is returned as an Int only when every value was whole and its magnitude stays
      // below 9e15.
      if (allInt_ && std::fabs(sum_) < 9e15) return Value(qint64(sum_));
      return Value(sum_);
    case AggregateFunction::Avg:
      // Avg divides by the number of values that converted, not by count_, and gives 0 when there
      // were none.
      return valueCount_ == 0 ? Value(qint64(0)) : Value(sum_ / double(valueCount_));
    case AggregateFunction::Min:
    case AggregateFunction::Max:
      // Min and Max are null when nothing usable was added.
      return best_;
  }
  return Value();
}

// ---------------------------------------------------------------- memo text

namespace {

// The end of a "[...]" body starting after `open` at from: the index of the closing
// delimiter, skipping nested pairs and quoted text; -1 when never closed.
qsizetype closingDelimiter(const QString& t, qsizetype from, const QString& open, const QString& close) {
  // Quoted text is skipped whole, and an unclosed quote returns -1. Each nested open raises the
  // level, so in "[IIF(a, '[x]', b)]" the quoted brackets are ignored. When open equals close,
  // nesting is not tracked.
  int nest = 0;
  for (qsizetype i = from; i < t.size(); ++i) {
    const QChar c = t[i];
    if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
      const qsizetype end = t.indexOf(c, i + 1);
      if (end < 0) return -1;
      i = end;
    } else if (t.mid(i, close.size()) == close && nest == 0) {
      return i;
    } else if (t.mid(i, open.size()) == open && open != close) {
      ++nest;
      i += open.size() - 1;
    } else if (t.mid(i, close.size()) == close) {
      --nest;
      i += close.size() - 1;
    }
  }
  return -1;
}

}  // namespace

// Finds the first '#' outside quotes that is followed by n, d or b (in any case) and preceded by a
// blank or a closing token. For "<Sum> #n%2,2f" this gives the expression "<Sum>", a Numeric kind,
// formatStr "%2.2f" and the decimal separator ','. A '#' in the last position is never read as a
// format.
bool splitInlineFormat(const QString& body, QString& expression, DisplayFormat& format) {
  QChar quote;
  for (qsizetype i = 0; i + 1 < body.size(); ++i) {
    const QChar c = body[i];
    if (!quote.isNull()) {
      if (c == quote) quote = QChar();
      continue;
    }
    if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
      quote = c;
    } else if (c == QLatin1Char('#') && i > 0) {
      const QChar k = body[i + 1].toLower();
      if (k != QLatin1Char('n') && k != QLatin1Char('d') && k != QLatin1Char('b')) continue;
      // A name may end in '#' (Page#): a format starts after a blank or a closing token.
      const QChar before = body[i - 1];
      if (!(before.isSpace() || before == QLatin1Char('>') || before == QLatin1Char(')') || before == QLatin1Char('\'') ||
            before == QLatin1Char('"') || before == QLatin1Char(']')))
        continue;
      expression = body.left(i).trimmed();
      QString f = body.mid(i + 2);
      // Date and boolean formats are trimmed, while numeric formats keep any blanks they contain.
      if (k == QLatin1Char('d') || k == QLatin1Char('b')) f = f.trimmed();
      format = DisplayFormat();
      format.kind = k == QLatin1Char('n') ? FormatKind::Numeric : k == QLatin1Char('d') ? FormatKind::DateTime : FormatKind::Boolean;
      // "%2,2f": the comma stands for the point and is the decimal separator printed.
      if (k == QLatin1Char('n') && f.startsWith(QLatin1Char('%'))) {
        qsizetype j = 1;
        while (j < f.size() && f[j].isDigit()) ++j;
        if (j < f.size() && f[j] == QLatin1Char(',')) {
          f[j] = QLatin1Char('.');
          format.decimalSeparator = QLatin1Char(',');
        }
      }
      format.formatStr = f;
      return true;
    }
  }
  return false;
}

// Delimiters are "open,close" with the comma after at least one character and something after it;
// otherwise "[" and "]" are used. An opening delimiter that is never closed stays literal text.
// Each expression goes through the expression cache, and a parse error is kept on its piece.
MemoText MemoText::parse(const QString& text, const QString& delimiters) {
  MemoText m;
  QString open = QStringLiteral("["), close = QStringLiteral("]");
  const qsizetype comma = delimiters.indexOf(QLatin1Char(','));
  if (comma > 0 && comma + 1 < delimiters.size()) {
    open = delimiters.left(comma);
    close = delimiters.mid(comma + 1);
  }
  QString literal;
  auto flush = [&]() {
    if (literal.isEmpty()) return;
    MemoPiece p;
    p.text = literal;
    m.pieces_.push_back(std::move(p));
    literal.clear();
  };
  qsizetype i = 0;
  while (i < text.size()) {
    if (text.mid(i, open.size()) == open) {
      const qsizetype end = closingDelimiter(text, i + open.size(), open, close);
      if (end >= 0) {
        flush();
        const QString body = text.mid(i + open.size(), end - i - open.size());
        MemoPiece p;
        p.isExpression = true;
        QString expr;
        DisplayFormat f;
        if (splitInlineFormat(body, expr, f)) {
          p.text = expr;
          p.inlineFormat = f;
        } else {
          p.text = body.trimmed();
        }
        p.expression = Expression::cached(p.text, &p.parseError);
        m.pieces_.push_back(std::move(p));
        i = end + close.size();
        continue;
      }
    }
    literal += text[i];
    ++i;
  }
  flush();
  return m;
}

// Returns a reference into the cache; on overflow the full map moves into previous*, so references
// handed out before survive one more round. handedOut keeps the newest text alive. The NUL in the
// key keeps the delimiters and the text apart.
const MemoText& MemoText::cached(const QString& text, const QString& delimiters) {
  // One cache per thread: the engine renders on one thread, and a page asks for
  // about a hundred texts, so no lock or shared count on this path.
  thread_local QHash<QString, std::shared_ptr<const MemoText>> byText;       // default delimiters
  thread_local QHash<QString, std::shared_ptr<const MemoText>> byDelimited;  // others: delimiters + NUL + text
  thread_local QHash<QString, std::shared_ptr<const MemoText>> previousByText, previousByDelimited;
  thread_local std::shared_ptr<const MemoText> handedOut;
  const bool plain = delimiters == QLatin1String("[,]");
  QHash<QString, std::shared_ptr<const MemoText>>& cache = plain ? byText : byDelimited;
  const QString key = plain ? text : delimiters + QChar(0) + text;
  const auto it = cache.constFind(key);
  if (it != cache.constEnd()) return *it.value();
  if (cache.size() >= kCacheBound) {
    // The texts handed out before stay alive one more round.
    (plain ? previousByText : previousByDelimited) = std::move(cache);
    cache.clear();
  }
  handedOut = std::make_shared<const MemoText>(parse(text, delimiters));
  cache.insert(key, handedOut);
  return *handedOut;
}

// Literal pieces are copied as they are. A piece that failed to parse or evaluate adds its message
// to warnings, when they are given, and contributes no text. Values are formatted with the piece's
// inline format when it has one, otherwise with the memo's format.
QString MemoText::render(ExprContext& ctx, const DisplayFormat& memoFormat, QStringList* warnings) const {
  QString out;
  for (const MemoPiece& p : pieces_) {
    if (!p.isExpression) {
      out += p.text;
      continue;
    }
    if (!p.expression) {
      if (warnings) warnings->append(p.parseError.message);
      continue;
    }
    ExprError err;
    const Value v = p.expression->evaluate(ctx, &err);
    if (err) {
      if (warnings) warnings->append(err.message);
      continue;
    }
    out += formatValue(v, p.inlineFormat ? *p.inlineFormat : memoFormat, ctx.settings());
  }
  return out;
}

// True when at least one piece came from a delimited expression, even one that failed to parse.
bool MemoText::hasExpressions() const {
  for (const MemoPiece& p : pieces_)
    if (p.isExpression) return true;
  return false;
}

// Pairs each aggregate with the index of its piece; the pointers refer into the pieces'
// expressions and stay valid while this MemoText lives.
std::vector<std::pair<int, const Aggregate*>> MemoText::aggregates() const {
  std::vector<std::pair<int, const Aggregate*>> out;
  for (size_t i = 0; i < pieces_.size(); ++i)
    if (pieces_[i].expression)
      for (const Aggregate& a : pieces_[i].expression->aggregates()) out.emplace_back(int(i), &a);
  return out;
}

}  // namespace fr
