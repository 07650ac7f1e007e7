#pragma once
// Shared by the print-job tests: a TEMP folder and a locale of the test's
// own, the catalogue folder, sample data sets and a stand-in print helper.

#include "common/Funciones.h"
#include "common/XMLGenDataPacket.h"
#include "reports/MorlaNextPrintXML.h"
#include "reports/ReportFormats.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace printjobtest {

// Points per millimetre, for page sizes pdftotext reports.
constexpr double kPtPerMm = 72.0 / 25.4;

class EnvGuard {
 public:
  EnvGuard(const char* name, const QString& value) : name_(name), had_(qEnvironmentVariableIsSet(name)) {
    old_ = qgetenv(name);
    qputenv(name, value.toLocal8Bit());
  }
  ~EnvGuard() {
    if (had_) qputenv(name_, old_);
    else qunsetenv(name_);
  }

 private:
  const char* name_;
  bool had_;
  QByteArray old_;
};

// The process's decimal separator, for the time of a test.
class DecimalSeparatorGuard {
 public:
  explicit DecimalSeparatorGuard(QChar c) : old_(rptfmt::FormatSettings().DecimalSeparator) {
    rptfmt::FormatSettings().DecimalSeparator = c;
  }
  ~DecimalSeparatorGuard() { rptfmt::FormatSettings().DecimalSeparator = old_; }

 private:
  QChar old_;
};

// Each test gets its own TEMP and catalogue folder.
class PrintJobFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::dialogs().clear();
    temp = testenv::tempDir();
    folder = testenv::tempDir();
    tempGuard = std::make_unique<EnvGuard>("TEMP", temp);
    Salvo_Ini(QStringLiteral("MorlaNextPrint.ini"), QStringLiteral("TEMPLATES"), QStringLiteral("FOLDER"), folder);
  }
  void TearDown() override { tempGuard.reset(); }

  QStringList filesIn(const QString& dir, const QString& pattern = QStringLiteral("*")) const {
    return QDir(dir).entryList({pattern}, QDir::Files, QDir::Name);
  }

  QString temp;
  QString folder;
  std::unique_ptr<EnvGuard> tempGuard;
};

// The three data sets of a printed CFE, small.
inline TXMLGenDataPacket cabezal(const QString& cliente) {
  TXMLGenDataPacket p;
  p.AddAtribute(QStringLiteral("CLIENTE"), attstring, 200);
  p.AddAtribute(QStringLiteral("NUMERO"), attstring, 20);
  p.AddData({cliente, QStringLiteral("00001234")});
  return p;
}

inline TXMLGenDataPacket lineas(int count) {
  TXMLGenDataPacket p;
  p.AddAtribute(QStringLiteral("LINEA"), attstring, 200);
  p.AddAtribute(QStringLiteral("TOTAL_LINEA"), attstring, 200);
  for (int i = 1; i <= count; ++i) p.AddData({QStringLiteral("Articulo%1").arg(i), QStringLiteral("%1.00").arg(i * 10)});
  return p;
}

inline TXMLGenDataPacket pagos() {
  TXMLGenDataPacket p;
  p.AddAtribute(QStringLiteral("GLOSAPAGO"), attstring, 200);
  p.AddData({QStringLiteral("Efectivo")});
  return p;
}

// A stand-in print helper: a shell script that records its arguments, one a
// line, in args.txt beside it and its pid in pid.txt, then runs body.
inline QString writeHelper(const QString& dir, const QString& name, const QString& body) {
  const QString path = dir + u'/' + name;
  const QString script = QStringLiteral(
                             "#!/bin/sh\n"
                             "echo $$ > \"%1/pid.txt\"\n"
                             "for a in \"$@\"; do echo \"$a\"; done > \"%1/args.txt\"\n")
                             .arg(dir) +
                         body + u'\n';
  testenv::writeFile(path, script.toUtf8());
  QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner | QFileDevice::ExeUser);
  return path;
}

}  // namespace printjobtest
