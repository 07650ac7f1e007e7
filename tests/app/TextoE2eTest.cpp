// Text-record files through the send pass: each is read as written, every
// field in its place and every character carried to the service as the PDF
// prints it, or it is set aside unposted with a message that names the
// record, the line, the field and the text.

#include "PasadaFixture.h"

#include "cfe/efactura_sobre.h"
#include "support/PdfProbe.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>
#include <QDomDocument>
#include <QFileInfo>

namespace {

using platform::DialogKind;

class TextoE2e : public pasada::ConEntorno<> {};

// The envelopes the service received, as it reads them: one character per byte.
QList<QDomDocument> sobresRecibidos(const sandbox::Server& s) {
  QList<QDomDocument> sobres;
  for (const sandbox::RecordedRequest& p : s.requests()) {
    if (!p.path.endsWith("/EDoc")) continue;
    QDomDocument d;
    EXPECT_TRUE(d.setContent(QString::fromLatin1(sandbox::decodeEnvelopeBody(p.body))));
    sobres << d;
  }
  return sobres;
}

// The sample invoice with its first line that starts with `inicio` replaced.
QByteArray conLinea(const QByteArray& inicio, const QByteArray& nueva) {
  QByteArray t = testenv::readFile(pasada::Muestra("efactura_111.txt"));
  const qsizetype i = t.startsWith(inicio) ? 0 : t.indexOf("\n" + inicio) + 1;
  EXPECT_TRUE(i == 0 ? t.startsWith(inicio) : i > 0) << inicio.toStdString();
  return t.replace(i, t.indexOf("\r\n", i) - i, nueva);
}

TEST_F(TextoE2e, RecordsThatWouldNotReadAsWrittenAreSetAsideUnposted) {
  const QByteArray muestra = testenv::readFile(pasada::Muestra("efactura_111.txt"));
  const QByteArray nombre =
      "R~2~UY~219999830019~~Constructora Norte | Hijos SRL~Av. Italia 4500~Montevideo~Montevideo~";
  QByteArray referencias = muestra;
  for (int i = 1; i <= 41; ++i) referencias += "F~111~A~" + QByteArray::number(1000 + i) + "~\r\n";
  struct {
    const char* archivo;
    QByteArray contenido;
    const char* mensaje;
  } casos[] = {
      {"comilla_sin_cerrar.txt", conLinea("L~3~", "L~3~\"Cano PVC 1/2 x 3m~12~Unid~89.90~1078.80"),
       "Error: Registro L (linea 4), campo 2 (nombre_del_producto): comillas sin cerrar "
       "\"\"Cano PVC 1/2 x 3m~12~Unid~89.90~1078.80\""},
      {"linea_cortada.txt", conLinea("L~3~", "L~3~Cano PVC~12~Unid~89.90"),
       "Error: Registro L (linea 4), campo 6 (Monto_Item): falta el campo; el registro termina en \"89.90\""},
      {"barra_en_nombre.txt", conLinea("R~", nombre + "Uruguay"),
       "Error: Registro R (linea 3), campo 10: campo de mas (\"|\" tambien separa campos) \"Uruguay\""},
      // The country name left empty: the shift leaves only an empty field over.
      {"barra_sin_pais.txt", conLinea("R~", nombre),
       "Error: Registro R (linea 3), campo 10: campo de mas (\"|\" tambien separa campos) \"\""},
      {"dos_documentos.txt", muestra + QByteArray(muestra).replace("~1203~", "~1204~"),
       "Error: Registro C (linea 9), campo 1 (TipoCFE): segundo documento en el archivo (el primero en la linea 1) "
       "\"111\""},
      {"numero_con_letra.txt", QByteArray(muestra).replace("~1203~", "~37O2~"),
       "Error: Registro C (linea 1), campo 3 (Numero): numero no valido \"37O2\""},
      {"numero_con_blanco.txt", QByteArray(muestra).replace("~1203~", "~ 3701~"),
       "Error: Registro C (linea 1), campo 3 (Numero): numero no valido \" 3701\""},
      // Read whole, but more references than a CFE carries: none is left out.
      {"cuarenta_y_una_referencias.txt", referencias,
       "Error: Referencia 41 de 41: el CFE lleva a lo sumo 40 referencias"},
  };
  QStringList quedan;
  for (const auto& c : casos) {
    e.EscriboEntrada(c.archivo, c.contenido);
    quedan << QFileInfo(c.archivo).completeBaseName() + ".err";
  }
  // An inch mark inside a name is text: the line goes as written.
  e.EscriboEntrada("pulgada.txt", conLinea("L~3~", "L~3~Cano PVC 1/2\" x 3m~12~Unid~89.90~1078.80~CAN-12"));
  quedan << "pulgada.pro";
  quedan.sort();
  ASSERT_TRUE(e.Arranco(e.dir + "/Trelvano.db"));
  e.Envio();

  EXPECT_EQ(e.Entrada().join(" ").toStdString(), quedan.join(" ").toStdString()) << e.TextoLog().toStdString();
  const QStringList errores = testenv::dialogs().messages(DialogKind::Error);
  for (const auto& c : casos) {
    SCOPED_TRACE(c.archivo);
    EXPECT_TRUE(errores.contains(QString::fromUtf8(c.mensaje))) << errores.join("\n").toStdString();
    EXPECT_TRUE(e.TextoLog().contains("Error en el archivo " + QString::fromLatin1(c.archivo) + ": " +
                                      QString::fromUtf8(c.mensaje)))
        << e.TextoLog().toStdString();
  }

  // Only the inch-mark invoice was posted, its line whole.
  const QList<QDomDocument> sobres = sobresRecibidos(e.servicio);
  ASSERT_EQ(sobres.size(), 1);
  ASSERT_EQ(e.servicio.answered().size(), 1);
  const QDomElement item = sobres[0].elementsByTagName("Item").at(0).toElement();
  EXPECT_EQ(item.firstChildElement("NomItem").text(), "Cano PVC 1/2\" x 3m");
  EXPECT_EQ(item.firstChildElement("Cantidad").text(), "12.000");
  EXPECT_EQ(item.firstChildElement("MontoItem").text(), "1078.80");
  EXPECT_EQ(sobres[0].elementsByTagName("CantLinDet").at(0).toElement().text(), "3");
}

// Windows-1252 text beyond Latin-1 (the euro sign, curly quotes, a dash)
// reaches the service as the characters written, and the PDF prints the same.
TEST_F(TextoE2e, WindowsTextBeyondLatin1IsPostedAsItIsPrinted) {
  e.EscriboEntrada("euro.txt", conLinea("L~3~",
                                        "L~3~Taladro \x93Pro\x94 \x97 bater\xED"
                                        "a \x80~2~Unid~150~300~TAL-01"));
  ASSERT_TRUE(e.Arranco(e.dir + "/Trelvano.db"));
  e.Envio();
  ASSERT_EQ(e.Entrada(), QStringList{"euro.pro"}) << e.TextoLog().toStdString();

  const QString escrito = QString::fromUtf8("Taladro “Pro” — batería €");
  const QList<QDomDocument> sobres = sobresRecibidos(e.servicio);
  ASSERT_EQ(sobres.size(), 1);
  EXPECT_EQ(sobres[0].elementsByTagName("NomItem").at(0).toElement().text().toStdString(), escrito.toStdString());

  _EDocumento doc;
  doc.TipoCFE = "111";
  doc.Serie = "A";
  doc.Numero = 1203;
  const std::vector<pdfprobe::Page> paginas = pdfprobe::read(e.pdf + "/" + _ESobre::doy_nombre_pdf(doc));
  ASSERT_FALSE(paginas.empty());
  EXPECT_TRUE(paginas[0].text().contains(escrito)) << paginas[0].text().toStdString();
}

}  // namespace
