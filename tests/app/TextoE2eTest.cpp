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
