#include "platform/Registry.h"
#include "support/FileSizeLimit.h"
#include "support/TestEnv.h"

#include <QFile>
#include <functional>
#include <memory>
#include <gtest/gtest.h>

using platform::RegType;
using platform::Registry;
using platform::RegistryError;

TEST(Registry, NamesAreCaseInsensitiveAndKeepTheirFirstSpelling) {
  Registry r;
  r.writeString("Software\\Morlanext\\Trelvano", "Rut", "2150");
  EXPECT_TRUE(r.keyExists("SOFTWARE\\morlanext\\TRELVANO"));
  EXPECT_TRUE(r.keyExists("software\\MORLANEXT"));
  EXPECT_EQ(r.readString("software\\morlanext\\trelvano", "RUT"), "2150");
  r.writeString("SOFTWARE\\MORLANEXT\\TRELVANO", "RUT", "99");
  EXPECT_EQ(r.valueNames("Software\\Morlanext\\Trelvano"), QStringList{"Rut"});
  EXPECT_EQ(r.readString("Software\\Morlanext\\Trelvano", "rut"), "99");
}

TEST(Registry, TypedReadsRaiseTheInvalidTypeError) {
  Registry r;
  r.writeString("K", "S", "text");
  r.writeInteger("K", "D", 7);
  EXPECT_EQ(r.readInteger("K", "D"), 7u);
  EXPECT_EQ(r.readString("K", "missing"), "");
  EXPECT_THROW(r.readString("K", "D"), RegistryError);
  EXPECT_THROW(r.readInteger("K", "S"), RegistryError);
  EXPECT_THROW(r.readInteger("K", "missing"), RegistryError);
  try {
    r.readString("K", "D");
  } catch (const RegistryError& e) {
    EXPECT_STREQ(e.what(), "Invalid data type for 'D'");
  }
  // Reading never creates anything.
  EXPECT_FALSE(r.keyExists("Other"));
  EXPECT_EQ(r.readString("Other", "X"), "");
  EXPECT_FALSE(r.keyExists("Other"));
}

TEST(Registry, FileSurvivesSaveAndReloadAndIsReadable) {
  const QString path = testenv::tempDir() + "/reg/user.reg";
  {
    Registry r(path);
    r.writeString("Software\\Morlanext\\Trelvano", "IN", "C:\\entrada\\\"nueva\" carpeta");
    r.writeString("Software\\Morlanext\\Trelvano", "Nombre", "Compañía Ñandú");
    r.writeInteger("Software\\Morlanext", "DEBUG", 1);
    r.writeInteger("Software\\Morlanext\\Proxy", "PORT", 0xFFFFFFFFu);
    r.createKey("Software\\Morlanext\\Empty Key");
  }
  const QByteArray text = testenv::readFile(path);
  EXPECT_TRUE(text.startsWith("Windows Registry Editor Version 5.00\r\n"));
  EXPECT_TRUE(text.contains("[HKEY_CURRENT_USER\\Software\\Morlanext\\Trelvano]\r\n"));
  EXPECT_TRUE(text.contains("\"IN\"=\"C:\\\\entrada\\\\\\\"nueva\\\" carpeta\"\r\n"));
  EXPECT_TRUE(text.contains("\"DEBUG\"=dword:00000001\r\n"));
  EXPECT_TRUE(text.contains(QString("Compañía Ñandú").toUtf8()));

  Registry again(path);
  EXPECT_EQ(again.readString("software\\morlanext\\trelvano", "in"), "C:\\entrada\\\"nueva\" carpeta");
  EXPECT_EQ(again.readString("Software\\Morlanext\\Trelvano", "NOMBRE"), "Compañía Ñandú");
  EXPECT_EQ(again.readInteger("Software\\Morlanext", "Debug"), 1u);
  EXPECT_EQ(again.readInteger("Software\\Morlanext\\Proxy", "port"), 0xFFFFFFFFu);
  EXPECT_TRUE(again.keyExists("Software\\Morlanext\\Empty Key"));
  EXPECT_EQ(again.exportText().toUtf8(), text);
}

TEST(Registry, HandEditedFileIsRead) {
  const QString path = testenv::writeFile(testenv::tempDir() + "/hand.reg",
                                          "Windows Registry Editor Version 5.00\n\n"
                                          "; a comment\n"
                                          "[HKEY_CURRENT_USER\\Software\\Morlanext\\Trelvano]\n"
                                          "\"CHEQUEO\"=\"SI\"\n"
                                          "\"SilenceMail\"=dword:0000000a\n");
  Registry r(path);
  EXPECT_EQ(r.readString("Software\\Morlanext\\Trelvano", "chequeo"), "SI");
  EXPECT_EQ(r.readInteger("Software\\Morlanext\\Trelvano", "SILENCEMAIL"), 10u);
  EXPECT_EQ(r.valueType("Software\\Morlanext\\Trelvano", "Chequeo"), RegType::String);
}

// A file a person broke by hand: every good value is still read, each bad
// line is named by its number and skipped, and nothing is thrown.
TEST(Registry, BadLinesAreReportedByNumberAndSkipped) {
  struct Case {
    const char* name;
    const char* text;
    QStringList problemLines;  // "línea N" of each line skipped
  } cases[] = {
      {"unterminated text", "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\K]\n\"A\"=\"unterminated\n\"B\"=\"bien\"\n",
       {"línea 3"}},
      {"no equals sign", "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\K]\n\"A\" \"x\"\n\"B\"=\"bien\"\n", {"línea 3"}},
      {"bad dword and stray word",
       "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\K]\n\"A\"=dword:zz\nbasura\n\"B\"=\"bien\"\n", {"línea 3", "línea 4"}},
      {"value before any key", "Windows Registry Editor Version 5.00\n\"A\"=\"x\"\n[HKEY_CURRENT_USER\\K]\n\"B\"=\"bien\"\n",
       {"línea 2"}},
      {"unknown data", "Windows Registry Editor Version 5.00\r\n[HKEY_CURRENT_USER\\K]\r\n\"B\"=\"bien\"\r\n\"C\"=qword:1\r\n",
       {"línea 4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = testenv::writeFile(testenv::tempDir() + "/bad.reg", c.text);
    std::unique_ptr<Registry> r;
    ASSERT_NO_THROW(r = std::make_unique<Registry>(path));
    EXPECT_EQ(r->readString("K", "B"), "bien");
    ASSERT_EQ(r->problems().size(), c.problemLines.size()) << r->problems().join(" | ").toStdString();
    for (int i = 0; i < c.problemLines.size(); ++i)
      EXPECT_TRUE(r->problems()[i].startsWith(c.problemLines[i])) << r->problems()[i].toStdString();
    // The first write keeps the file as the person left it beside it.
    QFile::remove(path + ".bak");
    ASSERT_TRUE(r->writeString("K", "C", "nuevo"));
    EXPECT_EQ(testenv::readFile(path + ".bak"), QByteArray(c.text));
    EXPECT_EQ(Registry(path).readString("K", "B"), "bien");
  }
}

// Two processes (or a person with an editor) and the program share the
// file: a write takes the file as it is now and changes only its own value.
TEST(Registry, WritesKeepWhatOthersWroteMeanwhile) {
  const QString path = testenv::tempDir() + "/shared.reg";
  const QString k = "Software\\Morlanext\\Trelvano";
  Registry uno(path), otro(path);
  ASSERT_TRUE(uno.writeString(k, "RUT", "1"));
  ASSERT_TRUE(otro.writeString(k, "IN", "/entrada"));
  EXPECT_EQ(uno.readString(k, "IN"), "/entrada");  // reads see the other's write
  ASSERT_TRUE(uno.writeString(k, "PDF", "/pdf"));
  // A hand edit while both run.
  QString texto = QString::fromUtf8(testenv::readFile(path));
  texto.replace("\"RUT\"=\"1\"", "\"RUT\"=\"2150\"");
  testenv::writeFile(path, texto.toUtf8());
  ASSERT_TRUE(otro.writeInteger(k, "DEBUG", 1));
  Registry despues(path);
  EXPECT_EQ(despues.readString(k, "RUT"), "2150");
  EXPECT_EQ(despues.readString(k, "IN"), "/entrada");
  EXPECT_EQ(despues.readString(k, "PDF"), "/pdf");
  EXPECT_EQ(despues.readInteger(k, "DEBUG"), 1u);
  EXPECT_EQ(uno.readString(k, "RUT"), "2150");
  EXPECT_FALSE(QFile::exists(path + ".lock"));
}

// A save the file system refuses (here: the file size limit of the process)
// leaves memory as the file is, and says so.
TEST(Registry, FailedSaveChangesNothing) {
  const QString path = testenv::tempDir() + "/limit.reg";
  const QString k = "Software\\Morlanext\\Trelvano";
  Registry r(path);
  ASSERT_TRUE(r.writeString(k, "RUT", "2150"));
  const QByteArray antes = testenv::readFile(path);
  struct Case {
    const char* name;
    std::function<bool(Registry&)> write;
  } cases[] = {
      {"text", [&](Registry& x) { return x.writeString(k, "RUT", QString(4096, 'x')); }},
      {"number", [&](Registry& x) { return x.writeInteger(k, "Grande" + QString(4096, 'n'), 7); }},
      {"new key", [&](Registry& x) { return x.createKey(k + "\\" + QString(4096, 'c')); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      testenv::FileSizeLimit limit(antes.size() + 64);
      EXPECT_FALSE(c.write(r));
    }
    EXPECT_EQ(testenv::readFile(path), antes);
    EXPECT_EQ(r.readString(k, "RUT"), "2150");
    EXPECT_EQ(r.valueNames(k), QStringList{"RUT"});
    EXPECT_EQ(r.subKeys(k), QStringList{});
  }
}

// Whatever characters a text holds, it is written in a form the file reads
// back the same. The quoted form stays for every text it can hold (people
// edit this file by hand); the others are written as the export format's
// typed hexadecimal form, in lines a text editor shows whole.
TEST(Registry, EveryTextReadsBackAsWrittenThroughTheFile) {
  const QString k = "Software\\Morlanext\\Trelvano";
  const QString largo = QString(120, u'x') + u'\n' + QString(120, u'y');
  struct Case {
    const char* name;
    QString value;
    bool plain;  // the quoted form holds it
  } cases[] = {
      {"empty", "", true},
      {"quotes and backslashes", "C:\\dir\\\"sub\"\\", true},
      {"tab", "a\tb", true},
      {"latin-1", "Compañía Ñandú", true},
      {"outside latin-1", QString::fromUtf8("Ελληνικά 中文 €"), true},
      {"outside the BMP", QString::fromUtf8("nota \xF0\x9F\x98\x80 \xF0\x9D\x84\x9E"), true},
      {"line feed", "primera\nsegunda", false},
      {"CR LF", "primera\r\nsegunda\r\n", false},
      {"lone CR", "a\rb", false},
      {"ends in CR", "a\r", false},
      {"line break and quotes", "\"a\"\n\\b\\", false},
      {"NUL inside", QString::fromUtf16(u"a\u0000b", 3), false},
      {"NUL at the end", QString::fromUtf16(u"ab\u0000", 3), false},
      {"only NUL", QString::fromUtf16(u"\u0000", 1), false},
      {"lone high surrogate", QString(QChar(0xD83D)) + "x", false},
      {"lone low surrogate", "x" + QString(QChar(0xDE00)), false},
      {"long, several lines", largo, false},
  };
  const QString path = testenv::tempDir() + "/texts.reg";
  {
    Registry r(path);
    for (const Case& c : cases) ASSERT_TRUE(r.writeString(k, c.name, c.value)) << c.name;
  }
  const QString file = QString::fromUtf8(testenv::readFile(path));
  Registry again(path);
  EXPECT_TRUE(again.problems().isEmpty()) << again.problems().join(" | ").toStdString();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(again.valueType(k, c.name), RegType::String);
    EXPECT_EQ(again.readString(k, c.name), c.value);
    const QString linea = "\r\n\"" + QString::fromLatin1(c.name) + "\"=";
    ASSERT_TRUE(file.contains(linea)) << file.toStdString();
    const QString data = file.mid(file.indexOf(linea) + linea.size());
    EXPECT_EQ(data.startsWith("\""), c.plain) << data.left(40).toStdString();
    if (!c.plain) {
      EXPECT_TRUE(data.startsWith("hex(1):")) << data.left(40).toStdString();
    }
  }
  for (const QString& l : file.split("\r\n")) EXPECT_LE(l.size(), 80) << l.toStdString();
  // A write of another value leaves them as they were.
  ASSERT_TRUE(again.writeString(k, "otro", "x"));
  Registry third(path);
  for (const Case& c : cases) EXPECT_EQ(third.readString(k, c.name), c.value) << c.name;
  EXPECT_EQ(third.exportText(), again.exportText());
}

// The typed hexadecimal values as the Windows editor exports them: a text
// (type 1, UTF-16LE with its NUL) is a text, long lines go on after a
// backslash, and a value of another hexadecimal type keeps its type.
TEST(Registry, HexadecimalValuesAsTheWindowsEditorWritesThem) {
  const QString path =
      testenv::writeFile(testenv::tempDir() + "/hex.reg",
                         "Windows Registry Editor Version 5.00\r\n\r\n"
                         "[HKEY_CURRENT_USER\\K]\r\n"
                         "\"Texto\"=hex(1):48,00,6f,00,6c,00,61,00,0d,00,0a,00,43,00,68,00,61,00,75,00,\\\r\n"
                         "  00,00\r\n"
                         "@=hex(1):41,00\r\n"
                         "\"Bin\"=hex:01,02,\\\r\n"
                         "  ff\r\n"
                         "\"Expand\"=hex(2):25,00,00,00\r\n"
                         "\"Impar\"=hex(1):41,00,42\r\n"
                         "\"Malo\"=hex:zz\r\n");
  Registry r(path);
  EXPECT_EQ(r.readString("K", "Texto"), "Hola\r\nChau");
  EXPECT_EQ(r.readString("K", ""), "A");
  EXPECT_EQ(r.valueType("K", "Bin"), RegType::Binary);
  EXPECT_EQ(r.valueType("K", "Expand"), RegType::Binary);
  EXPECT_THROW(r.readString("K", "Expand"), RegistryError);
  EXPECT_FALSE(r.valueExists("K", "Impar"));
  EXPECT_FALSE(r.valueExists("K", "Malo"));
  ASSERT_EQ(r.problems().size(), 2) << r.problems().join(" | ").toStdString();
  EXPECT_TRUE(r.problems()[0].startsWith("línea 10")) << r.problems()[0].toStdString();
  EXPECT_TRUE(r.problems()[1].startsWith("línea 11")) << r.problems()[1].toStdString();

  ASSERT_TRUE(r.writeString("K", "Nuevo", "x"));
  const QByteArray file = testenv::readFile(path);
  EXPECT_TRUE(file.contains("\"Bin\"=hex:01,02,ff\r\n")) << file.toStdString();
  EXPECT_TRUE(file.contains("\"Expand\"=hex(2):25,00,00,00\r\n")) << file.toStdString();
  Registry again(path);
  EXPECT_EQ(again.readString("K", "Texto"), "Hola\r\nChau");
}

// A line the reader could not take is kept in the file as it stood, where
// it stood, by every later write: the person who wrote it can still mend it.
TEST(Registry, LinesItCannotReadSurviveWritesOfOtherValues) {
  const QByteArray malas[] = {
      "\"A\"=\"sin cerrar", "segunda linea del texto\"", "\"B\"=dword:zz", "\"C\"=qword:1", "basura\\",
  };
  QByteArray text =
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "; comentario de quien lo edito\r\n"
      "\"Suelto\"=\"antes de toda clave\"\r\n\r\n"
      "[HKEY_CURRENT_USER\\Software\\Morlanext\\Trelvano]\r\n"
      "@=\"por defecto\"\r\n"
      "\"mala tras el valor por defecto\r\n"
      "\"IN\"=\"/entrada\"\r\n";
  for (const QByteArray& l : malas) text += l + "\r\n";
  text += "\"RUT\"=\"2150\"\r\n";
  const QString path = testenv::writeFile(testenv::tempDir() + "/kept.reg", text);
  const QString k = "Software\\Morlanext\\Trelvano";
  {
    Registry r(path);
    ASSERT_EQ(r.problems().size(), 7) << r.problems().join(" | ").toStdString();
    ASSERT_TRUE(r.writeString(k, "PDF", "/pdf"));
    ASSERT_TRUE(r.writeString(k, "RUT", "99"));
    ASSERT_TRUE(r.deleteValue(k, "IN"));
  }
  const QByteArray file = testenv::readFile(path);
  EXPECT_TRUE(file.contains("; comentario de quien lo edito\r\n")) << file.toStdString();
  EXPECT_TRUE(file.contains("\"Suelto\"=\"antes de toda clave\"\r\n")) << file.toStdString();
  // Once, after the value it followed (the default value has no name).
  EXPECT_EQ(file.count("\"mala tras el valor por defecto\r\n"), 1) << file.toStdString();
  EXPECT_TRUE(file.contains("@=\"por defecto\"\r\n\"mala tras el valor por defecto\r\n")) << file.toStdString();
  QByteArray seguidas;
  for (const QByteArray& l : malas) seguidas += l + "\r\n";
  EXPECT_TRUE(file.contains(seguidas)) << file.toStdString();
  Registry again(path);
  EXPECT_EQ(again.readString(k, "RUT"), "99");
  EXPECT_EQ(again.readString(k, "PDF"), "/pdf");
  EXPECT_FALSE(again.valueExists(k, "IN"));
  EXPECT_EQ(again.problems().size(), 7) << again.problems().join(" | ").toStdString();
}
