/*
 * Supplies the fixed number and date settings, readable value printing and a host base for the
 * report-language tests. TableContext<Base> answers the engine's field, variable, clock and
 * settings queries from plain maps. Tests derive their hosts from it, such as a ScriptHost, and
 * fill fields and vars directly.
 */
#pragma once
// Fixed number and date settings for the report language's tests: never the
// machine's locale.

#include "reports/engine/FrValue.h"

#include <QDate>
#include <QDateTime>

#include <map>
#include <ostream>

// Readable texts in failure messages (defined in the test support library).
void PrintTo(const QString& text, std::ostream* os);

namespace fr {
// Prints a Value as its kind and its text in C settings, e.g. Int(3). The name is taken at
// int(v.type()), so the table's order is assumed to follow Value's type order.
inline void PrintTo(const Value& v, std::ostream* os) {
  static const char* const kinds[] = {"Null", "Bool", "Int", "Float", "String", "DateTime", "Object"};
  *os << kinds[int(v.type())] << '(' << v.toString(FormatSettings::c()).toStdString() << ')';
}
}  // namespace fr

namespace frtest {

// As a Spanish (Uruguay) desktop writes them: "1.220,00", "$ 1.220,00", Spanish names.
inline fr::FormatSettings esUY() {
  // Starts from default settings and sets separators, formats, currency and month and day names.
  fr::FormatSettings fs;
  fs.decimalSeparator = QLatin1Char(',');
  fs.thousandSeparator = QLatin1Char('.');
  fs.shortDateFormat = QStringLiteral("dd/mm/yyyy");
  fs.longDateFormat = QStringLiteral("dddd, d' de 'mmmm' de 'yyyy");
  fs.shortTimeFormat = QStringLiteral("hh:nn");
  fs.longTimeFormat = QStringLiteral("hh:nn:ss");
  fs.timeAmString = QStringLiteral("a. m.");
  fs.timePmString = QStringLiteral("p. m.");
  fs.currencyString = QStringLiteral("$");
  fs.currencyFormat = 2;
  fs.negCurrFormat = 9;
  fs.shortMonthNames = QStringList{QStringLiteral("ene"), QStringLiteral("feb"), QStringLiteral("mar"),
                                   QStringLiteral("abr"), QStringLiteral("may"), QStringLiteral("jun"),
                                   QStringLiteral("jul"), QStringLiteral("ago"), QStringLiteral("set"),
                                   QStringLiteral("oct"), QStringLiteral("nov"), QStringLiteral("dic")};
  fs.longMonthNames = QStringList{QStringLiteral("enero"),     QStringLiteral("febrero"), QStringLiteral("marzo"),
                                  QStringLiteral("abril"),     QStringLiteral("mayo"),    QStringLiteral("junio"),
                                  QStringLiteral("julio"),     QStringLiteral("agosto"),  QStringLiteral("setiembre"),
                                  QStringLiteral("octubre"),   QStringLiteral("noviembre"),
                                  QStringLiteral("diciembre")};
  // Seven day names starting with Sunday.
  fs.shortDayNames = QStringList{QStringLiteral("dom"), QStringLiteral("lun"), QStringLiteral("mar"),
                                 QStringLiteral("mié"), QStringLiteral("jue"), QStringLiteral("vie"),
                                 QStringLiteral("sáb")};
  fs.longDayNames = QStringList{QStringLiteral("domingo"), QStringLiteral("lunes"),  QStringLiteral("martes"),
                                QStringLiteral("miércoles"), QStringLiteral("jueves"), QStringLiteral("viernes"),
                                QStringLiteral("sábado")};
  return fs;
}

// Converts a local date and time, midnight by default, to the designer's date number.
inline double at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  return fr::toDesignerDate(QDateTime(QDate(y, mo, d), QTime(h, mi, s)));
}

// The engine's side for expressions or scripts: dataset values by "DS.F" and
// variables, both upper-case, C-style settings and a fixed clock.
template <class Base>
class TableContext : public Base {
 public:
  // C settings by default; a test may replace them, for example with esUY().
  fr::FormatSettings fs = fr::FormatSettings::c();
  // Keyed "DS.FIELD" in upper case; the values are texts, handed back as text Values.
  std::map<QString, QString> fields;
  std::map<QString, fr::Value> vars;

  bool field(const QString& ds, const QString& f, fr::Value& out) override {
    // Both parts are upper-cased, so any spelling of a dataset or field finds the same entry.
    const auto it = fields.find(ds.toUpper() + QLatin1Char('.') + f.toUpper());
    if (it == fields.end()) return false;
    out = fr::Value(it->second);
    return true;
  }
  // Looks names up case-insensitively by upper-casing them, as setVariable stores them.
  bool variable(const QString& name, fr::Value& out) override {
    const auto it = vars.find(name.toUpper());
    if (it == vars.end()) return false;
    out = it->second;
    return true;
  }
  // A fixed clock, so date functions give the same answer on every run.
  double clock() override { return at(2026, 12, 12, 14, 5, 9); }
  // Returns fs by reference, so a later change to fs is what the engine sees.
  const fr::FormatSettings& settings() override { return fs; }
};

}  // namespace frtest
