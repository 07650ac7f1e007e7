#include "platform/CodePage.h"
#include "platform/Registry.h"
#include "support/FileSizeLimit.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QStringEncoder>
#include <functional>
#include <memory>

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
      {"unterminated text",
       "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\K]\n\"A\"=\"unterminated\n\"B\"=\"bien\"\n",
       {"línea 3"}},
      {"no equals sign",
       "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\K]\n\"A\" \"x\"\n\"B\"=\"bien\"\n",
       {"línea 3"}},
      {"bad dword and stray word",
       "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\K]\n\"A\"=dword:zz\nbasura\n\"B\"=\"bien\"\n",
       {"línea 3", "línea 4"}},
      {"value before any key",
       "Windows Registry Editor Version 5.00\n\"A\"=\"x\"\n[HKEY_CURRENT_USER\\K]\n\"B\"=\"bien\"\n",
       {"línea 2"}},
      {"unknown data",
       "Windows Registry Editor Version 5.00\r\n[HKEY_CURRENT_USER\\K]\r\n\"B\"=\"bien\"\r\n\"C\"=qword:1\r\n",
       {"línea 4"}},
      {"numbers out of range",
       "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\K]\n\"A\"=dword:100000000\n\"C\"=hex(100000000):00\n"
       "\"B\"=\"bien\"\n",
       {"línea 3", "línea 4"}},
      {"text after the value",
       "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\K]\n\"A\"=\"x\" basura\n\"B\"=\"bien\"\n",
       {"línea 3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = testenv::writeFile(testenv::tempDir() + "/bad.reg", c.text);
    std::unique_ptr<Registry> r;
    ASSERT_NO_THROW(r = std::make_unique<Registry>(path));
    EXPECT_EQ(r->readString("K", "B"), "bien");
    EXPECT_FALSE(r->valueExists("K", "A"));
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
  // An expandable text is a text to the text reads, as it is to the registry's.
  EXPECT_EQ(r.valueType("K", "Expand"), RegType::String);
  EXPECT_EQ(r.readString("K", "Expand"), "%");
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
  EXPECT_EQ(again.readString("K", "Expand"), "%");
}

// An expandable text keeps its type through writes of other values, in a
// file of either format (the older one holds it in the ANSI code page), and
// becomes a plain text when the program writes it.
TEST(Registry, ExpandableTextsReadAsTextsAndKeepTheirType) {
  const QString k = "Software\\Morlanext\\Trelvano";
  struct Case {
    const char* name;
    QByteArray text;
  } cases[] = {
      {"version 5",
       "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Morlanext\\Trelvano]\r\n"
       "\"IN\"=hex(2):25,00,54,00,45,00,4d,00,50,00,25,00,5c,00,65,00,6e,00,74,00,72,00,61,00,\\\r\n"
       "  64,00,61,00,5f,00,f1,00,00,00\r\n"},
      {"REGEDIT4",
       "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Morlanext\\Trelvano]\r\n"
       "\"IN\"=hex(2):25,54,45,4d,50,25,5c,65,6e,74,72,61,64,61,5f,f1,00\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = testenv::writeFile(testenv::tempDir() + "/expand.reg", c.text);
    Registry r(path);
    EXPECT_TRUE(r.problems().isEmpty()) << r.problems().join(" | ").toStdString();
    EXPECT_EQ(r.valueType(k, "IN"), RegType::String);
    EXPECT_EQ(r.readString(k, "IN"), QString::fromUtf8("%TEMP%\\entrada_ñ"));
    ASSERT_TRUE(r.writeString(k, "RUT", "2150"));
    EXPECT_TRUE(testenv::readFile(path).contains("\"IN\"=hex(2):25,00,54,00,"))
        << testenv::readFile(path).toStdString();
    EXPECT_EQ(Registry(path).readString(k, "IN"), QString::fromUtf8("%TEMP%\\entrada_ñ"));
    ASSERT_TRUE(r.writeString(k, "IN", "/entrada"));
    EXPECT_TRUE(testenv::readFile(path).contains("\"IN\"=\"/entrada\"\r\n"));
  }
}

// A line the reader could not take is kept in the file as it stood, where
// it stood, by every later write: the person who wrote it can still mend it.
TEST(Registry, LinesItCannotReadSurviveWritesOfOtherValues) {
  const QByteArray malas[] = {
      "\"A\"=\"sin cerrar", "segunda linea del texto\"", "\"B\"=dword:zz",
      "\"C\"=qword:1",      "\"D\"=\"x\" ; de mas",      "basura\\",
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
    ASSERT_EQ(r.problems().size(), 8) << r.problems().join(" | ").toStdString();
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
  EXPECT_FALSE(again.valueExists(k, "D"));
  EXPECT_EQ(again.problems().size(), 8) << again.problems().join(" | ").toStdString();
}

// The file is read in the encoding it was written in, and a write of the
// program's values leaves every other value reading back the same: the file
// keeps its encoding, and a text that encoding cannot hold goes in the typed
// hexadecimal form. Nothing is lost, so nothing is reported.
TEST(Registry, AFileKeepsItsEncodingAndEveryValueTheProgramDidNotSet) {
  const QString k = "Software\\Morlanext\\Trelvano";
  const QString nota = QString::fromUtf8("Facturación Ñandú €");
  const QString otro = QString::fromUtf8("中文 ā €");
  const auto utf16 = [](const QString& s, QStringConverter::Encoding e) { return QByteArray(QStringEncoder(e)(s)); };
  const QString cuerpo = "[HKEY_CURRENT_USER\\Software\\Morlanext\\Trelvano]\r\n\"NOTA\"=\"" + nota +
                         "\"\r\n\"RUT\"=\"\"\r\n; revisado por Martín\r\n";
  const QString v5 = "Windows Registry Editor Version 5.00\r\n\r\n";
  struct Case {
    const char* name;
    QByteArray file;
    QByteArray start;  // the file's first bytes, before and after the write
    QByteArray nota;   // the NOTA line as the file holds it
    bool otroHex;      // the encoding cannot hold the new text
  } cases[] = {
      {"ANSI, REGEDIT4", platform::toAnsi("REGEDIT4\r\n\r\n" + cuerpo), "",
       "\"NOTA\"=\"Facturaci\xF3n \xD1"
       "and\xFA \x80\"",
       true},
      {"ANSI, no header", platform::toAnsi(cuerpo), "",
       "\"NOTA\"=\"Facturaci\xF3n \xD1"
       "and\xFA \x80\"",
       true},
      {"ANSI, version 5", platform::toAnsi(v5 + cuerpo), "Windows",
       "\"NOTA\"=\"Facturaci\xF3n \xD1"
       "and\xFA \x80\"",
       true},
      {"UTF-8", (v5 + cuerpo).toUtf8(), "Windows", ("\"NOTA\"=\"" + nota + "\"").toUtf8(), false},
      {"UTF-8, mark", "\xEF\xBB\xBF" + (v5 + cuerpo).toUtf8(), "\xEF\xBB\xBFWindows",
       ("\"NOTA\"=\"" + nota + "\"").toUtf8(), false},
      {"UTF-16LE, mark", "\xFF\xFE" + utf16(v5 + cuerpo, QStringConverter::Utf16LE), "\xFF\xFEW",
       utf16("\"NOTA\"=\"" + nota + "\"", QStringConverter::Utf16LE), false},
      {"UTF-16BE, mark", "\xFE\xFF" + utf16(v5 + cuerpo, QStringConverter::Utf16BE), QByteArray("\xFE\xFF\x00W", 4),
       utf16("\"NOTA\"=\"" + nota + "\"", QStringConverter::Utf16BE), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = testenv::writeFile(testenv::tempDir() + "/codificado.reg", c.file);
    Registry r(path);
    EXPECT_TRUE(r.problems().isEmpty()) << r.problems().join(" | ").toStdString();
    EXPECT_EQ(r.readString(k, "NOTA"), nota);
    ASSERT_TRUE(r.writeString(k, "RUT", "2150"));
    ASSERT_TRUE(r.writeString(k, "OTRO", otro));
    const QByteArray file = testenv::readFile(path);
    EXPECT_TRUE(file.startsWith(c.start)) << file.left(8).toHex().toStdString();
    EXPECT_TRUE(file.contains(c.nota)) << file.toStdString();
    EXPECT_EQ(file.contains("\"OTRO\"=hex(1):"), c.otroHex) << file.toStdString();
    EXPECT_FALSE(QFile::exists(path + ".bak"));
    Registry again(path);
    EXPECT_TRUE(again.problems().isEmpty()) << again.problems().join(" | ").toStdString();
    EXPECT_EQ(again.readString(k, "NOTA"), nota);
    EXPECT_EQ(again.readString(k, "RUT"), "2150");
    EXPECT_EQ(again.readString(k, "OTRO"), otro);
    EXPECT_TRUE(again.exportText().contains(QString::fromUtf8("; revisado por Martín\r\n")));
  }
}

// An ANSI file whose last byte that is not UTF-8 goes with a value the
// program changes: what is left must not then read as UTF-8.
TEST(Registry, AnAnsiFileIsNotReadAsUtf8AfterAWrite) {
  const QString k = "Software\\Morlanext\\Trelvano";
  const QString path = testenv::writeFile(testenv::tempDir() + "/ansi.reg",
                                          "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Morlanext\\Trelvano]\r\n"
                                          "\"NOTA\"=\"Facturaci\xF3n\"\r\n\"MARCA\"=\"\xC3\xB1\"\r\n");
  Registry r(path);
  EXPECT_EQ(r.readString(k, "MARCA"), QString::fromUtf8("Ã±"));
  ASSERT_TRUE(r.writeString(k, "NOTA", "nada"));
  Registry again(path);
  EXPECT_EQ(again.readString(k, "MARCA"), QString::fromUtf8("Ã±"));
  EXPECT_EQ(again.readString(k, "NOTA"), "nada");
}

// Bytes the file's byte-order mark says it cannot hold are not mended
// silently: they are reported, and the file as it was is kept beside it.
TEST(Registry, BytesItsMarkCannotReadAreReported) {
  const QString path = testenv::writeFile(testenv::tempDir() + "/marca.reg",
                                          "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n\r\n"
                                          "[HKEY_CURRENT_USER\\K]\r\n\"NOTA\"=\"Facturaci\xF3n\"\r\n");
  Registry r(path);
  ASSERT_EQ(r.problems().size(), 1);
  ASSERT_TRUE(r.writeString("K", "RUT", "2150"));
  EXPECT_TRUE(testenv::readFile(path + ".bak").contains("Facturaci\xF3n"));
}

// Editors end lines in CR LF, LF or CR alone; the file reads the same in
// each, and a write keeps every value it did not set.
TEST(Registry, LinesEndInCrLfLfOrCrAlone) {
  const QString k = "Software\\Morlanext\\Trelvano";
  const QStringList lineas = {"Windows Registry Editor Version 5.00",
                              "",
                              "[HKEY_CURRENT_USER\\Software\\Morlanext\\Trelvano]",
                              "\"RUT\"=\"214844360018\"",
                              "\"IN\"=\"/datos/entrada\"",
                              "\"PDF\"=\"/datos/pdf\"",
                              "\"LOG\"=\"SI\"",
                              "\"URLSERVICIO\"=\"http://127.0.0.1:8080/ws\"",
                              ""};
  struct Case {
    const char* name;
    QString text;
  } cases[] = {
      {"CR LF", lineas.join("\r\n")},
      {"LF", lineas.join("\n")},
      {"CR alone", lineas.join("\r")},
      {"CR alone, no line end at the end", lineas.mid(0, lineas.size() - 1).join("\r")},
      {"mixed", lineas.mid(0, 4).join("\r") + "\n" + lineas.mid(4).join("\r\n")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = testenv::writeFile(testenv::tempDir() + "/fines.reg", c.text.toUtf8());
    Registry r(path);
    EXPECT_TRUE(r.problems().isEmpty()) << r.problems().join(" | ").toStdString();
    ASSERT_TRUE(r.writeString(k, "CHEQUEO", "SI"));
    Registry again(path);
    EXPECT_EQ(again.readString(k, "RUT"), "214844360018");
    EXPECT_EQ(again.readString(k, "IN"), "/datos/entrada");
    EXPECT_EQ(again.readString(k, "PDF"), "/datos/pdf");
    EXPECT_EQ(again.readString(k, "LOG"), "SI");
    EXPECT_EQ(again.readString(k, "URLSERVICIO"), "http://127.0.0.1:8080/ws");
    EXPECT_EQ(again.readString(k, "CHEQUEO"), "SI");
    EXPECT_EQ(again.valueNames("Software\\Morlanext"), QStringList{});
  }
}

// A key header the reader cannot take: it is named, and the values under it
// stay under it, as they stood, through every write; none is read into the
// key before it, nor written there.
TEST(Registry, ValuesUnderAHeaderItCannotReadStayUnderIt) {
  const QString k = "Software\\Morlanext\\Trelvano";
  const QByteArray bloque =
      "\"RUT\"=\"2150\"\r\n"
      "\"IN\"=\"/entrada\"\r\n";
  struct Case {
    const char* name;
    QByteArray header;
  } cases[] = {
      {"comment after it", "[HKEY_CURRENT_USER\\Software\\Morlanext\\Trelvano] ; mis ajustes"},
      {"not closed", "[HKEY_CURRENT_USER\\Software\\Morlanext\\Trelvano"},
      {"text after it", "[HKEY_CURRENT_USER\\Software\\Morlanext\\Trelvano]x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QByteArray text =
        "Windows Registry Editor Version 5.00\r\n\r\n"
        "[HKEY_CURRENT_USER\\Software\\Morlanext]\r\n"
        "@=\"por defecto\"\r\n"
        "\"DEBUG\"=dword:00000000\r\n\r\n" +
        c.header + "\r\n" + bloque;
    const QString path = testenv::writeFile(testenv::tempDir() + "/encabezado.reg", text);
    QFile::remove(path + ".bak");
    Registry r(path);
    ASSERT_EQ(r.problems().size(), 1) << r.problems().join(" | ").toStdString();
    EXPECT_TRUE(r.problems()[0].startsWith("línea 7")) << r.problems()[0].toStdString();
    EXPECT_EQ(r.valueNames("Software\\Morlanext"), (QStringList{"", "DEBUG"}));
    EXPECT_FALSE(r.keyExists(k));
    ASSERT_TRUE(r.writeString(k, "PDF", "/pdf"));
    ASSERT_TRUE(r.writeInteger("Software\\Morlanext", "DEBUG", 1));
    // A value written later into the key before it does not fall under it.
    ASSERT_TRUE(r.writeInteger("Software\\Morlanext", "USESTREAM", 1));
    const QByteArray file = testenv::readFile(path);
    EXPECT_TRUE(file.contains(c.header + "\r\n" + bloque)) << file.toStdString();
    EXPECT_EQ(testenv::readFile(path + ".bak"), text);
    // It reads back as it was written.
    Registry copia;
    copia.importText(r.exportText());
    EXPECT_EQ(copia.exportText(), r.exportText());
    Registry again(path);
    EXPECT_EQ(again.valueNames("Software\\Morlanext"), (QStringList{"", "DEBUG", "USESTREAM"}));
    EXPECT_EQ(again.readInteger("Software\\Morlanext", "USESTREAM"), 1u);
    EXPECT_EQ(again.valueNames(k), QStringList{"PDF"});
    EXPECT_EQ(again.problems().size(), 1) << again.problems().join(" | ").toStdString();
  }
}

// The ".bak" is the file as it was before the program first changed it:
// later writes, while the file still holds lines it keeps unread, leave it
// alone. A person's new edit that a rewrite would change (here its line
// ends) is copied again before the next write.
TEST(Registry, TheBackupIsTheFileBeforeTheProgramFirstChangedIt) {
  const QString k = "Software\\Morlanext\\Trelvano";
  // A stray byte the file's mark cannot read, and a line the reader cannot take.
  const QByteArray original =
      "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n\r\n"
      "[HKEY_CURRENT_USER\\Software\\Morlanext\\Trelvano]\r\n"
      "\"NOTA\"=\"Facturaci\xF3n\"\r\n"
      "basura\r\n";
  const QString path = testenv::writeFile(testenv::tempDir() + "/copia.reg", original);
  QFile::remove(path + ".bak");
  Registry r(path);
  ASSERT_TRUE(r.writeString(k, "RUT", "1"));
  EXPECT_EQ(testenv::readFile(path + ".bak"), original);
  ASSERT_TRUE(r.writeString(k, "RUT", "2"));
  ASSERT_TRUE(Registry(path).writeString(k, "IN", "/entrada"));
  EXPECT_EQ(testenv::readFile(path + ".bak"), original);

  // A person edits the file again.
  const QByteArray editado = testenv::readFile(path).replace("\r\n", "\n") + "otra basura\n";
  testenv::writeFile(path, editado);
  ASSERT_TRUE(r.writeString(k, "RUT", "3"));
  EXPECT_EQ(testenv::readFile(path + ".bak"), editado);
  EXPECT_EQ(Registry(path).readString(k, "RUT"), "3");
}

// A DWORD in the typed hexadecimal form, as Windows also writes it: four
// bytes, least significant first. It keeps that form until the program
// writes it; with another number of bytes it is not a DWORD.
TEST(Registry, Hex4IsADword) {
  const QString path = testenv::writeFile(testenv::tempDir() + "/hex4.reg",
                                          "Windows Registry Editor Version 5.00\r\n\r\n"
                                          "[HKEY_CURRENT_USER\\K]\r\n"
                                          "\"Cuatro\"=hex(4):2a,01,00,00\r\n"
                                          "\"Grande\"=hex(4):ff,ff,ff,ff\r\n"
                                          "\"Corto\"=hex(4):2a,00\r\n");
  Registry r(path);
  EXPECT_TRUE(r.problems().isEmpty()) << r.problems().join(" | ").toStdString();
  EXPECT_EQ(r.valueType("K", "Cuatro"), RegType::Integer);
  EXPECT_EQ(r.readInteger("K", "Cuatro"), 0x12Au);
  EXPECT_EQ(r.readInteger("K", "Grande"), 0xFFFFFFFFu);
  EXPECT_EQ(r.valueType("K", "Corto"), RegType::Binary);
  EXPECT_THROW(r.readInteger("K", "Corto"), RegistryError);
  ASSERT_TRUE(r.writeInteger("K", "Grande", 7));
  const QByteArray file = testenv::readFile(path);
  EXPECT_TRUE(file.contains("\"Cuatro\"=hex(4):2a,01,00,00\r\n")) << file.toStdString();
  EXPECT_TRUE(file.contains("\"Grande\"=dword:00000007\r\n")) << file.toStdString();
  EXPECT_TRUE(file.contains("\"Corto\"=hex(4):2a,00\r\n")) << file.toStdString();
  Registry again(path);
  EXPECT_EQ(again.readInteger("K", "Cuatro"), 0x12Au);
  EXPECT_EQ(again.readInteger("K", "Grande"), 7u);
}

// A file in UTF-8 but for a stray byte is read in the ANSI code page, every
// byte kept, and the reader says so (where the first stray byte is). A file
// of the code page alone says nothing.
TEST(Registry, AUtf8FileWithAStrayByteIsReadAsAnsiAndSaysSo) {
  const QString k = "Software\\Morlanext\\Trelvano";
  struct Case {
    const char* name;
    QByteArray file;
    QString nota;  // as read
    bool dicho;
  } cases[] = {
      {"UTF-8 and one stray byte",
       "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Morlanext\\Trelvano]\r\n"
       "\"NOTA\"=\"Compa\xC3\xB1\xC3\xAD"
       "a\"\r\n\"OTRA\"=\"a\xF3\"\r\n",
       QString::fromUtf8("CompaÃ±Ã\u00ada"), true},
      {"ANSI only",
       "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Morlanext\\Trelvano]\r\n"
       "\"NOTA\"=\"Compa\xF1\xED"
       "a\"\r\n\"OTRA\"=\"a\xF3\"\r\n",
       QString::fromUtf8("Compañía"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = testenv::writeFile(testenv::tempDir() + "/mezcla.reg", c.file);
    Registry r(path);
    EXPECT_EQ(r.readString(k, "NOTA"), c.nota);
    ASSERT_EQ(r.problems().size(), c.dicho ? 1 : 0) << r.problems().join(" | ").toStdString();
    if (c.dicho) {
      EXPECT_TRUE(r.problems()[0].contains("UTF-8")) << r.problems()[0].toStdString();
      EXPECT_TRUE(r.problems()[0].contains("línea 5")) << r.problems()[0].toStdString();
    }
    ASSERT_TRUE(r.writeString(k, "RUT", "2150"));
    EXPECT_TRUE(testenv::readFile(path).contains(c.file.mid(c.file.indexOf("\"NOTA\""))))
        << testenv::readFile(path).toStdString();
  }
}
