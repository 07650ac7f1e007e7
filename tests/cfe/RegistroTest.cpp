// The service's answer read into the documents, the register rows, the QR
// store, the PDF step and the mail gate, on both engines.

#include "SobreFixture.h"

#include "cfe/efacturaCalculosDocumento.h"
#include "cfe/efactura_armo_pdf.h"
#include "common/Funciones.h"
#include "common/HttpCore.h"
#include "platform/Registry.h"
#include "reports/PdfEFact.h"
#include "support/LoopbackServer.h"
#include "support/PdfProbe.h"
#include "support/SandboxFixture.h"
#include "support/SmtpSink.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QSet>
#include <functional>
#include <stdexcept>
#include <tuple>

using platform::DialogKind;
using sobretest::Entrada;
using sobretest::Fila;

namespace {

// A base64-looking text of n characters, "+", "/" and "=" included.
QString qrDe(int n) {
  static const QString alfabeto = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=");
  QString s;
  for (int i = 0; i < n; ++i) s += alfabeto[(i * 7 + i / 64) % alfabeto.size()];
  return s;
}

Entrada entrada(const QString& tipo, const QString& serie, int numero, const QString& codSeg) {
  Entrada e;
  e.tipo = tipo;
  e.serie = serie;
  e.numero = numero;
  e.codSeg = codSeg;
  e.link = QStringLiteral("https://consulta.test/cfe?") + codSeg;
  e.qr = qrDe(300);
  return e;
}

}  // namespace

class RegistroDb : public SobreDbBase {
 protected:
  void setEstado(const QString& sql) {
    TImpQuery q(db());
    q.SQL() << sql;
    ASSERT_TRUE(q.ExecSQL());
  }
};

TEST_P(RegistroDb, NewRowThenTheSameDocumentAnsweredAgain) {
  _EDocumento& d = documento("111", "A", 25);
  _EDocumento& e = documento("101", "B", 3);
  e.TipoDocImp = QStringLiteral("Q");
  Entrada primera = entrada("111", "A", 25, "ABC123");
  primera.link = QStringLiteral("https://consulta.test/") + QString(250, u'x');
  sobre->proceso_respuesta(sobretest::respuesta({primera, entrada("101", "B", 3, "QWE456")}), false, true);

  Fila f = sobretest::fila(db(), "111", "A", 25);
  ASSERT_TRUE(f.existe);
  EXPECT_EQ(f.estado, "IN");
  EXPECT_EQ(f.codSeg, "ABC123");
  EXPECT_EQ(f.link, primera.link.left(200));
  EXPECT_EQ(f.caeId, "90111000001");
  EXPECT_EQ(f.caeDesde, 1);
  EXPECT_EQ(f.caeHasta, 500);
  EXPECT_EQ(f.caeVenc, "2030-12-31");
  EXPECT_EQ(f.fecha, "20240131");
  EXPECT_EQ(f.tipoDoc, "F");
  EXPECT_EQ(f.codigoDoc, 4711);
  EXPECT_EQ(sobretest::fila(db(), "101", "B", 3).tipoDoc, "Q");
  EXPECT_EQ(d.CodSeg, "ABC123");
  EXPECT_EQ(d.Link, primera.link);
  EXPECT_TRUE(d.EmailEnviado);
  ASSERT_EQ(correos.size(), 2);
  EXPECT_EQ(correos[0].Numero, 25);
  EXPECT_EQ(correos[0].DireccionMail, "cliente@receptor.test");
  EXPECT_EQ(pdfs, (QStringList{QDir(dirPdf).filePath("111A0000000025.pdf"), QDir(dirPdf).filePath("101B0000000003.pdf")}));
  EXPECT_TRUE(testenv::readFile(pdfs[0]).startsWith("%PDF"));

  // The service's state query moved it on; a later answer updates the data
  // and keeps that state, and the document is not mailed again.
  setEstado("update DGI00002 set estado='AE' where numero=25");
  Entrada segunda = entrada("111", "A", 25, "XYZ789");
  segunda.caeId = QStringLiteral("90111000002");
  segunda.caeHasta = 900;
  sobre->proceso_respuesta(sobretest::respuesta({segunda}), false, true);
  f = sobretest::fila(db(), "111", "A", 25);
  EXPECT_EQ(f.estado, "AE");
  EXPECT_EQ(f.codSeg, "XYZ789");
  EXPECT_EQ(f.link, segunda.link);
  EXPECT_EQ(f.caeId, "90111000002");
  EXPECT_EQ(f.caeHasta, 900);
  EXPECT_EQ(correos.size(), 2);

  // A row stored without a security code still gets its mail.
  setEstado("update DGI00002 set CodSeg='' where numero=25");
  sobre->proceso_respuesta(sobretest::respuesta({entrada("111", "A", 25, "XYZ789")}), false, true);
  ASSERT_EQ(correos.size(), 3);
  EXPECT_EQ(correos[2].Numero, 25);
  EXPECT_EQ(sobretest::cuenta(db(), "select * from DGI00002"), 2);
}

TEST_P(RegistroDb, QrTextsOfAnyLengthRoundTripInRowsOfTenPieces) {
  struct Caso {
    int largo, filas;
  };
  const Caso casos[] = {{0, 0}, {200, 1}, {2000, 1}, {2001, 2}, {2300, 2}};
  for (const Caso& c : casos) {
    _EDocumento& d = documento("111", "A", 1000 + c.largo);
    Entrada e = entrada("111", "A", d.Numero, "C" + QString::number(c.largo));
    e.qr = qrDe(c.largo);
    sobre->proceso_respuesta(sobretest::respuesta({e}), false, true);
    EXPECT_EQ(sobretest::cuenta(db(), QStringLiteral("select * from DGI00007 where numero=%1").arg(d.Numero)), c.filas)
        << c.largo;
    EXPECT_EQ(sobre->Get_QR("111", "A", d.Numero), e.qr) << c.largo;
    sobre->Clear();
  }
  TImpQuery q(db());
  q.SQL() << "select * from DGI00007 where numero=3300 order by orden";
  q.Open();
  ASSERT_FALSE(q.Eof());
  q.Next();
  ASSERT_FALSE(q.Eof());
  EXPECT_EQ(q.FieldByName("orden").AsInteger(), 2);
  EXPECT_EQ(q.FieldByName("txt1").AsString(), qrDe(2300).mid(2000, 200));
  EXPECT_EQ(q.FieldByName("txt2").AsString(), qrDe(2300).mid(2200));
  EXPECT_EQ(q.FieldByName("txt3").AsString(), "");
}

// The whole road through the service: a document sent without number gets
// the service's numbering, and its stored QR decodes to its link.
TEST_P(RegistroDb, DocumentWithoutNumberIsRegisteredUnderTheServicesNumberWithADecodableQr) {
  servicio.setNextNumber("111", "A", 57);
  _EDocumento& d = documento("111", "", 0);
  QStringList l = sobretest::sobreTexto(*sobre, {sobretest::cfeXml("111", "", 0)});
  ASSERT_EQ(sobre->SendFactura(l, false, true, true), _ESobre::kEnvioRespondido);
  EXPECT_EQ(d.Numero, 57);
  EXPECT_EQ(d.Serie, "A");
  const Fila f = sobretest::fila(db(), "111", "A", 57);
  ASSERT_TRUE(f.existe);
  ASSERT_EQ(servicio.answered().size(), 1);
  EXPECT_EQ(f.codSeg, servicio.answered().first().codSeg);
  EXPECT_EQ(f.caeVenc, "2030-12-31");
  EXPECT_FALSE(sobretest::fila(db(), "111", "", 0).existe);
  const QByteArray png = sobre->doy_QR("111", "A", 57).toLatin1();
  EXPECT_EQ(png, servicio.answered().first().qrPng);
  EXPECT_EQ(testenv::decodeQr(png), f.link);
  EXPECT_EQ(pdfs, QStringList{QDir(dirPdf).filePath("111A0000000057.pdf")});
}

// An entry that names a document exactly goes to it; a document still
// without number is not renumbered by an entry meant for another one.
TEST_P(RegistroDb, ExactMatchWinsAndLeavesTheUnnumberedDocumentAlone) {
  _EDocumento& sinNumero = documento("111", "A", 0);
  _EDocumento& numerado = documento("111", "A", 25);
  sobre->proceso_respuesta(sobretest::respuesta({entrada("111", "A", 25, "EXACTO")}), false, true);
  EXPECT_EQ(numerado.CodSeg, "EXACTO");
  EXPECT_EQ(sinNumero.Numero, 0);
  EXPECT_EQ(sinNumero.CodSeg, "");
  EXPECT_EQ(sobretest::fila(db(), "111", "A", 25).codSeg, "EXACTO");

  // Without an exact match the unnumbered document takes the entry's number.
  sobre->proceso_respuesta(sobretest::respuesta({entrada("111", "A", 26, "NUMERA")}), false, true);
  EXPECT_EQ(sinNumero.Numero, 26);
  EXPECT_EQ(sinNumero.CodSeg, "NUMERA");
  EXPECT_EQ(numerado.CodSeg, "EXACTO");
}

// A numbered document built without a series is registered and printed
// under the series the service gave it, never under an empty one.
TEST_P(RegistroDb, ADocumentWithoutSeriesTakesTheSeriesTheServiceGave) {
  _EDocumento& d = documento("111", "", 31);
  sobre->proceso_respuesta(sobretest::respuesta({entrada("111", "Z", 31, "SERIEZ")}), false, true);
  EXPECT_EQ(d.Serie, "Z");
  EXPECT_EQ(sobretest::fila(db(), "111", "Z", 31).codSeg, "SERIEZ");
  EXPECT_FALSE(sobretest::fila(db(), "111", "", 31).existe);
  EXPECT_EQ(pdfs, QStringList{QDir(dirPdf).filePath("111Z0000000031.pdf")});
}

// Data stored from an earlier answer survives an answer that does not bring
// it: a document the answer does not mention, or an entry with empty values.
TEST_P(RegistroDb, AnswerNeverBlanksStoredData) {
  documento("111", "A", 25);
  Entrada e = entrada("111", "A", 25, "ABC123");
  sobre->proceso_respuesta(sobretest::respuesta({e}), false, true);
  const Fila antes = sobretest::fila(db(), "111", "A", 25);
  ASSERT_EQ(antes.codSeg, "ABC123");

  for (int vuelta = 0; vuelta < 2; ++vuelta) {
    sobre->Clear();
    pdfs.clear();
    _EDocumento& d = documento("111", "A", 25);
    documento("111", "A", 26);
    Entrada vacia;
    vacia.tipo = "111";
    vacia.serie = "A";
    vacia.numero = vuelta == 0 ? 26 : 25;  // first: not mentioned; then: mentioned with nothing
    vacia.conCae = false;
    sobre->proceso_respuesta(sobretest::respuesta({vacia}), false, true);
    // Not mentioned: not registered again, not printed.
    EXPECT_EQ(sobre->NoRespondidos.size(), 1) << vuelta;
    const Fila f = sobretest::fila(db(), "111", "A", 25);
    EXPECT_EQ(f.codSeg, antes.codSeg) << vuelta;
    EXPECT_EQ(f.link, antes.link) << vuelta;
    EXPECT_EQ(f.caeId, antes.caeId) << vuelta;
    EXPECT_EQ(f.caeDesde, antes.caeDesde) << vuelta;
    EXPECT_EQ(f.caeHasta, antes.caeHasta) << vuelta;
    EXPECT_EQ(f.caeVenc, antes.caeVenc) << vuelta;
    EXPECT_EQ(sobre->Get_QR("111", "A", 25), e.qr) << vuelta;
    // Mentioned with nothing: the PDF is printed with the stored data.
    if (vuelta == 1) {
      EXPECT_EQ(d.CodSeg, "ABC123");
      EXPECT_EQ(d.QR, e.qr);
    }
  }
  // Only the first answer of each document mailed it: 25 once. 26's entry
  // brought no CAE, and none was stored for it: neither registered nor mailed.
  EXPECT_EQ(correos.size(), 1);
  EXPECT_FALSE(sobretest::fila(db(), "111", "A", 26).existe);
}

// The printed CFE of a document the service answered: written in the PDF
// folder under its name, with the answer's security code and a QR that
// decodes to the answer's link.
TEST_P(RegistroDb, RegisteredDocumentsPdfCarriesTheAnswerAndADecodableQr) {
  const QByteArray plantilla = testenv::readFile(testenv::sourceDir() + "/templates/CFE.fr3");
  TServiciosImpresion serv;
  serv.doy_Nombre_Impr = [](const QString&) { return QStringLiteral("e-Factura"); };
  serv.doy_Nombre = serv.doy_Nombre_Impr;
  serv.plantilla = [&](const QString&) { return &plantilla; };
  serv.doy_QR = [this](const QString& t, const QString& s, int n) { return sobre->doy_QR(t, s, n).toLatin1(); };
  sobre->armo_PDF = [&](_EDocumento& d, const QString& a, _PdfEFact& pdf, bool s, int i, bool j) {
    pdfs.append(a);
    return d.armo_PDF(a, pdf, s, i, j, &serv);
  };
  TCalculosDocumento plano;
  TCalculosDocumentoTrelvano calc;
  servicio.setNextNumber("111", "A", 57);
  _EDocumento& d = documento("111", "A", 0);
  d.setCalculos(&plano, &calc);
  d.Tasa_basica_iva = Fixed4::fromRaw(220000);
  d.Nombre_Receptor = QStringLiteral("Juana Pereira");
  _ELinea& l = d.Lineas.add();
  l.nombre_del_producto = QStringLiteral("Servicio");
  l.Indicador_de_facturacion = 3;
  l.cantidad = 1;
  l.Monto_Item = 122;
  l.tasa = 22;
  d.calculo_totales_iva();
  QStringList envio = sobretest::sobreTexto(*sobre, {sobretest::cfeXml("111", "A", 0)});
  ASSERT_EQ(sobre->SendFactura(envio, false, true, true), _ESobre::kEnvioRespondido);

  const QString archivo = QDir(dirPdf).filePath("111A0000000057.pdf");
  ASSERT_EQ(pdfs, QStringList{archivo});
  ASSERT_EQ(servicio.answered().size(), 1);
  const sandbox::AnsweredDoc r = servicio.answered().first();
  const auto paginas = pdfprobe::read(archivo);
  ASSERT_EQ(paginas.size(), 1u);
  const QString texto = paginas[0].text();
  for (const QString& esperado : {QStringLiteral("e-Factura"), QStringLiteral("Juana Pereira"), r.codSeg})
    EXPECT_TRUE(texto.contains(esperado)) << esperado.toStdString() << "\n" << texto.toStdString();
  EXPECT_EQ(pdfprobe::decodeQr(pdfprobe::raster(archivo, 1, 200)), QStringList{r.link});
}

TEST_P(RegistroDb, MissingPdfFolderIsSaidForEachDocumentAndRowsAreStillWritten) {
  sobre->DirPdf = QDir(testenv::tempDir()).filePath("sin-carpeta");
  documento("111", "A", 1);
  documento("111", "A", 2);
  sobre->proceso_respuesta(sobretest::respuesta({entrada("111", "A", 1, "X1"), entrada("111", "A", 2, "X2")}), false,
                           true);
  const QString msg = QStringLiteral("No se encontro directorio PDF configurado: \r") + sobre->DirPdf +
                      QStringLiteral(".\rNo se genero el PDF.");
  EXPECT_EQ(testenv::dialogs().messages(DialogKind::Error), (QStringList{msg, msg}));
  EXPECT_TRUE(pdfs.isEmpty());
  EXPECT_EQ(sobretest::fila(db(), "111", "A", 2).codSeg, "X2");
  EXPECT_EQ(correos.size(), 2);
}

TEST_P(RegistroDb, PdfStepGetsThePrintOptionsAndAnOverrideFolder) {
  struct Llamada {
    QString archivo;
    bool separa = false;
    int descRec = 0;
    bool ajustar = false;
    bool cant = false, lineas = false, ret = false;
  } got;
  sobre->armo_PDF = [&](_EDocumento& d, const QString& archivo, _PdfEFact&, bool separa, int descRec, bool ajustar) {
    got = {archivo, separa, descRec, ajustar, d.ignorarCeroEnImpresionCantidad, d.ignorarCeroEnImpresionLineas,
           d.agregarRetencionesPercepcionesEnLineas};
    return true;
  };
  sobre->Separa_Redondeo = true;
  sobre->Imprimir_Desc_Rec = 2;
  sobre->ignorarCeroEnImpresionCantidad = true;
  sobre->agregarRetencionesPercepcionesEnLineas = true;
  const QString otro = QDir(testenv::tempDir()).filePath("pdf-debug");
  QDir().mkpath(otro);
  const QString clave = QStringLiteral("Software\\Morlanext\\") + UpperAscii(Doy_Nombre_Exe()) + "\\CFG\\Debug";
  platform::registry().writeInteger(clave, "Pdf", 1);
  platform::registry().writeString(clave, "PdfDestino", otro);
  documento("181", "C", 45);
  sobre->proceso_respuesta(sobretest::respuesta({entrada("181", "C", 45, "R45")}), false, false);
  platform::registry().deleteKey(clave);
  EXPECT_EQ(got.archivo, QDir(otro).filePath("181C0000000045.pdf"));
  EXPECT_TRUE(got.separa);
  EXPECT_EQ(got.descRec, 2);
  EXPECT_FALSE(got.ajustar);
  EXPECT_TRUE(got.cant);
  EXPECT_FALSE(got.lineas);
  EXPECT_TRUE(got.ret);
}

// Type and series come from the answer for a document without number: they
// never lead outside the PDF folder.
TEST_P(RegistroDb, SeriesFromTheAnswerNeverLeavesThePdfFolder) {
  documento("111", "", 0);
  sobre->proceso_respuesta(sobretest::respuesta({entrada("111", "../", 9, "S9")}), false, true);
  EXPECT_TRUE(pdfs.isEmpty());
  const QStringList errores = testenv::dialogs().messages(DialogKind::Error);
  ASSERT_EQ(errores.size(), 1);
  EXPECT_TRUE(errores[0].startsWith("Nombre de archivo PDF no valido: 111../0000000009.pdf")) << errores[0].toStdString();
  EXPECT_EQ(sobretest::fila(db(), "111", "../", 9).codSeg, "S9");
  for (const char* nombre : {"A/B", "a\\b", "..", "C:x", ""}) EXPECT_FALSE(_ESobre::nombre_archivo_seguro(nombre)) << nombre;
  EXPECT_TRUE(_ESobre::nombre_archivo_seguro("111A0000000025.pdf"));
}

TEST_P(RegistroDb, ErrorAnswersShowTheirMessageAndRegisterNothing) {
  documento("111", "A", 25);
  sobre->proceso_respuesta("<R><ErrorCode>3</ErrorCode><ErrorMessage> Firma invalida </ErrorMessage></R>", false, true);
  sobre->proceso_respuesta("<R><ErrorCode>0</ErrorCode><ErrorMessage>Nada</ErrorMessage></R>", false, true);
  EXPECT_EQ(testenv::dialogs().messages(DialogKind::Error), QStringList{"Error ws: Firma invalida"});
  EXPECT_THROW(sobre->proceso_respuesta(QString(), false, true), ECfeError);
  EXPECT_EQ(sobretest::cuenta(db(), "select * from DGI00002"), 0);
  EXPECT_TRUE(correos.isEmpty());
}

// Nothing is registered, printed or mailed with CAE data the service did
// not give: an entry without a CaeID (unless the document has a CAE of its
// own), or with CAE data that are not numbers of their type, leaves its
// document in SinCae with all the entry gave and why.
TEST_P(RegistroDb, AnEntryWithoutTheCaeDataItNeedsIsNeitherRegisteredNorPrinted) {
  struct Caso {
    const char* nombre;
    QString de, a;       // the answer's text rewritten
    QString caePropio;   // the document's own CAE, as the text road's K record gives it
    const char* porQue;  // empty: registered
  };
  const Caso casos[] = {
      {"sin CaeID", "<CaeID>90111000001</CaeID>", "", "", "sin CaeID"},
      {"CaeID en blanco", "<CaeID>90111000001</CaeID>", "<CaeID>  </CaeID>", "", "sin CaeID"},
      {"CaeID que no es numero", "<CaeID>90111000001</CaeID>", "<CaeID>9011-1</CaeID>", "",
       "CaeID no es un numero: 9011-1"},
      {"CaeDesde fuera de su tipo", "<CaeDesde>1</CaeDesde>", "<CaeDesde>2147483648</CaeDesde>", "",
       "CaeDesde no es un numero entero de 32 bits: \"2147483648\""},
      {"CaeHasta con algo despues", "<CaeHasta>500</CaeHasta>", "<CaeHasta>500 x</CaeHasta>", "",
       "CaeHasta no es un numero entero de 32 bits: \"500 x\""},
      {"sin CaeHasta", "<CaeHasta>500</CaeHasta>", "", "", "CaeHasta no es un numero entero de 32 bits: \"\""},
      {"sin CaeID con CAE propio", "<CaeID>90111000001</CaeID>", "", "90111000077", ""},
      {"CAE propio y CaeID que no es numero", "<CaeID>90111000001</CaeID>", "<CaeID>x</CaeID>", "90111000077",
       "CaeID no es un numero: x"},
      {"CaeDesde negativo en su tipo", "<CaeDesde>1</CaeDesde>", "<CaeDesde>-3</CaeDesde>", "", ""},
  };
  int numero = 40;
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    sobre->Clear();
    pdfs.clear();
    correos.clear();
    _EDocumento& d = documento("111", "A", ++numero);
    d.Cae_Id = c.caePropio;
    const QString texto =
        sobretest::respuesta({entrada("111", "A", numero, "S" + QString::number(numero))}).replace(c.de, c.a);
    sobre->proceso_respuesta(texto, false, true);
    EXPECT_TRUE(sobre->NoRespondidos.isEmpty());
    const Fila f = sobretest::fila(db(), "111", "A", numero);
    if (QString(c.porQue).isEmpty()) {
      EXPECT_TRUE(sobre->SinCae.isEmpty()) << sobre->SinCae.join("\n").toStdString();
      EXPECT_EQ(f.codSeg, "S" + QString::number(numero));
      EXPECT_EQ(pdfs.size(), 1);
      continue;
    }
    ASSERT_EQ(sobre->SinCae.size(), 1);
    EXPECT_TRUE(sobre->SinCae[0].startsWith(
        QStringLiteral("tipo 111 serie A numero %1, codigo de seguridad S%1, CAE ").arg(numero)))
        << sobre->SinCae[0].toStdString();
    EXPECT_TRUE(sobre->SinCae[0].contains(", QR " + qrDe(300))) << sobre->SinCae[0].toStdString();
    EXPECT_TRUE(sobre->SinCae[0].endsWith(QStringLiteral(" (") + QString::fromUtf8(c.porQue) + ")"))
        << sobre->SinCae[0].toStdString();
    EXPECT_FALSE(f.existe);
    EXPECT_TRUE(pdfs.isEmpty());
    EXPECT_TRUE(correos.isEmpty());
    EXPECT_TRUE(sobre->Get_QR("111", "A", numero).isEmpty());
  }
}

// An answer without Docs refuses what was sent when its ErrorCode is not 0,
// or is not a whole number of its type; empty or missing, it refuses nothing.
TEST(Rechaza, AnErrorCodeThatIsNotAWholeNumberOfItsTypeIsARefusal) {
  const struct {
    const char* codigo;  // nullptr: no ErrorCode
    bool rechaza;
  } casos[] = {{nullptr, false}, {"", false},   {"0", false},         {" 0 ", false},       {"3", true},
               {"-1", true},     {"E12", true}, {"4294967296", true}, {"2147483648", true}, {"12 abc", true}};
  for (const auto& c : casos) {
    SCOPED_TRACE(c.codigo ? c.codigo : "(none)");
    QDomDocument xml;
    ASSERT_TRUE(xml.setContent(c.codigo ? QStringLiteral("<R><ErrorCode>%1</ErrorCode></R>").arg(c.codigo)
                                        : QStringLiteral("<R/>")));
    EXPECT_EQ(_ESobre::Rechaza(xml.documentElement()), c.rechaza);
  }
}

// Every way the post can fail leaves what was stored for the document as it
// was, and says what happened.
TEST_P(RegistroDb, FailedSendsLeaveStoredDataIntact) {
  documento("111", "A", 25);
  QStringList l = sobretest::sobreTexto(*sobre, {sobretest::cfeXml("111", "A", 25)});
  ASSERT_EQ(sobre->SendFactura(l, false, true, true), _ESobre::kEnvioRespondido);
  const Fila antes = sobretest::fila(db(), "111", "A", 25);
  ASSERT_FALSE(antes.codSeg.isEmpty());
  const QString qrAntes = sobre->Get_QR("111", "A", 25);
  ASSERT_FALSE(qrAntes.isEmpty());
  const int correosAntes = correos.size();

  const QString cerrado = QStringLiteral("http://127.0.0.1:%1").arg(closedLoopbackPort());

  enum class Fin { Falla, Lanza, Responde };
  struct Caso {
    const char* nombre;
    sandbox::Mode modo;
    bool puertoCerrado;
    Fin fin;
    QString aviso;  // start of the plain message
    QString error;  // the error box
  };
  const QString ws = QStringLiteral("Error en el webservice. Detalle: ");
  const Caso casos[] = {
      {"http500", sandbox::Mode::Http500, false, Fin::Falla, ws, {}},
      {"cortada", sandbox::Mode::Drop, false, Fin::Falla, ws, {}},
      {"puerto cerrado", sandbox::Mode::Normal, true, Fin::Falla, ws, {}},
      {"demora", sandbox::Mode::Delay, false, Fin::Falla, ws, {}},
      {"no es xml", sandbox::Mode::Garbage, false, Fin::Lanza, {}, {}},
      {"error", sandbox::Mode::Error, false, Fin::Responde, {}, "Error ws: CFE rechazado"},
      {"error cero", sandbox::Mode::ErrorZero, false, Fin::Responde, {}, {}},
      {"sin cae", sandbox::Mode::NoCae, false, Fin::Responde, {}, {}},
      {"no coincide", sandbox::Mode::Unmatched, false, Fin::Responde, {}, {}},
  };
  servicio.setError(21, "CFE rechazado");
  servicio.setDelayMs(3000);
  http::Session::setDefaultTimeouts(1000, 1000);
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    testenv::dialogs().clear();
    servicio.setMode(c.modo);
    sobre->setHost(c.puertoCerrado ? cerrado : servicio.baseUrl());
    sobre->Clear();
    documento("111", "A", 25);
    QStringList envio = sobretest::sobreTexto(*sobre, {sobretest::cfeXml("111", "A", 25)});
    int r = 99;
    if (c.fin == Fin::Lanza) {
      EXPECT_THROW(sobre->SendFactura(envio, false, true, true), ECfeError);
    } else {
      r = sobre->SendFactura(envio, false, true, true);
      EXPECT_EQ(r, c.fin == Fin::Falla ? _ESobre::kEnvioFallido : _ESobre::kEnvioRespondido);
    }
    if (c.fin == Fin::Falla) {
      EXPECT_TRUE(envio.isEmpty());
    }
    const QStringList avisos = testenv::dialogs().messages(DialogKind::Information);
    if (c.aviso.isEmpty()) {
      EXPECT_TRUE(avisos.isEmpty());
    } else {
      ASSERT_EQ(avisos.size(), 1);
      EXPECT_TRUE(avisos[0].startsWith(c.aviso)) << avisos[0].toStdString();
      EXPECT_GT(avisos[0].size(), c.aviso.size());  // with the reason
    }
    EXPECT_EQ(testenv::dialogs().messages(DialogKind::Error), c.error.isEmpty() ? QStringList() : QStringList{c.error});
    const Fila f = sobretest::fila(db(), "111", "A", 25);
    EXPECT_EQ(f.codSeg, antes.codSeg);
    EXPECT_EQ(f.link, antes.link);
    EXPECT_EQ(f.caeId, antes.caeId);
    EXPECT_EQ(f.caeDesde, antes.caeDesde);
    EXPECT_EQ(f.caeHasta, antes.caeHasta);
    EXPECT_EQ(f.caeVenc, antes.caeVenc);
    EXPECT_EQ(f.estado, "IN");
    EXPECT_EQ(sobre->Get_QR("111", "A", 25), qrAntes);
    EXPECT_EQ(correos.size(), correosAntes);
  }
  http::Session::setDefaultTimeouts(10000, 60000);
  EXPECT_EQ(sobretest::cuenta(db(), "select * from DGI00002"), 1);
}

// An answer that does not name the document sent authorised nothing of it:
// no row without a security code, no PDF with a blank one; the caller is
// told what came back.
TEST_P(RegistroDb, AnswerNamingAnotherDocumentRegistersAndPrintsNothing) {
  struct Caso {
    const char* nombre;
    QList<Entrada> entradas;
    QStringList ajenas;
  };
  const Caso casos[] = {
      {"another kind", {entrada("112", "A", 25, "OTRO")}, {"tipo 112 serie A numero 25"}},
      {"another series", {entrada("111", "B", 25, "OTRO")}, {"tipo 111 serie B numero 25"}},
      {"another number", {entrada("111", "A", 26, "OTRO")}, {"tipo 111 serie A numero 26"}},
      {"empty Docs", {}, {}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    sobre->Clear();
    pdfs.clear();
    documento("111", "A", 25);
    sobre->proceso_respuesta(sobretest::respuesta(c.entradas), false, true);
    EXPECT_EQ(sobre->NoRespondidos, QStringList{"tipo 111 serie A numero 25"});
    EXPECT_EQ(sobre->EntradasAjenas, c.ajenas);
    EXPECT_EQ(sobretest::cuenta(db(), "select * from DGI00002"), 0);
    EXPECT_TRUE(pdfs.isEmpty());
    EXPECT_TRUE(correos.isEmpty());
  }
}

// A number beyond what a document's number holds names none of the
// envelope's numbered documents; a document still waiting for its number
// was authorised without one it can take, and is left in SinNumero.
TEST_P(RegistroDb, AnswerNumberBeyondTheRangeNamesNoDocument) {
  _EDocumento& numerado = documento("111", "A", 25);
  const QString respuesta = sobretest::respuesta({entrada("111", "A", 7, "OTRO")})
                                .replace("<NumeroDoc>7</NumeroDoc>", "<NumeroDoc>4294967303</NumeroDoc>");
  sobre->proceso_respuesta(respuesta, false, true);
  EXPECT_EQ(sobre->EntradasAjenas, QStringList{"tipo 111 serie A numero 4294967303"});
  EXPECT_EQ(sobre->NoRespondidos, QStringList{"tipo 111 serie A numero 25"});
  EXPECT_TRUE(sobre->SinNumero.isEmpty());
  EXPECT_EQ(numerado.Numero, 25);

  sobre->Clear();
  documento("111", "A", 0);
  sobre->proceso_respuesta(respuesta, false, true);
  EXPECT_TRUE(sobre->EntradasAjenas.isEmpty());
  EXPECT_TRUE(sobre->NoRespondidos.isEmpty());
  ASSERT_EQ(sobre->SinNumero.size(), 1);
  EXPECT_TRUE(sobre->SinNumero[0].endsWith("(NumeroDoc no es un numero de documento: \"4294967303\")"))
      << sobre->SinNumero[0].toStdString();
  EXPECT_EQ(sobretest::cuenta(db(), "select * from DGI00002"), 0);
  EXPECT_TRUE(pdfs.isEmpty());
}

// A document sent without a number takes the one its entry gives only when
// that is a whole number above 0 as written; otherwise it is neither
// registered (under 0 the next such document would take its row and PDF)
// nor printed, and left in SinNumero with all the entry gave and why.
TEST_P(RegistroDb, ADocumentSentWithoutANumberTakesOnlyAWholeNumberAboveZero) {
  struct Caso {
    const char* nombre;
    const char* numeroDoc;  // nullptr: no NumeroDoc
    int registrado;         // the number it is registered under; 0: not registered
    const char* porQue;
  };
  const Caso casos[] = {
      {"a number", "57", 57, ""},
      {"a number between blanks", " 58 ", 58, ""},
      {"blank", "", 0, "sin NumeroDoc"},
      {"only blanks", "   ", 0, "sin NumeroDoc"},
      {"missing", nullptr, 0, "sin NumeroDoc"},
      {"zero", "0", 0, "NumeroDoc no es un numero de documento: \"0\""},
      {"negative", "-3", 0, "NumeroDoc no es un numero de documento: \"-3\""},
      {"something after it", "59x", 0, "NumeroDoc no es un numero de documento: \"59x\""},
      {"hexadecimal", "$3B", 0, "NumeroDoc no es un numero de documento: \"$3B\""},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    sobre->Clear();
    pdfs.clear();
    correos.clear();
    _EDocumento& d = documento("111", "A", 0);
    const QString por = c.numeroDoc ? QStringLiteral("<NumeroDoc>%1</NumeroDoc>").arg(c.numeroDoc) : QString();
    sobre->proceso_respuesta(
        sobretest::respuesta({entrada("111", "A", 99, "SINNUM")}).replace("<NumeroDoc>99</NumeroDoc>", por), false,
        true);
    EXPECT_TRUE(sobre->NoRespondidos.isEmpty()) << sobre->NoRespondidos.join("\n").toStdString();
    EXPECT_TRUE(sobre->SinCae.isEmpty());
    if (c.registrado != 0) {
      EXPECT_TRUE(sobre->SinNumero.isEmpty()) << sobre->SinNumero.join("\n").toStdString();
      EXPECT_EQ(d.Numero, c.registrado);
      EXPECT_EQ(sobretest::fila(db(), "111", "A", c.registrado).codSeg, "SINNUM");
      EXPECT_EQ(pdfs.size(), 1);
      continue;
    }
    ASSERT_EQ(sobre->SinNumero.size(), 1);
    EXPECT_TRUE(sobre->SinNumero[0].startsWith(
        QStringLiteral("tipo 111 serie A numero %1, codigo de seguridad SINNUM, CAE 90111000001")
            .arg(QString::fromUtf8(c.numeroDoc ? c.numeroDoc : "").trimmed())))
        << sobre->SinNumero[0].toStdString();
    EXPECT_TRUE(sobre->SinNumero[0].contains(", QR " + qrDe(300)));
    EXPECT_TRUE(sobre->SinNumero[0].endsWith(QStringLiteral(" (") + QString::fromUtf8(c.porQue) + ")"))
        << sobre->SinNumero[0].toStdString();
    EXPECT_EQ(d.Numero, 0);
    EXPECT_EQ(sobretest::cuenta(db(), "select * from DGI00002 where numero <= 0"), 0);
    EXPECT_TRUE(sobre->Get_QR("111", "A", 0).isEmpty());
    EXPECT_TRUE(pdfs.isEmpty());
    EXPECT_TRUE(correos.isEmpty());
  }
}

// A kind is its number wherever it keys a document: written with leading
// zeros by the CFE or by the answer, it is one row, one QR, one digest and
// one PDF name, and the register holds it as authorised however it is
// asked.
TEST_P(RegistroDb, AKindWrittenWithLeadingZerosIsKeyedByItsNumber) {
  const struct {
    const char* documento;
    const char* respuesta;
    int numero;
  } casos[] = {{"0111", "0111", 61}, {"0111", "111", 62}, {"111", "00111", 63}};
  for (const auto& c : casos) {
    SCOPED_TRACE(c.numero);
    sobre->Clear();
    pdfs.clear();
    _EDocumento& d = documento(c.documento, "A", c.numero);
    const QString huella(64, u'c');
    sobre->Huella_Enviada(d, huella);
    sobre->proceso_respuesta(sobretest::respuesta({entrada(c.respuesta, "A", c.numero, "CEROS")}), false, true);
    EXPECT_TRUE(sobre->NoRespondidos.isEmpty()) << sobre->NoRespondidos.join("\n").toStdString();
    EXPECT_TRUE(sobre->EntradasAjenas.isEmpty()) << sobre->EntradasAjenas.join("\n").toStdString();
    const QString donde = QStringLiteral(" where numero=%1").arg(c.numero);
    EXPECT_EQ(sobretest::cuenta(db(), "select * from DGI00002" + donde), 1);
    EXPECT_EQ(sobretest::fila(db(), "111", "A", c.numero).codSeg, "CEROS");
    EXPECT_EQ(sobretest::cuenta(db(), "select * from DGI00007" + donde + " and tipodoc='111'"), 1);
    EXPECT_EQ(sobretest::cuenta(db(), "select * from DGI00018" + donde + " and TipoCFE='111'"), 1);
    for (const char* tipo : {"111", "0111", "00111"}) {
      EXPECT_TRUE(sobre->Autorizado(tipo, "A", c.numero)) << tipo;
      EXPECT_EQ(sobre->Huella_Registrada(tipo, "A", c.numero), huella) << tipo;
      EXPECT_EQ(sobre->Get_QR(tipo, "A", c.numero), qrDe(300)) << tipo;
    }
    EXPECT_EQ(pdfs, QStringList{QDir(dirPdf).filePath(QStringLiteral("111A00000000%1.pdf").arg(c.numero))});
  }
}

TEST(ClaveTipoCfe, AKindInDigitsIsItsNumberAnyOtherAsWritten) {
  const struct {
    const char* tipo;
    const char* clave;
  } casos[] = {{"111", "111"},   {"0111", "111"},  {"000111", "111"}, {"0", "0"},
               {"000", "0"},     {"", ""},         {"F01", "F01"},    {"C01", "C01"},
               {" 111", " 111"}, {"+111", "+111"}, {"0x6F", "0x6F"},  {"01a1", "01a1"}};
  for (const auto& c : casos) EXPECT_EQ(Clave_TipoCFE(QString::fromUtf8(c.tipo)), QString::fromUtf8(c.clave)) << c.tipo;
  // Only the ten ASCII digits: another script's digits are no number here.
  EXPECT_EQ(Clave_TipoCFE(QStringLiteral("\u0660\u0661\u0661")), QStringLiteral("\u0660\u0661\u0661"));
}

// The authorisation is committed before the PDF and the mail; neither of
// them failing undoes it. A QR that is not base64 is remarked upon.
TEST_P(RegistroDb, RowsAreMadeDurableBeforeThePdfWhichNeverUndoesThem) {
  QStringList pasos;
  sobre->Confirmo = [&] {
    pasos << "confirmo:" + QString::number(sobretest::cuenta(db(), "select * from DGI00002"));
  };
  sobre->armo_PDF = [&](_EDocumento& d, const QString&, _PdfEFact&, bool, int, bool) -> bool {
    pasos << "pdf:" + QString::number(d.Numero);
    if (d.Numero == 1) throw std::runtime_error("plantilla corrupta");
    return true;
  };
  sobre->enviar_Email = [&](TDatos_para_Mail& m) -> bool {
    pasos << "correo:" + QString::number(m.Numero);
    throw ECfeError("servidor caido");
  };
  documento("111", "A", 1);
  documento("111", "A", 2);
  Entrada mala = entrada("111", "A", 2, "X2");
  mala.qr = QStringLiteral("esto no es base64!");
  EXPECT_NO_THROW(sobre->proceso_respuesta(sobretest::respuesta({entrada("111", "A", 1, "X1"), mala}), false, true));
  EXPECT_EQ(pasos, (QStringList{"confirmo:2", "pdf:1", "correo:1", "pdf:2", "correo:2"}));
  EXPECT_EQ(sobre->PdfNoGenerados, QStringList{"111A0000000001.pdf"});
  EXPECT_EQ(sobretest::fila(db(), "111", "A", 1).codSeg, "X1");
  EXPECT_EQ(sobretest::fila(db(), "111", "A", 2).codSeg, "X2");
  const QString avisos = sobre->Avisos.join("\n");
  for (const char* texto : {"No se genero el PDF 111A0000000001.pdf: plantilla corrupta",
                            "No se envio el correo de tipo 111 serie A numero 1: servidor caido",
                            "El QR de tipo 111 serie A numero 2 no es un texto base64"})
    EXPECT_TRUE(avisos.contains(texto)) << texto << "\n" << avisos.toStdString();

  // The register tells which documents the service already authorised, and
  // gives one back for printing again.
  EXPECT_TRUE(sobre->Autorizado("111", "A", 1));
  EXPECT_FALSE(sobre->Autorizado("111", "A", 3));
  _EDocumento otra;
  otra.TipoCFE = "111";
  otra.Serie = "A";
  otra.Numero = 2;
  pasos.clear();
  EXPECT_TRUE(sobre->Reimprimo_Registrado(otra, true));
  EXPECT_EQ(otra.CodSeg, "X2");
  EXPECT_EQ(otra.Cae_Id, "90111000001");
  EXPECT_EQ(pasos, QStringList{"pdf:2"});
  otra.Numero = 3;
  EXPECT_FALSE(sobre->Reimprimo_Registrado(otra, true));
}

// The register alone, on queries of its own: a new authorisation is told by
// its result, and what it stored comes back into another document.
TEST_P(RegistroDb, TheRegisterAloneStoresTellsAndReadsBack) {
  TImpQuery cons(db(), true), consQR(db(), true);
  TRegistroSobre registro(&cons, &consQR);
  _EDocumento& d = documento("111", "A", 25);
  const Entrada e = entrada("111", "A", 25, "abc123");
  std::tie(d.CodSeg, d.Link, d.Cae_Id, d.CaeNroDesde, d.CaeNroHasta, d.CaeFechaVenc, d.QR) =
      std::tuple(e.codSeg, e.link, e.caeId, e.caeDesde, e.caeHasta, e.caeVenc, qrDe(2300));
  EXPECT_FALSE(registro.Autorizado("111", "A", 25));
  EXPECT_TRUE(registro.Registro_Fila(d, "F").Nueva);
  const Fila f = sobretest::fila(db(), "111", "A", 25);
  EXPECT_TRUE(f.existe);
  EXPECT_EQ(f.estado, "IN");
  EXPECT_EQ(f.tipoDoc, "F");
  EXPECT_EQ(f.codSeg, "abc123");
  EXPECT_EQ(f.codigoDoc, 4711);
  EXPECT_TRUE(registro.Autorizado("111", "A", 25));
  EXPECT_FALSE(registro.Autorizado("111", "A", 26));
  // Answered again: the row already had its security code.
  EXPECT_FALSE(registro.Registro_Fila(d, "F").Nueva);

  _EDocumento leido;
  leido.TipoCFE = "111";
  leido.Serie = "A";
  leido.Numero = 25;
  leido.CodSeg = "otro";
  EXPECT_TRUE(registro.Leo_Registrado(leido));
  EXPECT_EQ(leido.CodSeg, d.CodSeg);
  EXPECT_EQ(leido.Link, d.Link);
  EXPECT_EQ(leido.Cae_Id, d.Cae_Id);
  EXPECT_EQ(leido.CaeNroHasta, 500);
  EXPECT_EQ(leido.CaeFechaVenc, d.CaeFechaVenc);
  EXPECT_EQ(leido.QR, d.QR);
  EXPECT_EQ(registro.doy_QR("111", "A", 25).toLatin1(), QByteArray::fromBase64(d.QR.toLatin1()));
}

// What was sent for a document goes, as a digest, with its registration and
// in its commit; a later registration replaces it, one with nothing sent
// known leaves none. The digest leaves out the signature's time stamp and
// nothing else. Its table is made on a database that lacks it.
TEST_P(RegistroDb, TheDigestOfWhatWasSentGoesWithTheRegistration) {
  const QString cfe = "<CFE><eFact><TmstFirma>2024-05-10T10:00:00Z</TmstFirma><Nro>1</Nro></eFact></CFE>";
  const QString huella = Huella_Cfe(cfe);
  EXPECT_EQ(huella.size(), 64);
  EXPECT_EQ(Huella_Cfe(QString(cfe).replace("10:00:00", "11:30:00")), huella);
  EXPECT_NE(Huella_Cfe(QString(cfe).replace("<Nro>1", "<Nro>2")), huella);
  EXPECT_NE(Huella_Cfe(cfe, "Entrega en obra"), huella);

  QList<int> alConfirmar;
  sobre->Confirmo = [&] { alConfirmar << sobretest::cuenta(db(), "select * from DGI00018"); };
  _EDocumento& uno = documento("111", "A", 1);
  documento("111", "A", 2);
  sobre->Huella_Enviada(uno, huella);
  sobre->proceso_respuesta(sobretest::respuesta({entrada("111", "A", 1, "X1"), entrada("111", "A", 2, "X2")}), false,
                           true);
  EXPECT_EQ(alConfirmar, QList<int>{1});
  EXPECT_EQ(sobre->Huella_Registrada("111", "A", 1), huella);
  EXPECT_EQ(sobre->Huella_Registrada("111", "A", 2), "");

  // Answered again: what was sent this time, or nothing known.
  sobre->Clear();
  _EDocumento& otra = documento("111", "A", 1);
  sobre->Huella_Enviada(otra, Huella_Cfe(cfe, "otra"));
  sobre->proceso_respuesta(sobretest::respuesta({entrada("111", "A", 1, "X1")}), false, true);
  EXPECT_EQ(sobre->Huella_Registrada("111", "A", 1), Huella_Cfe(cfe, "otra"));
  sobre->Clear();
  documento("111", "A", 1);
  sobre->proceso_respuesta(sobretest::respuesta({entrada("111", "A", 1, "X1")}), false, true);
  EXPECT_EQ(sobre->Huella_Registrada("111", "A", 1), "");
  EXPECT_EQ(sobretest::cuenta(db(), "select * from DGI00018"), 0);

  TImpQuery q(db());
  q.SQL() << "drop table DGI00018";
  ASSERT_TRUE(q.ExecSQL());
  _ESobre otro(&db());
  EXPECT_EQ(sobretest::cuenta(db(), "select * from DGI00018"), 0);
  EXPECT_EQ(sobretest::cuenta(db(), "select * from DGI00001"), 0);
}

// The digest of a text is what earlier versions stored for it, so their
// registrations keep matching; what the PDF prints of a document apart from
// its CFE (remarks, the receiver's extra lines, weights and packages, a
// line's discount rate) counts too, and only when the document has any.
TEST(HuellaCfe, StoredDigestsStayAndWhatIsPrintedApartCounts) {
  const QString cfe = "<CFE><eFact><TmstFirma>2024-05-10T10:00:00Z</TmstFirma><Nro>1</Nro></eFact></CFE>";
  EXPECT_EQ(Huella_Cfe(cfe), "d39b0b8bf10624c11098d91b280c616614fa5a96a0fa6d82a0afa8ef96a67727");
  EXPECT_EQ(Huella_Cfe(cfe, "Entrega en obra"), "52a5fdda8f1253b1f142df6d5cd1ce3643aa12ac37cee1afa743f99d758feb91");

  _EDocumento sinNada;
  sinNada.Lineas.add();
  EXPECT_EQ(Impreso_Aparte(sinNada), "");
  const struct {
    const char* nombre;
    std::function<void(_EDocumento&)> cambio;
  } casos[] = {
      {"observacion", [](_EDocumento& d) { d.Observaciones << "ANULA FACTURA ANTERIOR"; }},
      {"otra observacion", [](_EDocumento& d) { d.Observaciones << "ANULA FACTURA"; }},
      {"dos observaciones",
       [](_EDocumento& d) {
         d.Observaciones << "ANULA"
                         << "FACTURA ANTERIOR";
       }},
      {"linea del cliente", [](_EDocumento& d) { d.ClienteExtendido << "ANULA FACTURA ANTERIOR"; }},
      {"linea del destinatario", [](_EDocumento& d) { d.DestinatarioExtendido << "ANULA FACTURA ANTERIOR"; }},
      {"peso neto", [](_EDocumento& d) { d.PesoNeto = "12"; }},
      {"peso bruto", [](_EDocumento& d) { d.PesoBruto = "12"; }},
      {"bultos", [](_EDocumento& d) { d.Bultos = "12"; }},
      {"descuento de linea", [](_EDocumento& d) { d.Lineas.get_item(0).descuento_porcentaje = 12; }},
  };
  QStringList huellas{Huella_Cfe(cfe, {}, Impreso_Aparte(sinNada))};
  for (const auto& c : casos) {
    _EDocumento d;
    d.Lineas.add();
    c.cambio(d);
    huellas << Huella_Cfe(cfe, {}, Impreso_Aparte(d));
  }
  EXPECT_EQ(huellas.first(), Huella_Cfe(cfe));
  EXPECT_EQ(QSet<QString>(huellas.begin(), huellas.end()).size(), huellas.size()) << huellas.join('\n').toStdString();
}

TEST(RegistroSinBase, EnvelopeWithoutDatabaseReadsAndStoresNothing) {
  _ESobre sobre;
  sobre.add().TipoCFE = "111";
  EXPECT_NO_THROW(sobre.proceso_respuesta("no es xml", false, true));
  EXPECT_NO_THROW(sobre.Registro_Documentos(false, true));
  EXPECT_EQ(sobre.Get_QR("111", "A", 1), "");
  EXPECT_THROW(sobre.Doy_Id_Emisor(), ECfeError);
}

TEST(NombrePdf, TypeSeriesAndTenDigitNumber) {
  _EDocumento d;
  d.TipoCFE = "111";
  d.Serie = "A";
  d.Numero = 25;
  EXPECT_EQ(_ESobre::doy_nombre_pdf(d), "111A0000000025.pdf");
  d.Numero = 1234567890;
  d.Serie = "";
  EXPECT_EQ(_ESobre::doy_nombre_pdf(d), "1111234567890.pdf");
  // The kind by its number, as the register keys it.
  d.TipoCFE = "0111";
  EXPECT_EQ(_ESobre::doy_nombre_pdf(d), "1111234567890.pdf");
}

TRELVANO_DB_SUITE(RegistroDb);
