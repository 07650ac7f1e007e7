#include "platform/Registry.h"
#include "support/TestEnv.h"

#include <QFile>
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

TEST(Registry, BrokenFileIsAClearError) {
  const QString path = testenv::writeFile(testenv::tempDir() + "/bad.reg",
                                          "Windows Registry Editor Version 5.00\n[K]\n\"A\"=\"unterminated\n");
  EXPECT_THROW(Registry r(path), RegistryError);
}
