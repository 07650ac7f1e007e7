#include "common/Obj_Log_Sys.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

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
