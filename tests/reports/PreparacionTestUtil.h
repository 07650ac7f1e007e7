#pragma once
// Shared by the preparation tests: fixed number and date settings and a fixed
// clock, so no test depends on the machine's locale or time.

#include "EngineTestUtil.h"
#include "reports/engine/FrValue.h"

#include <QDateTime>
#include <QString>

#include <ostream>

// Texts read back show as text in failure messages.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace preparaciontest {

// Uruguay's settings: "1.220,00", dd/mm/yyyy, hh:nn:ss.
inline fr::FormatSettings uruguay() {
  fr::FormatSettings s = fr::FormatSettings::c();
  s.decimalSeparator = QLatin1Char(',');
  s.thousandSeparator = QLatin1Char('.');
  s.shortDateFormat = QStringLiteral("dd/mm/yyyy");
  s.longTimeFormat = QStringLiteral("hh:nn:ss");
  return s;
}

inline QDateTime fixedNow() { return QDateTime(QDate(2026, 3, 5), QTime(14, 7, 9)); }

inline QString plantilla(const char* name) { return QStringLiteral("plantillas/preparacion/") + QLatin1String(name); }

constexpr double kTol = 0.1;  // points

// A report under Uruguay's settings and the fixed clock.
class PreparacionTest : public enginetest::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    report.setFormatSettings(uruguay());
    report.setClock(fixedNow);
  }
};

}  // namespace preparaciontest
