#include "common/Obj_Zip.h"

#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <zip.h>

#include <malloc.h>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <vector>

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

// What the archive itself writes stays readable: content that Deflate would
// shrink past the expansion bound (2 MiB of zeros) is stored as it is, when it
// is added and when a delete rebuilds the archive around it.
TEST(ZipArchive, WhatItWritesItCanReadBack) {
  const QByteArray zeros(2 * 1024 * 1024, '\0');
  const QString dir = testenv::tempDir();
  const QString path = makeArchive(dir + "/z.zip", {{"ceros", zeros, true}, {"otra", "x", true}});
  TUnzip z;
  ASSERT_TRUE(z.OpenZipFile(path, TZipMode::zmRead));
  z.Delete("otra");
  QByteArray s;
  ASSERT_NO_THROW(z.ExtractToStream("ceros", s));
  EXPECT_EQ(s, zeros);

  const QString escrito = dir + "/w.zip";
  z.OpenZipFile(escrito, TZipMode::zmWrite);
  z.AddFile("ceros", zeros);
  z.AddFile("texto", kText);
  EXPECT_EQ(methods(escrito), (std::map<QString, int>{{"ceros", ZIP_CM_STORE}, {"texto", ZIP_CM_DEFLATE}}));
  ASSERT_NO_THROW(z.ExtractToStream("ceros", s));
  EXPECT_EQ(s, zeros);
}

// Every archive the object writes, by adding or by deleting, is read back by
// every operation: extracted whole, each entry read, each entry deleted (and
// the rest extracted again), whatever Deflate makes of the contents.
TEST(ZipArchive, EveryOperationReadsWhatItWrote) {
  const QByteArray ceros(400'000, '\0');
  QByteArray ruido(30'000, '\0');
  std::uint32_t x = 2024;
  for (char& c : ruido) c = char((x = x * 1664525u + 1013904223u) >> 24);
  using Add = std::pair<QString, QByteArray>;
  std::vector<Add> pequenas;  // twelve of zeros within the grace together, then a little text
  for (char n = 'a'; n <= 'l'; ++n) pequenas.push_back({QString(QChar(n)), ceros.left(90'000)});
  pequenas.push_back({"texto", kText});
  const struct {
    const char* what;
    std::vector<Add> added;
    std::vector<const char*> deleted;  // afterwards, in order
  } cases[] = {
      {"three entries of zeros within the grace each", {{"1", ceros}, {"2", ceros}, {"3", ceros}}, {}},
      {"many small entries of zeros, then a little text", pequenas, {}},
      // The noise held the ratio; once it is deleted the zeros must still pass.
      {"zeros beside noise, the noise deleted",
       {{"ruido", ruido}, {"1", ceros}, {"2", ceros}, {"3", ceros}},
       {"ruido"}},
      {"an entry of zeros replaced by the same name", {{"1", ceros}, {"2", ceros}, {"1", ceros}, {"3", ceros}}, {}},
  };
  // A case stops at its first failed step; the next case still runs.
  const auto check = [&](const auto& c) {
    const QString dir = testenv::tempDir();
    const QString path = dir + "/escrito.zip";
    std::map<QString, QByteArray> expected;
    TUnzip z;
    z.OpenZipFile(path, TZipMode::zmWrite);
    for (const auto& [name, data] : c.added) {
      ASSERT_NO_THROW(z.AddFile(name, data)) << name.toStdString();
      expected[name] = data;
    }
    for (const char* name : c.deleted) {
      ASSERT_NO_THROW(z.Delete(QString::fromLatin1(name))) << name;
      expected.erase(name);
    }
    z.Close();
    EXPECT_EQ(methods(path).size(), expected.size());

    const auto everyRead = [&](const QString& archive, const std::map<QString, QByteArray>& entries) {
      TUnzip r;
      r.setArchiveFile(archive);
      r.setExtractDir(QFileInfo(archive).absolutePath() + "/out");
      ASSERT_NO_THROW(r.Extract());
      for (const auto& [name, data] : entries) {
        EXPECT_EQ(testenv::readFile(r.ExtractDir() + "/" + name), data) << name.toStdString();
        QByteArray s;
        ASSERT_NO_THROW(r.ExtractToStream(name, s)) << name.toStdString();
        EXPECT_EQ(s, data) << name.toStdString();
      }
    };
    everyRead(path, expected);
    for (const auto& [name, data] : expected) {
      SCOPED_TRACE(name.toStdString());
      const QString copy = testenv::tempDir() + "/copia.zip";
      ASSERT_TRUE(QFile::copy(path, copy));
      TUnzip d;
      ASSERT_TRUE(d.OpenZipFile(copy, TZipMode::zmRead));
      ASSERT_NO_THROW(d.Delete(name));
      std::map<QString, QByteArray> rest = expected;
      rest.erase(name);
      everyRead(copy, rest);
    }
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    check(c);
  }
}

// An entry past the size cap is refused when it is added: the archive stays
// as it was, every entry still readable.
TEST(ZipArchive, AnEntryPastTheSizeCapIsRefusedWhenAdded) {
  const QString dir = testenv::tempDir();
  const QString path = dir + "/w.zip";
  TUnzip z;
  z.OpenZipFile(path, TZipMode::zmWrite);
  z.AddFile("a.txt", kText);
  const QByteArray before = testenv::readFile(path);
  for (const TZipCompression compression : {TZipCompression::zcDeflate, TZipCompression::zcStored}) {
    try {
      z.AddFile("grande.bin", QByteArray(TUnzip::kMaxEntryBytes + 1, 'x'), compression);
      ADD_FAILURE() << "added";
    } catch (const ZipError& e) {
      EXPECT_TRUE(QString::fromUtf8(e.what()).contains("grande.bin")) << e.what();
      EXPECT_TRUE(QString::fromUtf8(e.what()).contains("bytes")) << e.what();
    }
  }
  EXPECT_EQ(testenv::readFile(path), before);
  EXPECT_EQ(z.FileNames(), QStringList{"a.txt"});
  z.AddFile("b.txt", "b");  // the archive goes on taking entries
  z.Delete("b.txt");
  z.setExtractDir(dir + "/out");
  z.Extract();
  EXPECT_EQ(testenv::readFile(dir + "/out/a.txt"), kText);
}

// An empty entry, added or kept by a rebuild, costs no memory once written:
// libzip takes no buffer of length 0, so none may be handed to it.
TEST(ZipArchive, EmptyEntriesLeaveNoMemoryBehind) {
  const QString path = testenv::tempDir() + "/vacias.zip";
  TUnzip z;
  const auto ronda = [&] {
    z.OpenZipFile(path, TZipMode::zmWrite);
    z.AddFile("vacia", QByteArray());
    z.AddFile("otra", "x");
    z.Delete("otra");  // the rebuild writes the empty entry again
    z.Close();
  };
  for (int i = 0; i < 10; ++i) ronda();  // what Qt and libzip keep once
  const size_t antes = mallinfo2().uordblks;
  constexpr int kRondas = 100;
  for (int i = 0; i < kRondas; ++i) ronda();
  const size_t despues = mallinfo2().uordblks;
  // Less than one lost block (a byte takes 32) a round: what Qt and libzip
  // keep on their own is a few bytes.
  EXPECT_LT(despues, antes + kRondas * 32) << "grew by " << (despues - antes);
  EXPECT_TRUE(z.OpenZipFile(path, TZipMode::zmRead));
  EXPECT_EQ(z.FileNames(), QStringList({"vacia"}));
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
  // Neither a file nor a folder is made through it, however deep.
  for (const char* entry : {"link/x.txt", "link/sub/x.txt", "link/sub/", "link/a/b/"}) {
    TUnzip z;
    z.setArchiveFile(makeArchive(dir + "/l.zip", {{entry, entry[std::strlen(entry) - 1] == '/' ? "" : "pwned"}}));
    z.setExtractDir(dir + "/out");
    EXPECT_THROW(z.Extract(), ZipError) << entry;
    EXPECT_EQ(QDir(dir + "/elsewhere").entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(' '), "") << entry;
  }
}

// The way to every entry is checked before any entry is written: a link out
// of the folder, a file where a folder must be (in the folder or in the
// archive itself) refuses the whole archive, whatever entry comes first.
TEST(ZipArchive, EveryEntrysWayIsCheckedBeforeAnyIsWritten) {
  const struct {
    const char* what;
    std::vector<Entry> entries;
  } cases[] = {
      {"a link out, a level down", {{"primero.txt", "1"}, {"link/x.txt", "pwned"}}},
      {"a link out, deeper", {{"primero.txt", "1"}, {"sub/", ""}, {"link/a/b/x.txt", "pwned"}}},
      {"a folder entry through a link", {{"primero.txt", "1"}, {"link/nueva/", ""}}},
      {"a file of the folder on the way", {{"primero.txt", "1"}, {"archivo/x.txt", "2"}}},
      {"an entry inside an earlier file entry", {{"primero.txt", "1"}, {"a", "2"}, {"a/b.txt", "3"}}},
      {"a file entry where a later entry's folder goes", {{"primero.txt", "1"}, {"c/d.txt", "2"}, {"c", "3"}}},
      {"a file entry where a folder entry goes", {{"primero.txt", "1"}, {"e", "2"}, {"e/", ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QString dir = testenv::tempDir();
    QDir().mkpath(dir + "/out");
    QDir().mkpath(dir + "/elsewhere");
    ASSERT_TRUE(QFile::link(dir + "/elsewhere", dir + "/out/link"));
    testenv::writeFile(dir + "/out/archivo", "user data");
    TUnzip z;
    z.setArchiveFile(makeArchive(dir + "/l.zip", c.entries));
    z.setExtractDir(dir + "/out");
    EXPECT_THROW(z.Extract(), ZipError);
    EXPECT_EQ(QDir(dir + "/out").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
              (QStringList{"archivo", "link"}));
    EXPECT_EQ(QDir(dir + "/elsewhere").entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    EXPECT_EQ(testenv::readFile(dir + "/out/archivo"), "user data");
  }
}

// A file already in the target folder under an entry's name may be a link;
// writing through it would put the entry wherever it points.
TEST(ZipArchive, ExtractionNeverWritesThroughAFileLink) {
  struct Case {
    const char* what;
    bool targetExists;
  } cases[] = {{"link to a file elsewhere", true}, {"dangling link", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QString dir = testenv::tempDir();
    QDir().mkpath(dir + "/out");
    const QString outside = dir + "/elsewhere.txt";
    if (c.targetExists) testenv::writeFile(outside, "user data");
    ASSERT_TRUE(QFile::link(outside, dir + "/out/b.txt"));
    TUnzip z;
    z.setArchiveFile(makeArchive(dir + "/l.zip", {{"a.txt", "first"}, {"b.txt", "pwned"}}));
    z.setExtractDir(dir + "/out");
    EXPECT_THROW(z.Extract(), ZipError);
    if (c.targetExists)
      EXPECT_EQ(testenv::readFile(outside), "user data");
    else
      EXPECT_FALSE(QFileInfo::exists(outside));
    EXPECT_FALSE(QFileInfo::exists(dir + "/out/a.txt")) << "refused before anything is written";
  }
}

// An entry may not grow past a fixed size, nor, past a small grace, expand
// more than a bounded ratio; nor may a whole archive. Such an archive is
// refused with a message before its bytes are held (or written) whole.
TEST(ZipArchive, ArchivesThatExpandPastTheBoundsAreRefused) {
  const QByteArray mib(TUnzip::kExpansionGrace, '\0');
  struct Case {
    const char* what;
    std::vector<Entry> entries;
    const char* said;          // part of the message; null: read
    bool understated = false;  // the headers claim 1000 bytes
    bool bigCompressed = false;  // the headers claim 3,000,000 compressed bytes
  } cases[] = {
      {"a megabyte of zeros is within the grace", {{"ok.bin", mib}}, nullptr},
      {"an entry that expands a thousandfold", {{"bomba.bin", mib.repeated(3)}}, "veces"},
      {"the same, its headers claiming little", {{"bomba.bin", mib.repeated(3)}}, "veces", true},
      // No entry holds more compressed bytes than its archive.
      {"the same, its headers claiming it compressed to more than the archive holds",
       {{"bomba.bin", mib.repeated(2)}},
       "veces",
       false,
       true},
      {"an entry past the size cap", {{"grande.bin", QByteArray(TUnzip::kMaxEntryBytes + 1, 'x'), true}}, "bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QString dir = testenv::tempDir();
    const QString path = makeArchive(dir + "/a.zip", c.entries);
    if (c.understated) {
      // The uncompressed size of the local header (at 22) and of the central
      // directory's entry (at 24).
      QByteArray bytes = testenv::readFile(path);
      const char claim[4] = {char(0xE8), char(0x03), 0, 0};
      bytes.replace(bytes.indexOf("PK\x03\x04") + 22, 4, claim, 4);
      bytes.replace(bytes.indexOf("PK\x01\x02") + 24, 4, claim, 4);
      testenv::writeFile(path, bytes);
      int code = 0;
      zip_t* za = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &code);
      ASSERT_NE(za, nullptr);
      zip_stat_t st;
      ASSERT_EQ(zip_stat_index(za, 0, 0, &st), 0);
      EXPECT_EQ(st.size, 1000u);
      zip_discard(za);
    }
    if (c.bigCompressed) {
      // The compressed size of the local header (at 18) and of the central
      // directory's entry (at 20).
      QByteArray bytes = testenv::readFile(path);
      const char claim[4] = {char(0xC0), char(0xC6), char(0x2D), 0};
      bytes.replace(bytes.indexOf("PK\x03\x04") + 18, 4, claim, 4);
      bytes.replace(bytes.indexOf("PK\x01\x02") + 20, 4, claim, 4);
      testenv::writeFile(path, bytes);
    }
    TUnzip z;
    z.setArchiveFile(path);
    z.setExtractDir(dir + "/out");
    const QString name = QString::fromLatin1(c.entries.front().name);
    QByteArray s = "old";
    if (!c.said) {
      z.ExtractToStream(name, s);
      EXPECT_EQ(s, c.entries.front().data);
      z.Extract();
      EXPECT_EQ(QFileInfo(dir + "/out/" + name).size(), c.entries.front().data.size());
      continue;
    }
    for (const auto& read :
         {std::function<void()>([&] { z.ExtractToStream(name, s); }), std::function<void()>([&] { z.Extract(); })}) {
      try {
        read();
        ADD_FAILURE() << "read";
      } catch (const ZipError& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QLatin1String(c.said))) << e.what();
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(name)) << e.what();
      }
    }
    EXPECT_TRUE(s.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(dir + "/out/" + name));
  }

  // Entries each within the grace that together expand a thousandfold.
  const QString dir = testenv::tempDir();
  TUnzip z;
  z.setArchiveFile(makeArchive(dir + "/muchas.zip", {{"1", mib}, {"2", mib}, {"3", mib}, {"4", mib}}));
  z.setExtractDir(dir + "/out");
  EXPECT_THROW(z.Extract(), ZipError);
  EXPECT_FALSE(QFileInfo::exists(dir + "/out/1"));
}

// Two entries of one name: the first is the entry of that name for every
// reading, and a delete by name removes them all.
TEST(ZipArchive, TheFirstOfTwoEntriesOfOneNameIsTheOne) {
  const QString dir = testenv::tempDir();
  // libzip writes no duplicate names: the second entry is renamed in place.
  QByteArray bytes = testenv::readFile(makeArchive(dir + "/d.zip", {{"a.txt", "uno"}, {"b.txt", "dos"}, {"c", "3"}}));
  ASSERT_EQ(bytes.count("b.txt"), 2);  // local header and central directory
  bytes.replace("b.txt", "a.txt");
  const QString path = testenv::writeFile(dir + "/d.zip", bytes);

  TUnzip z;
  z.setArchiveFile(path);
  QByteArray s;
  z.ExtractToStream("a.txt", s);
  EXPECT_EQ(s, "uno");
  z.setExtractDir(dir + "/out");
  z.Extract();
  EXPECT_EQ(testenv::readFile(dir + "/out/a.txt"), "uno");

  ASSERT_TRUE(z.OpenZipFile(path, TZipMode::zmRead));
  EXPECT_EQ(z.FileNames(), QStringList({"a.txt", "a.txt", "c"}));
  z.Delete("c");  // the rebuild keeps the one entry of that name
  EXPECT_EQ(z.FileNames(), QStringList({"a.txt"}));
  z.ExtractToStream("a.txt", s);
  EXPECT_EQ(s, "uno");

  testenv::writeFile(path, bytes);
  ASSERT_TRUE(z.OpenZipFile(path, TZipMode::zmRead));
  z.Delete("a.txt");
  EXPECT_EQ(z.FileNames(), QStringList({"c"}));
  EXPECT_EQ(methods(path), (std::map<QString, int>{{"c", ZIP_CM_DEFLATE}}));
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
