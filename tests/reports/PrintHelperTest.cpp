// Starting the print helper: a stand-in script records how it was started.

#include "PrintJobTestUtil.h"

#include "platform/Shell.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <csignal>
#include <sys/types.h>

using namespace printjobtest;

namespace {

QStringList lines(const QString& path) {
  return QString::fromUtf8(testenv::readFile(path)).split(u'\n', Qt::SkipEmptyParts);
}

bool alive(const QString& pidFile) {
  const int pid = QString::fromUtf8(testenv::readFile(pidFile)).trimmed().toInt();
  return pid > 0 && ::kill(pid, 0) == 0;
}

}  // namespace

class PrintHelperTest : public PrintJobFixture {
 protected:
  void SetUp() override {
    PrintJobFixture::SetUp();
    dir = testenv::tempDir();
  }
  void TearDown() override {
    QFile::remove(QDir::currentPath() + QStringLiteral("/MorlaNextPrint"));
    PrintJobFixture::TearDown();
  }
  QString dir;
};

TEST_F(PrintHelperTest, ExitCodeDecidesTheResult) {
  struct Case {
    const char* body;
    bool expected;
  };
  for (const Case& c : {Case{"exit 0", true}, Case{"exit 3", false}}) {
    const QString helper = writeHelper(dir, QStringLiteral("helper"), QString::fromLatin1(c.body));
    EXPECT_EQ(Ejecuto_y_Espero(helper, {QStringLiteral("/X"), QStringLiteral("a b")}, false, 10, QString()), c.expected)
        << c.body;
    EXPECT_EQ(lines(dir + QStringLiteral("/args.txt")), (QStringList{"/X", "a b"}));
  }
  EXPECT_FALSE(Ejecuto_y_Espero(dir + QStringLiteral("/none"), {}, false, 10, QString()));
}

TEST_F(PrintHelperTest, RunsInTheGivenFolder) {
  const QString helper = writeHelper(dir, QStringLiteral("helper"), QStringLiteral("pwd > \"%1/cwd.txt\"").arg(dir));
  const QString work = testenv::tempDir();
  ASSERT_TRUE(Ejecuto_y_Espero(helper, {}, false, 10, work));
  EXPECT_EQ(QFileInfo(lines(dir + QStringLiteral("/cwd.txt")).value(0)).canonicalFilePath(),
            QFileInfo(work).canonicalFilePath());
}

TEST_F(PrintHelperTest, HangingHelperIsKilledAfterTheWait) {
  const QString helper = writeHelper(dir, QStringLiteral("helper"), QStringLiteral("exec sleep 60"));
  QElapsedTimer clock;
  clock.start();
  EXPECT_FALSE(Ejecuto_y_Espero(helper, {}, false, 1, QString()));
  EXPECT_LT(clock.elapsed(), 20000);
  EXPECT_FALSE(alive(dir + QStringLiteral("/pid.txt")));
}

TEST_F(PrintHelperTest, PrintStartsHelperWithTheJobAndWaits) {
  writeHelper(QDir::currentPath(), QStringLiteral("MorlaNextPrint"), QStringLiteral("exit 0"));
  TMorlaNextPrintXML job;
  job.copies = 3;
  job.deleteafterprint = false;
  job.anchoRenglon = 5;
  EXPECT_TRUE(job.print(QStringLiteral("Efact"), false, true));

  const QStringList args = lines(QDir::currentPath() + QStringLiteral("/args.txt"));
  ASSERT_EQ(args.size(), 2);
  EXPECT_EQ(args[0], QStringLiteral("/IMPRIMIRPARAMETROS"));
  EXPECT_EQ(QFileInfo(args[1]).absolutePath(), QFileInfo(temp).absoluteFilePath());
  // The helper's job: fewer attributes, and it is always told to clean up.
  const QByteArray text = testenv::readFile(args[1]);
  EXPECT_TRUE(text.contains("<PARAMETERS copies=\"3\" printers=\"\" savetofile=\"\" picture_path=\"\" "
                            "deleteafterprint=\"SI\" send_mail=\"NO\" >\r\n"))
      << text.toStdString();
  EXPECT_FALSE(text.contains("anchoRenglon"));
}

TEST_F(PrintHelperTest, PrintReportsHangingOrMissingHelper) {
  TMorlaNextPrintXML job;
  job.esperaSegundos = 1;
  {
    EnvGuard path("PATH", dir);  // nowhere to find it
    EXPECT_FALSE(job.print(QStringLiteral("Efact"), false, true));
  }
  writeHelper(QDir::currentPath(), QStringLiteral("MorlaNextPrint"), QStringLiteral("exec sleep 60"));
  EXPECT_FALSE(job.print(QStringLiteral("Efact"), false, true));
  EXPECT_FALSE(alive(QDir::currentPath() + QStringLiteral("/pid.txt")));
  // Each run left its own job for the helper.
  EXPECT_EQ(filesIn(temp, QStringLiteral("printparameters*.ixml")).size(), 2);
}

TEST_F(PrintHelperTest, WithoutWaitingTheShellOpensTheHelperInItsFolder) {
  auto recording = std::make_unique<platform::RecordingShell>();
  platform::RecordingShell* shell = recording.get();
  auto old = platform::setShell(std::move(recording));
  TMorlaNextPrintXML job;
  EXPECT_TRUE(job.print(QStringLiteral("Efact"), false, false));
  const auto used = platform::setShell(std::move(old));

  ASSERT_EQ(shell->calls.size(), 1);
  const QStringList files = filesIn(temp, QStringLiteral("printparameters*.ixml"));
  ASSERT_EQ(files.size(), 1);
  EXPECT_EQ(shell->calls[0], QStringLiteral("open %1/MorlaNextPrint /IMPRIMIRPARAMETROS %2/%3")
                                 .arg(folder, temp, files[0]));
}
