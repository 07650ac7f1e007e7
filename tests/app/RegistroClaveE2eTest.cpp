// What keys a document in the register is what the service authorised: its
// kind, series and number. A document sent without a number takes the one
// the service gave it, and only a whole number above 0 as written: one
// answered without it is never registered under 0, where the next such
// document would overwrite it, but listed for recovery with all its answer
// gave. A kind is its number wherever it keys something, however the file
// writes it, so one document is never two.

#include "PasadaFixture.h"

#include "support/PdfProbe.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QUrlQuery>

namespace {

using platform::DialogKind;
using sandbox::Mode;
using sandbox::Operation;

QByteArray factura(const QByteArray& numero) {
  return QByteArray(testenv::readFile(pasada::Muestra("efactura_111.txt"))).replace("~1203~", "~" + numero + "~");
}
QByteArray cfe(const QByteArray& de, const QByteArray& a) {
  return QByteArray(testenv::readFile(pasada::Muestra("cfe_efactura_111.xml"))).replace(de, a);
}

QStringList columna(pasada::Entorno& e, const QString& sql) {
  QSqlQuery q(e.programa->Base.Database());
  QStringList r;
  if (!q.exec(sql)) return {QStringLiteral("error: ") + sql};
  while (q.next()) r << q.value(0).toString().trimmed();
  return r;
}

// ---- a document sent without a number ----

struct CasoNumero {
  const char* nombre;
  const char* numeroDoc;  // what the answer's NumeroDoc becomes; nullptr: left out
};

void PrintTo(const CasoNumero& c, std::ostream* os) { *os << c.nombre; }

class RespuestaSinNumeroE2e : public pasada::ConEntorno<::testing::TestWithParam<CasoNumero>> {};

TEST_P(RespuestaSinNumeroE2e, AnUnnumberedDocumentAnsweredWithoutAUsableNumberIsListedNeverRegistered) {
  const CasoNumero& c = GetParam();
  ASSERT_TRUE(e.Arranco(e.dir + "/Trelvano.db"));
  e.EscriboEntrada("a.txt", factura("0"));
  e.EscriboEntrada("b.txt", factura("").replace("Constructora Norte", "Constructora Sur"));
  e.EscriboEntrada("c.xml", cfe("<Nro>501</Nro>", ""));
  const QString por = c.numeroDoc ? QStringLiteral("<NumeroDoc>%1</NumeroDoc>").arg(c.numeroDoc) : QString();
  e.servicio.setAnswerWriter([por](const QByteArray& r) {
    return QString::fromUtf8(r).replace(QRegularExpression("<NumeroDoc>[^<]*</NumeroDoc>"), por).toUtf8();
  });
  e.Envio();

  EXPECT_EQ(e.Entrada(), (QStringList{"a.err", "b.err", "c.err"})) << e.TextoLog().toStdString();
  ASSERT_EQ(e.servicio.answered().size(), 3);
  // Nothing registered or printed: no row under 0, none overwritten.
  EXPECT_EQ(columna(e, "select count(*) from DGI00002"), QStringList{"0"});
  EXPECT_EQ(columna(e, "select count(*) from DGI00007"), QStringList{"0"});
  EXPECT_TRUE(QDir(e.pdf).entryList(QDir::Files).isEmpty());
  // Each authorisation listed once, with all its answer gave.
  const QString recuperacion = QString::fromLatin1(testenv::readFile(e.dir + "/recuperar.txt"));
  for (const sandbox::AnsweredDoc& d : e.servicio.answered()) {
    EXPECT_EQ(recuperacion.count(
                  QStringLiteral("Autorizado sin numero: tipo 111 serie %1 numero %2, codigo de "
                                 "seguridad %3, CAE %4")
                      .arg(d.serie, QString::fromUtf8(c.numeroDoc ? c.numeroDoc : "").trimmed(), d.codSeg, d.caeId)),
              1)
        << recuperacion.toStdString();
    EXPECT_EQ(recuperacion.count(d.link), 1) << d.link.toStdString();
    EXPECT_TRUE(recuperacion.contains(", QR " + QString::fromLatin1(d.qrPng.toBase64()))) << d.codSeg.toStdString();
  }
  EXPECT_TRUE(e.TextoLog().contains("El servicio autorizo el documento de b.txt sin un numero de documento valido"))
      << e.TextoLog().toStdString();
  // The operator is told once, of every file.
  const QStringList avisos = testenv::dialogs().messages(DialogKind::Warning);
  ASSERT_EQ(avisos.size(), 1) << avisos.join("\n").toStdString();
  for (const char* archivo : {"a.txt", "b.txt", "c.xml"})
    EXPECT_TRUE(avisos[0].contains(archivo)) << avisos[0].toStdString();

  // Settled: nothing goes out for them again.
  e.servicio.clearRequests();
  e.Envio();
  EXPECT_TRUE(e.servicio.requests().isEmpty());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Casos, RespuestaSinNumeroE2e,
    ::testing::Values(CasoNumero{"EnBlanco", ""},
                      CasoNumero{"SoloBlancos", "  "},
                      CasoNumero{"SinNumeroDoc", nullptr},
                      CasoNumero{"Cero", "0"},
                      CasoNumero{"Negativo", "-4"},
                      CasoNumero{"ConAlgoDespues", "57x"},
                      CasoNumero{"Hexadecimal", "$39"},
                      CasoNumero{"FueraDeSuTipo", "4294967353"}),
    [](const ::testing::TestParamInfo<CasoNumero>& i) { return std::string(i.param.nombre); });
// clang-format on

// ---- a kind written with leading zeros ----

struct CasoTipo {
  const char* nombre;
  const char* primero;  // TipoCFE as the first file writes it
  const char* segundo;  // as the second file writes it
  bool tipoNumerico;    // the service answers TipoDoc as the kind's number, not as sent
};

void PrintTo(const CasoTipo& c, std::ostream* os) { *os << c.nombre; }

class TipoConCerosE2e : public pasada::ConEntorno<::testing::TestWithParam<CasoTipo>> {};

QByteArray conTipo(const char* tipo) {
  return cfe("<TipoCFE>111</TipoCFE>", QByteArray("<TipoCFE>") + tipo + "</TipoCFE>");
}

TEST_P(TipoConCerosE2e, AKindWrittenWithLeadingZerosIsTheSameDocumentInTheRegister) {
  const CasoTipo& c = GetParam();
  ASSERT_TRUE(e.Arranco(e.dir + "/Trelvano.db"));
  if (c.tipoNumerico)
    e.servicio.setAnswerWriter([](const QByteArray& r) {
      return QString::fromUtf8(r).replace(QRegularExpression("<TipoDoc>0+"), "<TipoDoc>").toUtf8();
    });
  e.EscriboEntrada("a.xml", conTipo(c.primero));
  e.Envio();
  ASSERT_EQ(e.Entrada(), QStringList{"a.pro"}) << e.TextoLog().toStdString();
  ASSERT_EQ(e.servicio.answered().size(), 1);
  const QString codSeg = e.servicio.answered().first().codSeg;
  // Every table keys it by the kind's number; the PDF is named by it.
  EXPECT_EQ(columna(e, "select TipoCFE from DGI00002"), QStringList{"111"});
  EXPECT_EQ(columna(e, "select CodSeg from DGI00002"), QStringList{codSeg});
  EXPECT_EQ(columna(e, "select distinct tipodoc from DGI00007"), QStringList{"111"});
  EXPECT_EQ(columna(e, "select TipoCFE from DGI00018"), QStringList{"111"});
  EXPECT_EQ(QDir(e.pdf).entryList(QDir::Files), QStringList{"111B0000000501.pdf"});
  // Printed as the kind it is.
  QString impreso;
  for (const pdfprobe::Page& p : pdfprobe::read(e.pdf + "/111B0000000501.pdf")) impreso += p.text();
  EXPECT_TRUE(impreso.contains("E-Factura") && impreso.contains("Tipo de CFE 111")) << impreso.toStdString();

  // The same document written the other way: already authorised, never
  // posted again.
  e.EscriboEntrada("b.xml", conTipo(c.segundo));
  e.Envio();
  EXPECT_EQ(e.servicio.answered().size(), 1);
  EXPECT_TRUE(e.TextoLog().contains("El documento de b.xml (tipo ")) << e.TextoLog().toStdString();
  EXPECT_TRUE(e.TextoLog().contains(" serie B numero 501) ya esta autorizado en el registro"))
      << e.TextoLog().toStdString();
  EXPECT_EQ(e.Entrada(), (QStringList{"a.pro", "b.err"}));
  EXPECT_EQ(columna(e, "select count(*) from DGI00002"), QStringList{"1"});
  EXPECT_EQ(QDir(e.pdf).entryList(QDir::Files), QStringList{"111B0000000501.pdf"});
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Casos, TipoConCerosE2e,
    ::testing::Values(CasoTipo{"ConCerosYLuegoSinEllos", "0111", "111", false},
                      CasoTipo{"SinCerosYLuegoConEllos", "111", "00111", false},
                      CasoTipo{"ConCerosRespondidoPorSuNumero", "0111", "111", true}),
    [](const ::testing::TestParamInfo<CasoTipo>& i) { return std::string(i.param.nombre); });
// clang-format on

// A document in doubt whose kind the file writes with leading zeros is asked
// about by the kind's number, as the service keys it.
TEST_F(TipoConCerosE2e, ADocumentInDoubtIsAskedAboutByItsKindsNumber) {
  ASSERT_TRUE(e.Arranco(e.dir + "/Trelvano.db"));
  e.EscriboEntrada("a.xml", conTipo("0111"));
  e.servicio.setMode(Operation::Soap, Mode::AnswerLost);
  e.Envio();
  ASSERT_EQ(e.Entrada(), QStringList{"a.xml"});
  ASSERT_EQ(e.servicio.answered().size(), 1);
  e.servicio.setMode(Mode::Normal);
  e.servicio.clearRequests();
  e.Envio();

  EXPECT_EQ(e.servicio.answered().size(), 1);
  QStringList tipos;
  for (const sandbox::RecordedRequest& p : e.servicio.requests())
    if (p.path.endsWith("/econs")) tipos << QUrlQuery(QUrl::fromEncoded("http://x" + p.target)).queryItemValue("Tipo");
  EXPECT_EQ(tipos, QStringList{"111"});
  EXPECT_EQ(e.Entrada(), QStringList{"a.err"});
  const QString recuperacion = QString::fromLatin1(testenv::readFile(e.dir + "/recuperar.txt"));
  EXPECT_TRUE(recuperacion.contains("Autorizado sin registrar: tipo ")) << recuperacion.toStdString();
  EXPECT_TRUE(recuperacion.contains("estado en el servicio: AE")) << recuperacion.toStdString();
}

}  // namespace
