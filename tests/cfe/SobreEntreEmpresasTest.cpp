/*
 * Tests reading a received envelope between companies with Cargar_Sobre and answering it with an
 * envelope acknowledgement (Respuesta_Sobre) and a CFE acknowledgement (Respuesta_CFES). The
 * database tests fix the clock through Reloj and sign with a certificate loaded by Firmante, then
 * compare the acknowledgements with golden files after separo removes the Signature element. The
 * tests without a database build envelopes from sobreDe, caratula and cfe and check the envelope
 * state (AS or BS), its rejection code, how many CFEs were read, depth and size limits, and the
 * per-CFE counters and rejection texts.
 */
#include "cfe/efactura_b2b.h"
#include "cfe/efactura_sobre.h"
#include "common/x509signer.h"
#include "support/DbFixture.h"
#include "support/TestEnv.h"

#include <QDomDocument>
#include <gtest/gtest.h>

namespace {

// Backslash separators and an "&" in the name: NomArch must keep only the last component, with the
// "&" as it is.
const QString kArchivo = "C:\\recibidos\\sobre_214844360018_5521&b.xml";

QString recibido() { return QString::fromUtf8(testenv::readFile(testenv::dataPath("cfe/b2b/sobre_recibido.xml"))); }

// A fixed instant given to Reloj, so the Tmst of an acknowledgement is always the same.
QDateTime reloj() { return QDateTime(QDate(2024, 5, 10), QTime(11, 30, 5)); }

// The signed text without its Signature element, and that element apart.
struct Firmado {
  QString sinFirma;
  QString firma;
};
// Cuts from the first "<Signature" to the end of the first "</Signature>";
// "a<Signature>x</Signature>b" gives "ab" and "<Signature>x</Signature>", and without a complete
// element the text stays whole with an empty signature.
Firmado separo(const QString& texto) {
  const qsizetype desde = texto.indexOf("<Signature");
  const qsizetype hasta = texto.indexOf("</Signature>");
  if (desde < 0 || hasta < desde) return {texto, {}};
  const qsizetype fin = hasta + QStringLiteral("</Signature>").size();
  return {texto.left(desde) + texto.mid(fin), texto.mid(desde, fin - desde)};
}

QString golden(const char* nombre) {
  // Trimmed, so a final line feed in the file is ignored and the produced text must carry no
  // surrounding whitespace.
  return QString::fromUtf8(testenv::readFile(testenv::dataPath(QStringLiteral("cfe/b2b/") + nombre))).trimmed();
}

class Firmante {
 public:
  Firmante() {
    // Initialised before the certificate is loaded; the signer only gets a certificate when
    // loading succeeds, and SetUp fails the test otherwise.
    InitXmlSec();
    cargado = certificado.LoadFromPfx(testenv::dataPath("cfe/b2b/firma_receptora.pfx"), "clave");
    if (cargado) signer.AssignX509Certificate(certificado, true, false);
  }
  TX509Certificate certificado;
  TX509Signer signer;
  bool cargado = false;
};

class SobreEntreEmpresasDb : public testenv::DbTest {
 protected:
  void SetUp() override {
    testenv::DbTest::SetUp();
    // The base may skip the test or fail to open the database; then no envelope is built.
    if (IsSkipped() || HasFatalFailure()) return;
    sobre = std::make_unique<_ESobre>(&db());
    sobre->Reloj = reloj;
    // Checked after the envelope is built, so a failure here leaves no test running without a
    // signer.
    ASSERT_TRUE(firmante.cargado);
  }
  std::unique_ptr<_ESobre> sobre;
  Firmante firmante;
};

TEST_P(SobreEntreEmpresasDb, ReceivedEnvelopeIsReadAndAnsweredWithBothAcknowledgements) {
  sobre->Rut_Receptor = "210000000017";
  Cargar_Sobre(*sobre, recibido(), kArchivo);

  EXPECT_EQ(sobre->EstadoSobre, "AS");
  EXPECT_EQ(sobre->ErrorSobre, "");
  EXPECT_EQ(sobre->NomArch, "sobre_214844360018_5521&b.xml");
  EXPECT_EQ(sobre->Rut_Emisor, "214844360018");
  EXPECT_EQ(sobre->idReceptor, "5521");
  EXPECT_EQ(sobre->CantCfeReportados, 3);
  ASSERT_EQ(sobre->Count(), 3);
  // Number 1203 is the CFE wrapped in CFE_Adenda and is the first one read.
  EXPECT_EQ(sobre->get_item(0).Numero, 1203);  // the CFE inside CFE_Adenda
  EXPECT_EQ(sobre->get_item(0).Nombre_Receptor, "Constructora Norte & Hijos SRL");

  const QString ackSobre = Respuesta_Sobre(*sobre, nullptr, firmante.signer);
  const QString ackCfes = Respuesta_CFES(*sobre, nullptr, firmante.signer);
  const Firmado s = separo(ackSobre);
  const Firmado c = separo(ackCfes);
  EXPECT_EQ(s.sinFirma, golden("ack_sobre.xml"));
  EXPECT_EQ(c.sinFirma, golden("ack_cfe.xml"));
  // The signatures change from run to run, so only the presence of a value and of the encoded
  // certificate is checked.
  for (const QString& firma : {s.firma, c.firma}) {
    EXPECT_TRUE(firma.contains("<SignatureValue>")) << firma.toStdString();
    EXPECT_TRUE(firma.contains(firmante.certificado.GetEncodeCert()));
  }
  // Each acknowledgement took its own id.
  EXPECT_TRUE(s.sinFirma.contains("<IDRespuesta>1</IDRespuesta>"));
  // The two answers take consecutive ids from the database, 1 for the envelope and 2 for the CFEs.
  EXPECT_TRUE(c.sinFirma.contains("<IDRespuesta>2</IDRespuesta>"));
}

TEST_P(SobreEntreEmpresasDb, RejectedEnvelopeReadsNoDocumentAndSaysWhy) {
  QString texto = recibido();
  // The header now claims one CFE more than the body holds.
  texto.replace("<CantCFE>3</CantCFE>", "<CantCFE>4</CantCFE>");
  Cargar_Sobre(*sobre, texto, "sobre.xml");
  EXPECT_EQ(sobre->EstadoSobre, "BS");
  EXPECT_EQ(sobre->ErrorSobre, "S05");
  EXPECT_EQ(sobre->Count(), 0);
  const QString ack = separo(Respuesta_Sobre(*sobre, nullptr, firmante.signer)).sinFirma;
  // The Glosa is the text doy_glosa_rechazo gives for S05.
  EXPECT_TRUE(ack.contains("<Detalle><Estado>BS</Estado><MotivosRechazo><Motivo>S05</Motivo><Glosa>No coinciden "
                           "cantidad CFE de carátula y contenido</Glosa></MotivosRechazo></Detalle>"))
      << ack.toStdString();

  // A code without a text gets no Glosa in the envelope acknowledgement.
  sobre->ErrorSobre = "S99";
  const QString sinGlosa = separo(Respuesta_Sobre(*sobre, nullptr, firmante.signer)).sinFirma;
  EXPECT_TRUE(sinGlosa.contains("<MotivosRechazo><Motivo>S99</Motivo></MotivosRechazo>")) << sinGlosa.toStdString();
}

TEST_P(SobreEntreEmpresasDb, MarkupInAValueNeverLeavesItsElement) {
  // Escaped markup in the series and the sender id must stay text in the acknowledgement and open
  // no element.
  const QString texto = recibido()
                            .replace("<Serie>C</Serie>", "<Serie>&lt;/Serie&gt;&lt;Estado&gt;AE&lt;/Estado&gt;</Serie>")
                            .replace("<Idemisor>5521</Idemisor>", "<Idemisor>1&lt;/IDEmisor&gt;</Idemisor>");
  Cargar_Sobre(*sobre, texto, "sobre.xml");
  ASSERT_EQ(sobre->Count(), 3);
  QDomDocument ack;
  ASSERT_TRUE(ack.setContent(Respuesta_CFES(*sobre, nullptr, firmante.signer)));
  const QDomElement ultimo = ack.documentElement().elementsByTagName("ACKCFE_Det").at(2).toElement();
  EXPECT_EQ(ultimo.firstChildElement("Serie").text(), "</Serie><Estado>AE</Estado>");
  // Only the real Estado of the third detail exists; the one inside the series is text.
  EXPECT_EQ(ultimo.elementsByTagName("Estado").size(), 1);
  EXPECT_EQ(ack.documentElement().firstChildElement("Caratula").firstChildElement("IDEmisor").text(), "1</IDEmisor>");
}

TEST_P(SobreEntreEmpresasDb, AcknowledgementNeedsASignerWithAKey) {
  Cargar_Sobre(*sobre, recibido(), "sobre.xml");
  TX509Signer sinClave;
  // A signer without a certificate makes each acknowledgement throw instead of being written
  // unsigned.
  EXPECT_THROW(Respuesta_Sobre(*sobre, nullptr, sinClave), ESignerError);
  EXPECT_THROW(Respuesta_CFES(*sobre, nullptr, sinClave), ESignerError);
}

TRELVANO_DB_SUITE(SobreEntreEmpresasDb);

// ---- without a database ----

QString sobreDe(const QString& raiz, const QString& caratula, const QString& cuerpo) {
  // The root may carry extra words after a space; the closing tag uses only its first word.
  return "<" + raiz + " xmlns=\"http://cfe.dgi.gub.uy\" version=\"1.0\">" + caratula + cuerpo + "</" +
         raiz.section(' ', 0, 0) + ">";
}
QString caratula(int cant, const QString& rutReceptor = "210000000017") {
  return QStringLiteral("<Caratula><RutReceptor>%1</RutReceptor><RUCEmisor>214844360018</RUCEmisor>"
                        "<Idemisor>77</Idemisor><CantCFE>%2</CantCFE><Fecha>2024-05-10</Fecha></Caratula>")
      .arg(rutReceptor)
      .arg(cant);
}
QString cfe(const QString& tipo, const QString& serie, int nro, const QString& totales = "<Totales/>") {
  // Passing an empty totales leaves Totales out of the header, which makes the CFE one that cannot
  // be read.
  return QStringLiteral("<CFE version=\"1.0\"><eFact><TmstFirma>2024-05-10T10:00:00-03:00</TmstFirma><Encabezado>"
                        "<IdDoc><TipoCFE>%1</TipoCFE><Serie>%2</Serie><Nro>%3</Nro></IdDoc>"
                        "<Emisor><RUCEmisor>214844360018</RUCEmisor></Emisor>%4</Encabezado></eFact></CFE>")
      .arg(tipo, serie)
      .arg(nro)
      .arg(totales);
}

TEST(SobreEntreEmpresas, EnvelopeStateByCase) {
  const QString raiz = "EnvioCFE_entreEmpresas";
  struct Caso {
    const char* nombre;
    QString rutReceptor;  // the envelope's own Rut_Receptor
    QString texto;
    const char* estado;
    const char* error;
    int documentos;
  };
  // One plain CFE and one wrapped in CFE_Adenda, both counted toward CantCFE 2.
  const QString dos = cfe("111", "A", 1) + "<CFE_Adenda>" + cfe("111", "A", 2) + "<Adenda>x</Adenda></CFE_Adenda>";
  // An empty receiver RUT accepts any; a differing one gives S02, but a wrong count gives S05 even
  // when the RUT also differs; names with a namespace prefix are matched as well.
  const Caso casos[] = {
      {"accepted: one CFE and one CFE_Adenda", "", sobreDe(raiz, caratula(2), dos), "AS", "", 2},
      {"same receiver RUT", "210000000017", sobreDe(raiz, caratula(2), dos), "AS", "", 2},
      {"other receiver RUT", "219999830019", sobreDe(raiz, caratula(2), dos), "BS", "S02", 0},
      {"count differs", "", sobreDe(raiz, caratula(3), dos), "BS", "S05", 0},
      {"count differs after RUT", "219999830019", sobreDe(raiz, caratula(3), dos), "BS", "S05", 0},
      {"CFE_Adenda without a CFE is not counted", "",
       sobreDe(raiz, caratula(1), cfe("111", "A", 1) + "<CFE_Adenda>texto</CFE_Adenda><Otro/>"), "AS", "", 1},
      {"no Caratula", "", sobreDe(raiz, "", dos), "BS", "S04", 0},
      {"not an envelope between companies", "", sobreDe("EnvioCFE", caratula(2), dos), "BS", "S01", 0},
      {"prefixed names", "",
       "<ns0:EnvioCFE_entreEmpresas xmlns:ns0=\"http://cfe.dgi.gub.uy\"><ns0:Caratula><ns0:CantCFE>1</ns0:CantCFE>"
       "</ns0:Caratula><ns0:CFE><ns0:eFact><ns0:Encabezado><ns0:IdDoc><ns0:TipoCFE>111</ns0:TipoCFE></ns0:IdDoc>"
       "<ns0:Emisor/><ns0:Totales/></ns0:Encabezado></ns0:eFact></ns0:CFE></ns0:EnvioCFE_entreEmpresas>",
       "AS", "", 1},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    _ESobre sobre;
    sobre.Rut_Receptor = c.rutReceptor;
    Cargar_Sobre(sobre, c.texto, "/recibidos/sobre.xml");
    EXPECT_EQ(sobre.EstadoSobre, c.estado);
    EXPECT_EQ(sobre.ErrorSobre, c.error);
    EXPECT_EQ(sobre.Count(), c.documentos);
    // A path with forward slashes also keeps only the file name.
    EXPECT_EQ(sobre.NomArch, "sobre.xml");
  }
}

// A received envelope is read as every other text from outside: no deeper
// than the XML road reads a CFE, and no larger than an answer may be; one
// past the size is the authority's S07.
TEST(SobreEntreEmpresas, EnvelopesTooDeepOrTooLargeAreNotRead) {
  const QString raiz = "EnvioCFE_entreEmpresas";
  const auto adenda = [&](int niveles) {
    return sobreDe(raiz, caratula(1),
                   "<CFE_Adenda>" + cfe("111", "A", 1) + "<Adenda>" + QString("<a>").repeated(niveles) +
                       QString("</a>").repeated(niveles) + "</Adenda></CFE_Adenda>");
  };
  // 40000 unclosed nested elements and an addendum nested 300 deep both exceed the 200 levels the
  // error names, and both throw before any CFE is kept.
  const QString casos[] = {sobreDe(raiz, caratula(1), QString("<a>").repeated(40000)), adenda(300)};
  for (const QString& texto : casos) {
    _ESobre sobre;
    try {
      Cargar_Sobre(sobre, texto, "hondo.xml");
      ADD_FAILURE() << "read";
    } catch (const ECfeError& e) {
      EXPECT_TRUE(QString::fromUtf8(e.what()).contains("anida mas de 200 niveles")) << e.what();
    }
    EXPECT_EQ(sobre.Count(), 0);
  }
  _ESobre dentro;
  // 150 levels stay under the limit, so this one is read.
  Cargar_Sobre(dentro, adenda(150), "x.xml");
  EXPECT_EQ(dentro.EstadoSobre, "AS");
  EXPECT_EQ(dentro.Count(), 1);

  _ESobre grande;
  // Set beforehand to show that rejecting for size also clears header fields left from an earlier
  // envelope.
  grande.Rut_Emisor = "de un sobre anterior";
  // That many spaces on top of the envelope take the text past kMaxLargoSobreEntreEmpresas, giving
  // S07; the file name is still recorded.
  const QString relleno(kMaxLargoSobreEntreEmpresas, u' ');
  Cargar_Sobre(grande, sobreDe(raiz, caratula(1), cfe("111", "A", 1)) + relleno, "/recibidos/grande.xml");
  EXPECT_EQ(grande.EstadoSobre, "BS");
  EXPECT_EQ(grande.ErrorSobre, "S07");
  EXPECT_EQ(grande.Count(), 0);
  EXPECT_EQ(grande.Rut_Emisor, "");
  EXPECT_EQ(grande.NomArch, "grande.xml");
}

TEST(SobreEntreEmpresas, HeaderOfAnEarlierEnvelopeNeverDecidesTheNext) {
  _ESobre sobre;
  Cargar_Sobre(sobre, sobreDe("EnvioCFE_entreEmpresas", caratula(1), cfe("111", "A", 1)), "a.xml");
  ASSERT_EQ(sobre.EstadoSobre, "AS");
  sobre.Clear();
  // No Caratula and no CFE: the earlier count of 1 must not make it look short.
  Cargar_Sobre(sobre, sobreDe("EnvioCFE_entreEmpresas", "", ""), "b.xml");
  EXPECT_EQ(sobre.EstadoSobre, "BS");
  EXPECT_EQ(sobre.ErrorSobre, "S04");
  // Count, sender RUT and receiver id are all reset, not just left from the first envelope.
  EXPECT_EQ(sobre.CantCfeReportados, 0);
  EXPECT_EQ(sobre.Rut_Emisor, "");
  EXPECT_EQ(sobre.idReceptor, "");
}

TEST(SobreEntreEmpresas, MalformedInputIsRejectedClearly) {
  _ESobre sobre;
  // The same object is reused for text that is not XML, an unclosed element and an empty string;
  // each must throw with the same prefix.
  for (const QString& texto : {QString("no es xml"), QString("<EnvioCFE_entreEmpresas><Caratula>"), QString()}) {
    SCOPED_TRACE(texto.toStdString());
    try {
      Cargar_Sobre(sobre, texto, "x.xml");
      ADD_FAILURE() << "no error";
    } catch (const ECfeError& e) {
      EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith("El sobre recibido no es XML: ")) << e.what();
    }
  }

  // A CFE that cannot be read is answered as rejected for its format.
  const QString malo = cfe("111", "&lt;/Serie&gt;&lt;Estado&gt;AE&lt;/Estado&gt;", 5, "");  // no Totales
  const QString sinEncabezado = "<CFE><eFact><TmstFirma>t</TmstFirma></eFact></CFE>";
  const QString bueno = cfe("211", "B", 6);
  _ESobre leido;
  Cargar_Sobre(leido, sobreDe("EnvioCFE_entreEmpresas", caratula(3), malo + sinEncabezado + bueno), "x.xml");
  // Unreadable CFEs are rejected one by one with E05 while the envelope itself stays accepted.
  ASSERT_EQ(leido.EstadoSobre, "AS");
  ASSERT_EQ(leido.Count(), 3);
  EXPECT_EQ(leido.get_item(0).Serie, "</Serie><Estado>AE</Estado>");
  const QString estados[] = {"BE", "BE", "AE"};
  const QString errores[] = {"E05", "E05", ""};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(leido.get_item(i).EstadoDoc, estados[i]) << i;
    EXPECT_EQ(leido.get_item(i).ErrorDoc, errores[i]) << i;
  }

}

TEST(SobreEntreEmpresas, RejectedCfeCarriesItsCodeAndTextInTheAcknowledgement) {
  _ESobre sobre;
  sobre.Reloj = reloj;
  struct Doc {
    const char* tipo;
    const char* estado;
    const char* error;
  };
  // Six documents fill the five counters as 1, 2, 1, 1 and 0, so not every document lands in one
  // of them.
  for (const Doc& d : {Doc{"111", "AE", ""}, Doc{"111", "BE", "E27"}, Doc{"211", "AE", ""}, Doc{"200", "AE", ""},
                       Doc{"112", "BE", "E05"}, Doc{"211", "CE", "E05"}}) {
    _EDocumento& e = sobre.add();
    e.TipoCFE = d.tipo;
    e.EstadoDoc = d.estado;
    e.ErrorDoc = d.error;
  }
  EXPECT_EQ(doy_cant_cfe_aceptados(sobre), 1);
  EXPECT_EQ(doy_cant_cfe_rechazados(sobre), 2);
  EXPECT_EQ(doy_cant_cfc_aceptados(sobre), 1);
  EXPECT_EQ(doy_cant_cfc_observados(sobre), 1);
  EXPECT_EQ(doy_cant_otros_rechazados(sobre), 0);

  sobre.CantCfeReportados = 6;
  // The id passed in is written as IDRespuesta and also stored in sobre.id.
  const QString cab = Xml_Caratula_ACKCFE(sobre, nullptr, 41);
  EXPECT_EQ(sobre.id, 41);
  EXPECT_TRUE(cab.contains("<IDRespuesta>41</IDRespuesta>"));
  // Both CantenSobre and CantResponden come out as 6 here; this header separates its lines with CR
  // LF.
  EXPECT_TRUE(cab.contains("<CantenSobre>6</CantenSobre>\r\n<CantResponden>6</CantResponden>\r\n"
                           "<CantCFEAceptados>1</CantCFEAceptados>\r\n<CantCFERechazados>2</CantCFERechazados>\r\n"
                           "<CantCFCAceptados>1</CantCFCAceptados>\r\n<CantCFCObservados>1</CantCFCObservados>\r\n"
                           "<CantOtrosRechazados>0</CantOtrosRechazados>\r\n<Tmst>2024-05-10T11:30:05Z</Tmst>\r\n"
                           "</Caratula>"))
      << cab.toStdString();
}

TEST(SobreEntreEmpresas, RejectionCodeTexts) {
  const std::pair<const char*, const char*> casos[] = {
      {"R02", "No coincide RUC en Reporte, Certificado o envío"},
      {"S01", "Formato del archivo no es el indicado"},
      {"S05", "No coinciden cantidad CFE de carátula y contenido"},
      {"S07", "Sobre enviado supera el tamaño máximo admitido"},
      {"E01", "Tipo y Nº de CFE ya fue reportado como anulado"},
      {"E05", "No cumple validaciones de Formato comprobantes"},
      {"E21", "Mercadería en mal estado"},
      {"E27", ""},
      {"E28", ""},
      {"E29", ""},
      {"E30", "Varios"},
      {"C03", "Nº de CFC no fue autorizado según registros"},
      {"e05", ""},
      {"E06", ""},
      {"", ""},
  };
  // Known codes give their text; lowercase, unknown and empty codes give an empty string, so the
  // lookup matches case.
  for (const auto& [codigo, texto] : casos) EXPECT_EQ(doy_glosa_rechazo(codigo), QString::fromUtf8(texto)) << codigo;
}

}  // namespace
