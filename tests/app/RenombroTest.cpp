#include "app/PasadaEnvio.h"
#include "app/Programa.h"
#include "cfe/efactura_sobre.h"
#include "common/LecturaXml.h"

#include "support/TestEnv.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

QString nombre(const QString& ruta) { return QFileInfo(ruta).fileName(); }

TEST(Renombro, TakesTheFirstFreeNameAndOverwritesNothing) {
  const QString d = testenv::tempDir();
  testenv::writeFile(d + "/x.xml", "xml");
  testenv::writeFile(d + "/x.txt", "txt");
  testenv::writeFile(d + "/y.txt", "y");
  testenv::writeFile(d + "/y.pro", "antes");
  testenv::writeFile(d + "/y_1.pro", "antes 1");

  EXPECT_EQ(nombre(Renombro(d + "/x.xml", ".pro")), "x.pro");
  EXPECT_EQ(nombre(Renombro(d + "/x.txt", ".pro")), "x_1.pro");  // same base name as x.xml
  EXPECT_EQ(nombre(Renombro(d + "/y.txt", ".pro")), "y_2.pro");
  EXPECT_EQ(testenv::readFile(d + "/x.pro"), "xml");
  EXPECT_EQ(testenv::readFile(d + "/x_1.pro"), "txt");
  EXPECT_EQ(testenv::readFile(d + "/y.pro"), "antes");
  EXPECT_EQ(testenv::readFile(d + "/y_1.pro"), "antes 1");
  EXPECT_EQ(testenv::readFile(d + "/y_2.pro"), "y");

  testenv::writeFile(d + "/z.datos.txt", "z");
  EXPECT_EQ(nombre(Renombro(d + "/z.datos.txt", ".err")), "z.datos.err");
  EXPECT_TRUE(Renombro(d + "/no_existe.txt", ".pro").isEmpty());
}

TEST(Renombro, InputFilesByPatternSortedWithoutFolders) {
  const QString d = testenv::tempDir();
  for (const char* n : {"b.xml", "A.XML", "c.txt", "d.xml.pro", "e.Xml"}) testenv::writeFile(d + "/" + n, "");
  QDir().mkpath(d + "/carpeta.xml");
  QStringList nombres;
  for (const QString& r : Archivos_Entrada(d, "*.xml")) nombres << nombre(r);
  EXPECT_EQ(nombres.join(" ").toStdString(), "A.XML b.xml e.Xml");
  EXPECT_TRUE(Archivos_Entrada(d + "/no_existe", "*.xml").isEmpty());
  EXPECT_TRUE(Archivos_Entrada("", "*.xml").isEmpty());
}

TEST(Renombro, ServiceAnswersByKind) {
  struct {
    const char* respuesta;
    TRespuesta tipo;
    const char* mensaje;
  } casos[] = {
      {"", TRespuesta::Ninguna, ""},
      {"Internal Server Error", TRespuesta::Ninguna, ""},
      {"<Resp><Docs><Doc><TipoDoc>111</TipoDoc></Doc></Docs></Resp>", TRespuesta::Documentos, ""},
      {"<Resp><Docs/></Resp>", TRespuesta::Documentos, ""},
      {"<Resp><ErrorCode>12</ErrorCode><ErrorMessage>Firma invalida</ErrorMessage></Resp>", TRespuesta::Rechazo,
       "Firma invalida"},
      {"<Resp><ErrorCode>0</ErrorCode><ErrorMessage>Sin novedades</ErrorMessage></Resp>", TRespuesta::SinDocumentos,
       "Sin novedades"},
      {"<Resp/>", TRespuesta::SinDocumentos, ""},
  };
  for (const auto& c : casos) {
    QString mensaje;
    EXPECT_EQ(Clasifico_Respuesta(c.respuesta, &mensaje), c.tipo) << c.respuesta;
    EXPECT_EQ(mensaje, c.mensaje) << c.respuesta;
  }
  // Nested past the bound: no answer, and its tree is never built.
  QString mensaje;
  const QString hondo = "<Resp><Docs>" + QString("<D>").repeated(201) + QString("</D>").repeated(201) + "</Docs></Resp>";
  EXPECT_EQ(Clasifico_Respuesta(hondo, &mensaje), TRespuesta::Ninguna);
  EXPECT_EQ(mensaje, "la respuesta del servicio anida mas de 200 niveles");
}

// Whether a text nests past the bound, however its tags are written; a text
// with few tags is not read a second time for it.
TEST(Renombro, NestingPastTheBoundIsToldWhateverTheTextHolds) {
  const auto anidado = [](int n) { return QString("<a>").repeated(n) + QString("</a>").repeated(n); };
  const struct {
    const char* what;
    QString texto;
    bool hondo;
  } casos[] = {
      {"200 levels", anidado(200), false},
      {"201 levels", anidado(201), true},
      {"201 levels, self-closed innermost", QString("<a>").repeated(200) + "<b/>" + QString("</a>").repeated(200), true},
      {"many tags side by side", "<r>" + QString("<a>x</a>").repeated(500) + "</r>", false},
      {"many '<' in text and comments", "<r><![CDATA[" + QString("<").repeated(300) + "]]><!--" +
                                            QString("<x>").repeated(300) + "--></r>", false},
      {"cut short past the bound", QString("<a>").repeated(250), true},
      {"no XML at all", "texto plano", false},
      {"empty", "", false},
  };
  for (const auto& c : casos) EXPECT_EQ(Anida_Demasiado_Xml(c.texto), c.hondo) << c.what;
}

// A name is logged on one line whatever it holds.
TEST(Renombro, NamesInTheLogHaveTheirControlCharactersEscaped) {
  const struct {
    QString nombre, log;
  } casos[] = {{"factura.txt", "factura.txt"},
               {"a\nProcesando archivo: b.txt", "a\\x0aProcesando archivo: b.txt"},
               {"a\rb\tc\x7f.txt", "a\\x0db\\x09c\\x7f.txt"},
               {QString::fromUtf8("se\u2028parado.txt"), "se\\x2028parado.txt"},
               {QString::fromUtf8("a\xC3\xB1o.txt"), QString::fromUtf8("a\xC3\xB1o.txt")}};
  for (const auto& c : casos) EXPECT_EQ(Nombre_Para_Log(c.nombre), c.log) << c.log.toStdString();
}

}  // namespace
