/*
 * Typed readings of the QVariant a field holds (text, 64- and 32-bit integers, doubles, booleans,
 * dates), with a number column's textual value read as an exact decimal rather than through a
 * double, and an in-memory table of field definitions and rows. TMemTable keeps a cursor (pos_ and
 * eof_) over rows_; Fields and FieldByName wrap the current row's value with its definition in a
 * TField, whose As* methods do the conversions. A value that cannot be converted throws
 * EConvertError, and an unknown field throws EFieldNotFound. Changing the definitions empties the
 * rows, so definitions come first and rows after.
 */
#include "common/MemTable.h"

#include <QLocale>
#include <cmath>
#include <limits>
#include <optional>

namespace {

// Values of these types are parsed as text rather than converted by QVariant.
bool isTextual(const QVariant& v) {
  const int id = v.metaType().id();
  return id == QMetaType::QString || id == QMetaType::QByteArray || id == QMetaType::QChar;
}

// Bytes are read as UTF-8; every other type goes through QVariant's own toString.
QString textOf(const QVariant& v) {
  if (v.metaType().id() == QMetaType::QByteArray) return QString::fromUtf8(v.toByteArray());
  return v.toString();
}

// Never returns: the message quotes the offending text and the kind of value that was expected.
[[noreturn]] void notConvertible(const QString& text, const char* what) {
  throw EConvertError(QStringLiteral("'%1' no es un valor %2 válido").arg(text, QLatin1String(what)));
}

// A number column whose value came as text holds an exact decimal (a
// server's NUMERIC, read without passing through a double).
bool isNumberColumn(TFieldType type) {
  return type == ftFloat || type == ftCurrency || type == ftBCD || type == ftSingle;
}

// A decimal as the server writes it: an optional "-", digits, and an
// optional "." with more digits. Leading zeros of the whole part and
// trailing zeros of the fraction are left out; nullopt for anything else.
struct Decimal {
  bool negative = false;
  QString whole;     // no leading zeros; empty for 0
  QString fraction;  // no trailing zeros
  bool isZero() const { return whole.isEmpty() && fraction.isEmpty(); }
};

// Trace: "-007.50" gives negative, whole "7" and fraction "5". A leading "+" is accepted, while
// exponents, spaces or commas give nullopt.
std::optional<Decimal> readDecimal(const QString& text) {
  QStringView s(text);
  Decimal d;
  if (s.startsWith(u'-') || s.startsWith(u'+')) {
    d.negative = s.front() == u'-';
    s = s.mid(1);
  }
  const qsizetype point = s.indexOf(u'.');
  const QStringView whole = point < 0 ? s : s.left(point);
  const QStringView fraction = point < 0 ? QStringView() : s.mid(point + 1);
  // "", "-" and "." have no digits at all and are refused.
  if (whole.isEmpty() && fraction.isEmpty()) return std::nullopt;
  for (const QStringView part : {whole, fraction})
    for (const QChar c : part)
      if (c < u'0' || c > u'9') return std::nullopt;
  qsizetype first = 0;
  while (first < whole.size() && whole[first] == u'0') ++first;
  d.whole = whole.mid(first).toString();
  qsizetype end = fraction.size();
  while (end > 0 && fraction[end - 1] == u'0') --end;
  d.fraction = fraction.left(end).toString();
  // So "-0.00" reads as plain zero and is never printed as "-0".
  if (d.isZero()) d.negative = false;
  return d;
}

// Normal form: whole "7" and fraction "5" give "7.5"; an empty whole part prints as "0", so ".25"
// gives "0.25".
QString decimalText(const Decimal& d) {
  QString s = d.negative ? QStringLiteral("-") : QString();
  s += d.whole.isEmpty() ? QStringLiteral("0") : d.whole;
  if (!d.fraction.isEmpty()) s += u'.' + d.fraction;
  return s;
}

// The decimal rounded to a whole number, halves to even, as a float would
// be; raises when no 64-bit integer holds it.
qint64 decimalToInteger(const Decimal& d, const QString& text) {
  // 19 digits hold every magnitude up to 2^63 and a little more; 20 do not fit.
  if (d.whole.size() > 19) notConvertible(text, "entero");
  // At most 19 digits stay below 2^64, so this cannot wrap; the range check comes after rounding.
  quint64 magnitude = 0;
  for (const QChar c : d.whole) magnitude = magnitude * 10 + quint64(c.unicode() - u'0');
  if (!d.fraction.isEmpty()) {
    const QChar first = d.fraction.front();
    // Only a fraction of exactly "5" is a tie: 2.5 gives 2, 3.5 gives 4, and 2.51 gives 3 because
    // any further digit makes it more than half.
    const bool half = first == u'5' && d.fraction.size() == 1;  // trailing zeros are gone
    if (first > u'5' || (first == u'5' && !half) || (half && magnitude % 2 == 1)) ++magnitude;
  }
  constexpr quint64 kMaximo = quint64(std::numeric_limits<qint64>::max());
  if (d.negative) {
    // A negative magnitude may reach 2^63, which only qint64's minimum holds.
    if (magnitude > kMaximo + 1) notConvertible(text, "entero");
    return magnitude == kMaximo + 1 ? std::numeric_limits<qint64>::min() : -qint64(magnitude);
  }
  if (magnitude > kMaximo) notConvertible(text, "entero");
  return qint64(magnitude);
}

// Rounds halves to even, as the original's number-to-integer conversion
// does; a value no 64-bit integer holds (or no number at all) raises.
qint64 roundToInteger(double d) {
  // Under the default rounding mode, nearbyint sends ties to even; a NaN fails both comparisons
  // below and raises.
  const double r = std::nearbyint(d);
  // 2^63 is the first double past the range; -2^63 is in it.
  if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0))
    notConvertible(QString::number(d, 'g', 17), "entero");
  return qint64(r);
}

// The exact decimal a field holds, when it is one (a NaN or an infinity
// of the server is read as any other text).
std::optional<Decimal> decimalOf(const TField& f) {
  // Only a number column whose value came as text takes the exact path; a double held as a double
  // does not.
  if (!isNumberColumn(f.DataType()) || !isTextual(f.Value())) return std::nullopt;
  return readDecimal(textOf(f.Value()).trimmed());
}

}  // namespace

// ---- TField ----

QString TField::AsString() const {
  if (value_.isNull()) return {};
  // A decimal prints in normal form, so "007.50" reads back as "7.5".
  if (const auto d = decimalOf(*this)) return decimalText(*d);
  switch (value_.metaType().id()) {
    case QMetaType::Double:
    case QMetaType::Float:
      return QString::number(value_.toDouble(), 'g', 15);
    case QMetaType::Bool:
      return value_.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::QDate:
      return value_.toDate().toString(QStringLiteral("dd/MM/yyyy"));
    case QMetaType::QTime:
      return value_.toTime().toString(QStringLiteral("HH:mm:ss"));
    case QMetaType::QDateTime: {
      const QDateTime dt = value_.toDateTime();
      // A date-time at exactly midnight prints as the date alone.
      if (dt.time() == QTime(0, 0)) return dt.date().toString(QStringLiteral("dd/MM/yyyy"));
      return dt.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
    }
    default:
      return textOf(value_);
  }
}

qint64 TField::AsLargeInt() const {
  if (value_.isNull()) return 0;
  // Text such as "2.5" in a number column rounds to 2 here, where toLongLong would refuse it.
  if (const auto d = decimalOf(*this)) return decimalToInteger(*d, textOf(value_).trimmed());
  if (isTextual(value_)) {
    const QString text = textOf(value_).trimmed();
    // Blank text reads as 0 rather than raising.
    if (text.isEmpty()) return 0;
    bool ok = false;
    const qint64 n = text.toLongLong(&ok);
    if (!ok) notConvertible(text, "entero");
    return n;
  }
  switch (value_.metaType().id()) {
    case QMetaType::Double:
    case QMetaType::Float:
      return roundToInteger(value_.toDouble());
    case QMetaType::Bool:
      return value_.toBool() ? 1 : 0;
    case QMetaType::ULongLong:
      // An unsigned value above qint64's maximum would otherwise turn negative.
      if (value_.toULongLong() > qulonglong(std::numeric_limits<qint64>::max())) notConvertible(AsString(), "entero");
      return qint64(value_.toULongLong());
    default: {
      bool ok = false;
      const qint64 n = value_.toLongLong(&ok);
      if (!ok) notConvertible(AsString(), "entero");
      return n;
    }
  }
}

int TField::AsInteger() const {
  const qint64 n = AsLargeInt();
  // Cut to 32 bits it would be another number (4294967301 would read as 5).
  if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
    notConvertible(QString::number(n), "entero");
  return int(n);
}

double TField::AsFloat() const {
  if (value_.isNull()) return 0;
  if (isTextual(value_)) {
    const QString text = textOf(value_).trimmed();
    if (text.isEmpty()) return 0;
    bool ok = false;
    // The C locale always takes "." as the decimal point, whatever the system locale.
    const double d = QLocale::c().toDouble(text, &ok);
    if (!ok) notConvertible(text, "numérico");
    return d;
  }
  bool ok = false;
  const double d = value_.toDouble(&ok);
  if (!ok) notConvertible(AsString(), "numérico");
  return d;
}

bool TField::AsBoolean() const {
  if (value_.isNull()) return false;
  // "0.000" in a number column is false, and any nonzero decimal is true.
  if (const auto d = decimalOf(*this)) return !d->isZero();
  if (isTextual(value_)) {
    const QString text = textOf(value_).trimmed();
    if (text.isEmpty()) return false;
    // Only the first letter decides: "Si", "Yes" and "True" are true, "No" and "False" are false,
    // and any other text must read as an integer.
    const QChar c = text.at(0).toUpper();
    if (c == QLatin1Char('T') || c == QLatin1Char('Y') || c == QLatin1Char('S')) return true;
    if (c == QLatin1Char('F') || c == QLatin1Char('N')) return false;
    bool ok = false;
    const qint64 n = text.toLongLong(&ok);
    if (!ok) notConvertible(text, "lógico");
    return n != 0;
  }
  if (value_.metaType().id() == QMetaType::Double) return value_.toDouble() != 0;
  return value_.toLongLong() != 0;
}

QDateTime TField::AsDateTime() const {
  if (value_.isNull()) return {};
  switch (value_.metaType().id()) {
    case QMetaType::QDateTime:
      return value_.toDateTime();
    case QMetaType::QDate:
      return QDateTime(value_.toDate(), QTime(0, 0));
    default:
      break;
  }
  if (!isTextual(value_)) notConvertible(AsString(), "de fecha");
  const QString text = textOf(value_).trimmed();
  if (text.isEmpty()) return {};
  // Formats are tried in this order and the first valid parse wins; with no zone in the text, the
  // result is in local time.
  for (const char* format : {"yyyy-MM-dd", "yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm:ss.zzz", "yyyy-MM-ddTHH:mm:ss",
                             "yyyy-MM-ddTHH:mm:ss.zzz"}) {
    const QDateTime dt = QDateTime::fromString(text, QLatin1String(format));
    if (dt.isValid()) return dt;
  }
  notConvertible(text, "de fecha");
}

// ---- TMemTable ----

void TMemTable::ClearFields() {
  // With the definitions gone, the rows are dropped too, so no row is left wider than the
  // definitions.
  defs_.clear();
  EmptyTable();
}

void TMemTable::AddFieldDef(const QString& name, TFieldType type, int size) {
  // Each new definition empties the table, so every field must be defined before any row is added.
  defs_.append(TFieldDef{name, type, size});
  EmptyTable();
}

int TMemTable::IndexOf(const QString& name) const {
  for (int i = 0; i < defs_.size(); ++i)
    if (defs_[i].Name.compare(name, Qt::CaseInsensitive) == 0) return i;
  return -1;
}

void TMemTable::GetFieldNames(QStringList& list) const {
  list.clear();
  for (const TFieldDef& d : defs_) list.append(d.Name);
}

void TMemTable::EmptyTable() {
  rows_.clear();
  pos_ = 0;
  // An empty table is always at its end.
  eof_ = true;
}

void TMemTable::Append() {
  // The new row holds one null per definition and becomes the current row.
  rows_.append(QList<QVariant>(defs_.size()));
  pos_ = int(rows_.size()) - 1;
  eof_ = false;
}

void TMemTable::AppendRow(QList<QVariant> values) {
  // Missing values are padded with nulls and extra ones dropped, so each row matches the
  // definitions.
  values.resize(defs_.size());
  rows_.append(std::move(values));
  pos_ = int(rows_.size()) - 1;
  eof_ = false;
}

void TMemTable::SetValue(int field, const QVariant& value) {
  // With no row or an out-of-range field, nothing is written and no error is raised.
  if (rows_.isEmpty() || field < 0 || field >= defs_.size()) return;
  rows_[pos_][field] = value;
}

void TMemTable::Open() {
  active_ = true;
  // Until Open, Fields returns null values even when rows exist.
  First();
}

void TMemTable::First() {
  pos_ = 0;
  eof_ = rows_.isEmpty();
}

void TMemTable::Next() {
  if (eof_) return;
  // Past the last row, pos_ stays on it and only eof_ changes.
  if (pos_ + 1 < rows_.size())
    ++pos_;
  else
    eof_ = true;
}

void TMemTable::Last() {
  pos_ = rows_.isEmpty() ? 0 : int(rows_.size()) - 1;
  // eof_ is set here as well, leaving the cursor on the last row.
  eof_ = true;
}

TField TMemTable::Fields(int index) const {
  if (index < 0 || index >= defs_.size())
    throw EFieldNotFound(QStringLiteral("No hay campo número %1").arg(index));
  QVariant value;
  // An inactive or empty table gives the definition with a null value, which the As* methods read
  // as 0, false or empty.
  if (active_ && !rows_.isEmpty()) value = rows_[pos_][index];
  return TField(defs_[index], value);
}

TField TMemTable::FieldByName(const QString& name) const {
  const int i = IndexOf(name);
  // The name is matched without regard to case, and the first match wins.
  if (i < 0) throw EFieldNotFound(QStringLiteral("Campo '%1' no encontrado").arg(name));
  return Fields(i);
}

void TMemTable::CopyTo(TMemTable& destination) const {
  // The destination takes both definitions and rows, and is then opened at its first row.
  destination.defs_ = defs_;
  destination.rows_ = rows_;
  destination.Open();
}
