#pragma once
// The value type of the report designer's expressions and script, with the
// designer's conversions between kinds, and the number and date settings every
// conversion to or from text uses.
//
// Date-times are the designer's: a double counting days since 30 December 1899,
// the fraction being the time of day, so Date + 1 is tomorrow.

#include <QChar>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <optional>

namespace fr {

// The process's number and date settings, in the designer's terms. The engine
// passes the system locale's (fromLocale); tests pass fixed ones. Date and time
// formats use the designer's tokens (dd/mm/yyyy, hh:nn:ss, ampm).
struct FormatSettings {
  QChar decimalSeparator = QLatin1Char('.');
  QChar thousandSeparator = QLatin1Char(',');
  QChar dateSeparator = QLatin1Char('/');
  QChar timeSeparator = QLatin1Char(':');
  QString shortDateFormat = QStringLiteral("dd/mm/yyyy");
  QString longDateFormat = QStringLiteral("dddd, d mmmm yyyy");
  QString shortTimeFormat = QStringLiteral("hh:nn");
  QString longTimeFormat = QStringLiteral("hh:nn:ss");
  QString timeAmString = QStringLiteral("AM");
  QString timePmString = QStringLiteral("PM");
  QString currencyString = QStringLiteral("$");
  int currencyFormat = 0;     // 0 "$1", 1 "1$", 2 "$ 1", 3 "1 $"
  int negCurrFormat = 0;      // the designer's 16 negative layouts; 0 "($1)", 1 "-$1", 9 "-$ 1"...
  int currencyDecimals = 2;
  QStringList shortMonthNames;  // 12 each; empty: English
  QStringList longMonthNames;
  QStringList shortDayNames;    // 7 each, Sunday first; empty: English
  QStringList longDayNames;

  // "1,220.00", dd/mm/yyyy, English names.
  static FormatSettings c();
  // The locale's separators, formats and names (for es_UY: "1.220,00").
  static FormatSettings fromLocale(const QLocale& locale);
};

// Days from 30 December 1899 (fraction: time of day) and back.
double toDesignerDate(const QDateTime& dt);
QDateTime fromDesignerDate(double d);

class Value {
 public:
  enum class Type { Null, Bool, Int, Float, String, DateTime, Object };

  Value() = default;
  Value(bool b) : type_(Type::Bool), i_(b ? 1 : 0) {}
  Value(int i) : type_(Type::Int), i_(i) {}
  Value(qint64 i) : type_(Type::Int), i_(i) {}
  Value(double d) : type_(Type::Float), d_(d) {}
  Value(const QString& s) : type_(Type::String), s_(s) {}
  Value(const char*) = delete;  // say QStringLiteral
  static Value dateTime(double designerDate);
  static Value dateTime(const QDateTime& dt) { return dateTime(toDesignerDate(dt)); }
  // A report object passed to the script (an event's Sender): carries its name.
  static Value object(const QString& name);

  Type type() const { return type_; }
  bool isNull() const { return type_ == Type::Null; }
  bool isNumber() const { return type_ == Type::Int || type_ == Type::Float; }
  bool isString() const { return type_ == Type::String; }

  // The designer's conversions. To text: True/False, plain digits, floats with
  // 15 significant digits (FloatToStr), date-times as the short date followed by
  // the long time when there is one (DateTimeToStr). Object: its name.
  QString toString(const FormatSettings& fs) const;
  // Text reads as a number the way the datasets write it (parseNumber: the
  // settings' separators, or "." alone); nullopt when it does not.
  std::optional<double> toNumber(const FormatSettings& fs) const;
  // Whole numbers; floats round half to even as the designer's Round does.
  std::optional<qint64> toInt(const FormatSettings& fs) const;
  // Bool: numbers non-zero, texts "True"/"False" (any case); nullopt otherwise.
  std::optional<bool> toBool(const FormatSettings& fs) const;
  // Date-times, numbers as designer dates, texts read with the settings' date format.
  std::optional<double> toDateTime(const FormatSettings& fs) const;

  // Stored payloads, no conversion.
  bool boolValue() const { return i_ != 0; }
  qint64 intValue() const { return i_; }
  double floatValue() const { return d_; }
  double dateValue() const { return d_; }
  const QString& stringValue() const { return s_; }

  // Same kind and payload (used by tests and caches, not by the '=' operator).
  bool operator==(const Value& o) const;

 private:
  Type type_ = Type::Null;
  qint64 i_ = 0;
  double d_ = 0.0;
  QString s_;
};

}  // namespace fr
