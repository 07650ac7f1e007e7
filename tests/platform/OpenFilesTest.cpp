#include "platform/OpenFiles.h"

#include "support/TestEnv.h"

#include <gtest/gtest.h>
#include <QFileInfo>
#include <QProcess>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// Another program that opens `file` as `redirection` says ("<" reads, ">>"
// appends, "<>" both), writes `text` through it and waits, the file still
// open, until its input is closed. Ended on every path.
class Holder {
 public:
  Holder(const QString& file, const QString& redirection, const QByteArray& text = {}) {
    fProcess.start("sh", {"-c", "exec 3" + redirection + " \"$1\" && printf %s \"$2\" >&3 && echo listo && read x",
                          "sh", file, QString::fromUtf8(text)});
    ready = fProcess.waitForStarted() && fProcess.waitForReadyRead(30000) && fProcess.readLine().trimmed() == "listo";
  }
  void release() {
    fProcess.closeWriteChannel();
    fProcess.waitForFinished(30000);
  }
  bool ready = false;

 private:
  QProcess fProcess;
};

// The snapshot is never too old for these cases: only what changed tells
// the view to look again.
constexpr qint64 kSiempre = 3600 * 1000;

TEST(OpenForWriting, AWriterIsSeenUntilItClosesTheFile) {
  const QString file = testenv::writeFile(testenv::tempDir() + "/doc.txt", "C~111\r\n");
  platform::OpenForWriting view;
  EXPECT_FALSE(view.held(file, kSiempre));
  Holder writer(file, ">>", "L~1\r\n");
  ASSERT_TRUE(writer.ready);
  // It wrote after the snapshot was taken: the snapshot is not trusted for it.
  EXPECT_TRUE(view.held(file, kSiempre));
  writer.release();
  EXPECT_FALSE(view.held(file, kSiempre));
}

// A program that opened the file after the snapshot and has written nothing
// yet changed nothing the view can see: it is found once the snapshot is
// older than the caller allows.
TEST(OpenForWriting, OnlyHandlesOpenForWritingCount) {
  const struct {
    const char* redirection;
    bool held;
  } cases[] = {{"<", false}, {">>", true}, {"<>", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.redirection);
    const QString file = testenv::writeFile(testenv::tempDir() + "/doc.txt", "C~111\r\n");
    platform::OpenForWriting view;
    EXPECT_FALSE(view.held(file, kSiempre));
    Holder holder(file, c.redirection);
    ASSERT_TRUE(holder.ready);
    EXPECT_EQ(view.held(file, 0), c.held);
    holder.release();
    EXPECT_FALSE(view.held(file, 0));
  }
}

// Unprivileged, the handles of the processes of other users (here pid 1 and
// this test) cannot be read: that is said, not passed over.
TEST(OpenForWriting, HandlesOfOtherUsersAreCountedAsHidden) {
  if (::geteuid() != 0) {
    const platform::WritersSnapshot s = platform::takeWritersSnapshot();
    if (QFileInfo(QStringLiteral("/proc/1")).ownerId() == ::geteuid()) GTEST_SKIP() << "every process is ours";
    EXPECT_GT(s.hiddenProcesses, 0);
    return;
  }
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    ::_exit(platform::takeWritersSnapshot().hiddenProcesses > 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
