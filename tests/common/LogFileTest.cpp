#include "common/Obj_Log_Sys.h"
#include "platform/CodePage.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>

#include <thread>
#include <vector>

TEST(LogFile, WritesNothingUntilActiveWithAFile) {
  const QString path = testenv::tempDir() + "/log.txt";
  TLogFile log;
  EXPECT_FALSE(log.Activo());
  log.setFileName(path);
  log.Log("antes");
  EXPECT_TRUE(log.Lines().isEmpty());
  EXPECT_FALSE(QFile::exists(path));

  log.setFileName("");
  log.setActivo(true);
  log.Log("sin archivo");
  EXPECT_TRUE(log.Lines().isEmpty());
}

TEST(LogFile, EveryEntryRewritesTheFileSinceSwitchedOn) {
  const QString path = testenv::tempDir() + "/log.txt";
  TLogFile log;
  log.setFileName(path);
  log.setActivo(true);
  log.Log("uno");
  log.Log(QString::fromUtf16(u"dos ñ\nen dos líneas"));
  EXPECT_EQ(testenv::readFile(path), QByteArray("uno\r\ndos \xF1\r\nen dos l\xEDneas\r\n"));

  // Switching off keeps the lines but logs nothing.
  log.setActivo(false);
  log.Log("apagado");
  EXPECT_EQ(log.Lines().size(), 2);
  // Switching on again, even while on, starts over.
  log.setActivo(true);
  log.setActivo(true);
  log.Log("nuevo");
  EXPECT_EQ(testenv::readFile(path), QByteArray("nuevo\r\n"));
}

TEST(LogFile, AFileThatCannotBeWrittenKeepsTheLinesForLater) {
  const QString dir = testenv::tempDir() + "/falta";
  TLogFile log;
  log.setFileName(dir + "/log.txt");
  log.setActivo(true);
  EXPECT_NO_THROW(log.Log("uno"));
  EXPECT_NO_THROW(log.Log("dos"));
  EXPECT_FALSE(QFile::exists(dir + "/log.txt"));
  QDir().mkpath(dir);
  log.Log("tres");
  EXPECT_EQ(testenv::readFile(dir + "/log.txt"), QByteArray("uno\r\ndos\r\ntres\r\n"));
}

// A document is handed a copy of its envelope's log, and a PDF worker a copy
// of the document's: every copy, and every other log naming the same file,
// adds to the one file instead of saving a list of its own over it.
TEST(LogFile, CopiesAndOtherLogsOfOneFileKeepEveryLine) {
  const QString path = testenv::tempDir() + "/log.txt";
  TLogFile sobre;
  sobre.setFileName(path);
  sobre.setActivo(true);
  TLogFile otro;
  otro.setFileName(path);
  otro.setActivo(true);
  sobre.Log("uno");
  TLogFile documento = sobre;
  documento.Log("dos");
  otro.Log("tres");
  sobre.Log("cuatro");
  EXPECT_EQ(testenv::readFile(path), QByteArray("uno\r\ndos\r\ntres\r\ncuatro\r\n"));
  EXPECT_EQ(documento.Lines(), (QStringList{"uno", "dos", "tres", "cuatro"}));

  // Switching one of them on starts the file over for all.
  sobre.setActivo(true);
  documento.Log("cinco");
  EXPECT_EQ(testenv::readFile(path), QByteArray("cinco\r\n"));
}

TEST(LogFile, ThreadsLoggingAtOnceToOneFileKeepEveryLineOnceInOrder) {
  const QString path = testenv::tempDir() + "/log.txt";
  TLogFile principal;
  principal.setFileName(path);
  principal.setActivo(true);
  constexpr int kHilos = 6, kLineas = 150;
  std::vector<TLogFile> logs;
  for (int h = 0; h < kHilos; ++h) {
    if (h % 2 == 0) {
      logs.push_back(principal);  // a copy, as the PDF workers get
    } else {
      TLogFile propio;  // a log of its own naming the same file, on before anyone logs
      propio.setFileName(path);
      propio.setActivo(true);
      logs.push_back(propio);
    }
  }
  std::vector<std::thread> hilos;
  for (int h = 0; h < kHilos; ++h)
    hilos.emplace_back([&logs, h] {
      for (int i = 0; i < kLineas; ++i) logs[size_t(h)].Log(QStringLiteral("h%1 %2").arg(h).arg(i));
    });
  for (int i = 0; i < kLineas; ++i) principal.Log(QStringLiteral("h%1 %2").arg(kHilos).arg(i));
  for (std::thread& t : hilos) t.join();

  // Each thread's lines, in the order the file holds them: all of them, once each, in order.
  QList<QList<int>> vistas(kHilos + 1);
  for (const QString& l : platform::readTextLines(path)) {
    const QStringList partes = l.mid(1).split(u' ');
    const int h = partes.value(0).toInt();
    ASSERT_TRUE(partes.size() == 2 && h >= 0 && h <= kHilos) << l.toStdString();
    vistas[h] << partes[1].toInt();
  }
  QList<int> todas;
  for (int i = 0; i < kLineas; ++i) todas << i;
  for (int h = 0; h <= kHilos; ++h) EXPECT_EQ(vistas[h], todas) << "thread " << h;
}
