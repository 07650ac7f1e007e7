#include "common/Obj_Zip.h"

#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <zip.h>

namespace {

struct Entry {
  const char* name;
  QByteArray data;
  bool stored = false;
};

// Archives written with libzip directly, so the object under test reads what
// any ZIP tool would have made.
QString makeArchive(const QString& path, const std::vector<Entry>& entries) {
  int code = 0;
  zip_t* za = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  EXPECT_NE(za, nullptr);
  for (const Entry& e : entries) {
    zip_source_t* src = zip_source_buffer(za, e.data.constData(), zip_uint64_t(e.data.size()), 0);
    const zip_int64_t i = zip_file_add(za, e.name, src, 0);
    EXPECT_GE(i, 0) << e.name;
    zip_set_file_compression(za, zip_uint64_t(i), e.stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
  }
  EXPECT_EQ(zip_close(za), 0);
  return path;
}

// name -> compression method, read independently of the object under test.
std::map<QString, int> methods(const QString& path) {
  std::map<QString, int> out;
  int code = 0;
  zip_t* za = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  EXPECT_NE(za, nullptr) << "not a valid archive: " << path.toStdString();
  if (!za) return out;
  for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(za, zip_uint64_t(i), 0, &st);
    out[QString::fromUtf8(st.name)] = st.comp_method;
  }
  zip_discard(za);
  return out;
}

const QByteArray kText = QByteArray("línea de texto repetida\n").repeated(200);

TEST(ZipArchive, AddThenReadBackEveryWay) {
  const QString dir = testenv::tempDir();
  const QString path = dir + "/nuevo.zip";
  TUnzip z;
  EXPECT_FALSE(z.OpenZipFile(path, TZipMode::zmWrite));  // a new, empty archive
  z.AddFile("a.txt", kText);
  z.AddFile("sub/b.bin", QByteArray("\x00\x01\x02", 3), TZipCompression::zcStored);
  z.Close();
  EXPECT_EQ(methods(path), (std::map<QString, int>{{"a.txt", ZIP_CM_DEFLATE}, {"sub/b.bin", ZIP_CM_STORE}}));

  EXPECT_TRUE(z.OpenZipFile(path, TZipMode::zmRead));
  EXPECT_EQ(z.FileNames(), QStringList({"a.txt", "sub/b.bin"}));
  QByteArray stream = "old";
  z.ExtractToStream("a.txt", stream);
  EXPECT_EQ(stream, kText);
  z.ExtractToStream("no-such-entry", stream);
  EXPECT_TRUE(stream.isEmpty());

  z.setExtractDir(dir + "/out");
  z.Extract();
  EXPECT_EQ(testenv::readFile(dir + "/out/a.txt"), kText);
  EXPECT_EQ(testenv::readFile(dir + "/out/sub/b.bin"), QByteArray("\x00\x01\x02", 3));
}

TEST(ZipArchive, OpeningReportsWhetherEntriesWereFound) {
  const QString dir = testenv::tempDir();
  TUnzip z;
  EXPECT_FALSE(z.OpenZipFile(dir + "/missing.zip", TZipMode::zmRead));
  EXPECT_FALSE(z.OpenZipFile(testenv::writeFile(dir + "/junk.zip", "not a zip"), TZipMode::zmRead));
  EXPECT_TRUE(z.OpenZipFile(makeArchive(dir + "/one.zip", {{"x", "1"}}), TZipMode::zmRead));
  EXPECT_EQ(z.ArchiveFile(), dir + "/one.zip");
  EXPECT_EQ(z.Mode(), TZipMode::zmRead);
  EXPECT_THROW(z.AddFile("y", "2"), ZipError);  // read-only
}

TEST(ZipArchive, DeleteRebuildsWithDeflateAndKeepsTheRest) {
  const QString dir = testenv::tempDir();
  const QString path = makeArchive(dir + "/a.zip", {{"one.txt", kText, true}, {"two.txt", "dos", true}, {"three", kText}});
  // A file that happens to be called temp.zip beside the archive is not ours.
  testenv::writeFile(dir + "/temp.zip", "user data");

  TUnzip z;
  ASSERT_TRUE(z.OpenZipFile(path, TZipMode::zmRead));
  z.Delete("two.txt");
  EXPECT_EQ(z.Mode(), TZipMode::zmRead);
  EXPECT_EQ(z.FileNames(), QStringList({"one.txt", "three"}));
  EXPECT_EQ(methods(path), (std::map<QString, int>{{"one.txt", ZIP_CM_DEFLATE}, {"three", ZIP_CM_DEFLATE}}));
  QByteArray s;
  z.ExtractToStream("one.txt", s);
  EXPECT_EQ(s, kText);
  EXPECT_EQ(testenv::readFile(dir + "/temp.zip"), "user data");
  EXPECT_EQ(QDir(dir).entryList(QDir::Files).size(), 2);  // no temporary left behind

  const QByteArray before = testenv::readFile(path);
  z.Delete("not-there");
  EXPECT_EQ(testenv::readFile(path), before);
  EXPECT_THROW(z.Delete(2), ZipError);
  EXPECT_THROW(z.Delete(-1), ZipError);

  z.Delete(1);
  z.Delete(0);  // the last one: a valid empty archive stays at the path
  EXPECT_TRUE(QFileInfo::exists(path));
  EXPECT_TRUE(methods(path).empty());
  EXPECT_FALSE(z.OpenZipFile(path, TZipMode::zmRead));
}

TEST(ZipArchive, DeleteInAnArchiveOpenForWritingKeepsWhatWasAdded) {
  const QString path = testenv::tempDir() + "/w.zip";
  TUnzip z;
  z.OpenZipFile(path, TZipMode::zmWrite);
  z.AddFile("a", "1");
  z.AddFile("b", "2");
  z.Delete("a");
  EXPECT_EQ(z.Mode(), TZipMode::zmWrite);
  z.AddFile("c", "3");
  EXPECT_EQ(methods(path), (std::map<QString, int>{{"b", ZIP_CM_DEFLATE}, {"c", ZIP_CM_DEFLATE}}));
}

TEST(ZipArchive, ExtractionNeverLeavesTheTargetFolder) {
  const char* bad[] = {"../evil.txt", "/tmp/abs.txt", "a/../../evil.txt", "..\\evil.txt", "C:/evil.txt",
                       "sub/..", "\\evil.txt"};
  for (const char* name : bad) {
    const QString dir = testenv::tempDir();
    const QString path = makeArchive(dir + "/bad.zip", {{"good.txt", "ok"}, {name, "pwned"}});
    TUnzip z;
    z.setArchiveFile(path);
    z.setExtractDir(dir + "/out/inner");
    EXPECT_THROW(z.Extract(), ZipError) << name;
    EXPECT_FALSE(QFileInfo::exists(dir + "/out/inner/good.txt")) << "nothing is written: " << name;
    EXPECT_FALSE(QFileInfo::exists(dir + "/out/evil.txt")) << name;
  }
}

TEST(ZipArchive, ExtractionDoesNotFollowALinkOutOfTheTargetFolder) {
  const QString dir = testenv::tempDir();
  QDir().mkpath(dir + "/out");
  QDir().mkpath(dir + "/elsewhere");
  ASSERT_TRUE(QFile::link(dir + "/elsewhere", dir + "/out/link"));
  TUnzip z;
  z.setArchiveFile(makeArchive(dir + "/l.zip", {{"link/x.txt", "pwned"}}));
  z.setExtractDir(dir + "/out");
  EXPECT_THROW(z.Extract(), ZipError);
  EXPECT_FALSE(QFileInfo::exists(dir + "/elsewhere/x.txt"));
}

TEST(ZipArchive, UnreadableArchivesRaise) {
  const QString dir = testenv::tempDir();
  TUnzip z;
  QByteArray s;
  z.setArchiveFile(dir + "/missing.zip");
  EXPECT_THROW(z.Extract(), ZipError);
  EXPECT_THROW(z.ExtractToStream("x", s), ZipError);
  z.setArchiveFile(testenv::writeFile(dir + "/junk.zip", "PK not really"));
  EXPECT_THROW(z.ExtractToStream("x", s), ZipError);

  // A damaged entry is an error, not silently short data.
  QByteArray bytes = testenv::readFile(makeArchive(dir + "/c.zip", {{"a.txt", kText, true}}));
  bytes[bytes.indexOf("línea") + 3] = 'X';
  z.setArchiveFile(testenv::writeFile(dir + "/c.zip", bytes));
  EXPECT_THROW(z.ExtractToStream("a.txt", s), ZipError);
}

}  // namespace
