// The built program, run as an operator runs it against the loopback
// service, on one input folder of text and XML files: what is written is
// posted and printed as written, what would not read as written is set aside
// unposted with a log line that says where, and an answer marked as UTF-8 by
// its byte-order mark alone is read whole, once.

#include "Ejecutable.h"
#include "PasadaFixture.h"

#include "cfe/efactura_sobre.h"
#include "support/PdfProbe.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>

namespace {

const QByteArray kNsCfe = "http://cfe.dgi.gub.uy";

// `t` with its first record that starts with `inicio` replaced by `nuevo`.
QByteArray conRegistro(QByteArray t, const QByteArray& inicio, const QByteArray& nuevo) {
  const qsizetype i = t.indexOf("\n" + inicio) + 1;
  EXPECT_GT(i, 0) << inicio.toStdString();
  return t.replace(i, t.indexOf("\r\n", i) - i, nuevo);
}

// The sample CFE numbered `numero`, without its XML declaration.
QByteArray cfe(int numero) {
  QByteArray t = testenv::readFile(pasada::Muestra("cfe_efactura_111.xml"));
  t = t.mid(t.indexOf("<CFE"));
  return t.replace("<Nro>501</Nro>", "<Nro>" + QByteArray::number(numero) + "</Nro>");
}

// Each document the service received, by its number: the text-record
// envelopes as the service reads them (one character per byte) and the Cfe
// part of each SOAP call.
QMultiMap<int, QString> recibidos(const sandbox::Server& s) {
  static const QRegularExpression nro(QStringLiteral("<(?:\\w+:)?Nro>(\\d+)</"));
  QMultiMap<int, QString> r;
  for (const sandbox::RecordedRequest& p : s.requests()) {
    QString texto;
    if (p.path.endsWith("/EDoc")) {
      texto = QString::fromLatin1(sandbox::decodeEnvelopeBody(p.body));
    } else if (p.path.endsWith("/soap/ICFE")) {
      QDomDocument d;
      if (!d.setContent(p.body, true)) continue;
      const QDomElement llamada = d.documentElement().firstChildElement().firstChildElement();
      for (QDomElement x = llamada.firstChildElement(); !x.isNull(); x = x.nextSiblingElement())
        if (x.localName() == "Cfe") texto = x.text();
    } else {
      continue;
    }
    for (auto m = nro.globalMatch(texto); m.hasNext();) r.insert(m.next().captured(1).toInt(), texto);
  }
  return r;
}

// The text the first page of the PDF of invoice 111 `serie` `numero` prints.
QString impreso(const QString& carpeta, const QString& serie, int numero) {
  _EDocumento doc;
  doc.TipoCFE = "111";
  doc.Serie = serie;
  doc.Numero = numero;
  const std::vector<pdfprobe::Page> paginas = pdfprobe::read(carpeta + "/" + _ESobre::doy_nombre_pdf(doc));
  return paginas.empty() ? QString() : paginas[0].text();
}

TEST(ProgramaEntradaE2e, TheBuiltProgramPostsInputAsWrittenSetsTheRestAsideAndReadsAMarkedAnswerOnce) {
  ASSERT_TRUE(QFileInfo(pasada::Ejecutable()).isExecutable()) << pasada::Ejecutable().toStdString();
  pasada::Entorno e;
  e.Preparo();
  const QString programa = pasada::CopioPrograma(e.dir), registro = e.dir + "/registro.reg";
  ASSERT_FALSE(programa.isEmpty());
  pasada::EscriboAjustes(registro, e.in, e.pdf, e.servicio.baseUrl() + "/ws");
  // Every answer is UTF-8 with a byte-order mark and no charset said.
  e.servicio.setAnswerWriter([](const QByteArray& respuesta) { return "\xEF\xBB\xBF" + respuesta; }, "text/xml");

  struct Aparte {
    const char* archivo;
    QByteArray contenido;
    const char* dice;  // what the log says of it
  };
  const Aparte apartes[] = {
      {"linea_cortada.txt", conRegistro(pasada::Factura(2002), "L~", "L~3~Cano PVC~12~Unid~89.90"),
       "Error en el archivo linea_cortada.txt: Error: Registro L (linea 4), campo 6 (Monto_Item): falta el campo; el "
       "registro termina en \"89.90\""},
      {"barra_en_nombre.txt",
       conRegistro(pasada::Factura(2003), "R~",
                   "R~2~UY~219999830019~~Constructora Norte | Hijos SRL~Av. Italia 4500~Montevideo~Montevideo~Uruguay"),
       "Error en el archivo barra_en_nombre.txt: Error: Registro R (linea 3), campo 10: campo de mas (\"|\" tambien "
       "separa campos) \"Uruguay\""},
      {"dos_documentos.txt", pasada::Factura(2004) + pasada::Factura(2005),
       "Error en el archivo dos_documentos.txt: Error: Registro C (linea 9), campo 1 (TipoCFE): segundo documento en "
       "el archivo (el primero en la linea 1) \"111\""},
      {"numero_con_letra.txt", QByteArray(pasada::Factura(2006)).replace("~2006~", "~37O2~"),
       "Error en el archivo numero_con_letra.txt: Error: Registro C (linea 1), campo 3 (Numero): numero no valido "
       "\"37O2\""},
      {"externa.xml",
       "<!DOCTYPE Envio [<!ENTITY c SYSTEM \"file:///etc/hostname\">]><Envio>" +
           cfe(602).replace("Amoladora angular", "&c;") + "</Envio>",
       "Error en el archivo externa.xml: Error: XML no valido: la entidad 'c' es externa y no se lee"},
      {"ancho.xml",
       [] {
         QByteArray atributos;
         for (int i = 0; i < 240000; ++i) atributos += " a" + QByteArray::number(i) + "=\"\"";
         return cfe(604).replace("<Emisor>", "<Emisor" + atributos + ">");
       }(),
       "Error en el archivo ancho.xml: Error: El XML tiene un elemento con mas de 32 atributos (linea 5, columna 7)"},
      {"no_es_cfe.xml", "<config><password>x</password></config>",
       "Error en el archivo no_es_cfe.xml: Error: El archivo no contiene un CFE (ni su raiz config ni un elemento "
       "dentro de ella se llama CFE); no se envia"},
  };
  for (const Aparte& a : apartes) e.EscriboEntrada(a.archivo, a.contenido);
  e.EscriboEntrada("pulgada.txt",
                   conRegistro(pasada::Factura(2001), "L~", "L~3~Cano PVC 1/2\" x 3m~12~Unid~89.90~1078.80~CAN-12"));
  e.EscriboEntrada("euro.txt", conRegistro(pasada::Factura(2007), "L~",
                                           "L~3~Taladro \x93Pro\x94 \x97 bater\xED"
                                           "a \x80~2~Unid~150~300~TAL-01"));
  // UTF-8 without a declaration or a mark: read as UTF-8, XML's own default.
  const QString nandu = QString::fromUtf8(
      "Ferreter\xC3\xAD"
      "a \xC3\x91"
      "and\xC3\xBA");
  e.EscriboEntrada("sin_declaracion.xml", cfe(603).replace("Constructora Norte &amp; Hijos SRL", nandu.toUtf8()));
  e.EscriboEntrada("espacio_en_sobre.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Envio xmlns=\"" + kNsCfe +
                                               "\">" + cfe(601).replace(" xmlns=\"" + kNsCfe + "\"", "") + "</Envio>");

  QProcess p;
  ASSERT_TRUE(pasada::ArrancoPrograma(p, programa, e.dir, registro));
  const auto pendientes = [&e] { return e.Entrada().filter(QRegularExpression("\\.(txt|xml)$")); };
  const auto pasadas = [&e] { return e.TextoLog().count(QStringLiteral("Generando envios")); };
  QElapsedTimer espera;
  espera.start();
  while (!pendientes().isEmpty() && p.state() == QProcess::Running && espera.elapsed() < 120000) p.waitForFinished(50);
  // One whole pass more, to see that nothing goes out again.
  const int hechas = pasadas();
  while (pasadas() < hechas + 2 && p.state() == QProcess::Running && espera.elapsed() < 120000) p.waitForFinished(50);
  p.terminate();  // stops as its own Salir does
  ASSERT_TRUE(p.waitForFinished(30000));
  const QString log = e.TextoLog();

  EXPECT_EQ(e.Entrada().join(' ').toStdString(),
            "ancho.err barra_en_nombre.err dos_documentos.err espacio_en_sobre.pro euro.pro externa.err "
            "linea_cortada.err no_es_cfe.err numero_con_letra.err pulgada.pro sin_declaracion.pro")
      << log.toStdString();
  EXPECT_GE(pasadas(), hechas + 2) << log.toStdString();

  // What was set aside never reached the service; the log says where it fails.
  const QMultiMap<int, QString> docs = recibidos(e.servicio);
  for (const Aparte& a : apartes) {
    SCOPED_TRACE(a.archivo);
    EXPECT_TRUE(log.contains(QString::fromUtf8(a.dice))) << log.toStdString();
  }
  for (const sandbox::RecordedRequest& r : e.servicio.requests())
    EXPECT_FALSE(r.body.contains("password")) << r.body.toStdString();

  // Each document written whole went once, as written, and was registered
  // with what the service answered.
  ASSERT_EQ(docs.keys(), (QList<int>{601, 603, 2001, 2007})) << log.toStdString();
  EXPECT_TRUE(docs.value(603).contains(nandu)) << docs.value(603).toStdString();
  EXPECT_TRUE(impreso(e.pdf, "B", 603).contains(nandu)) << impreso(e.pdf, "B", 603).toStdString();
  QDomDocument pulgada, euro;
  ASSERT_TRUE(pulgada.setContent(docs.value(2001)));
  ASSERT_TRUE(euro.setContent(docs.value(2007)));
  const QDomElement item = pulgada.elementsByTagName("Item").at(0).toElement();
  EXPECT_EQ(item.firstChildElement("NomItem").text(), "Cano PVC 1/2\" x 3m");
  EXPECT_EQ(item.firstChildElement("Cantidad").text(), "12.000");
  EXPECT_EQ(item.firstChildElement("MontoItem").text(), "1078.80");
  const QString escrito = QString::fromUtf8("Taladro “Pro” — batería €");
  EXPECT_EQ(euro.elementsByTagName("NomItem").at(0).toElement().text().toStdString(), escrito.toStdString());
  // The CFE carries the namespace its envelope declared.
  EXPECT_TRUE(docs.value(601).contains("<CFE xmlns=\"" + kNsCfe + "\" version=\"1.0\">"))
      << docs.value(601).left(200).toStdString();

  // The line prints whole, in its columns; the separators are the locale's.
  static const QRegularExpression linea(
      QStringLiteral(R"(CAN-12 Cano PVC 1/2" x 3m 12\D00 Unid 89\D90 .*1\D?078\D80)"));
  EXPECT_TRUE(linea.match(impreso(e.pdf, "A", 2001)).hasMatch()) << impreso(e.pdf, "A", 2001).toStdString();
  EXPECT_TRUE(impreso(e.pdf, "A", 2007).contains(escrito)) << impreso(e.pdf, "A", 2007).toStdString();

  QStringList codigos;
  for (const sandbox::AnsweredDoc& d : e.servicio.answered())
    codigos << QStringLiteral("%1 %2").arg(d.numero).arg(d.codSeg);
  codigos.sort();
  ASSERT_EQ(codigos.size(), 4) << codigos.join(", ").toStdString();
  {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "programa_entrada");
    db.setDatabaseName(e.dir + "/bin/trelvano.db");
    ASSERT_TRUE(db.open());
    QSqlQuery q(db);
    ASSERT_TRUE(q.exec("select numero, CodSeg from DGI00002"));
    QStringList registrados;
    while (q.next()) registrados << q.value(0).toString() + u' ' + q.value(1).toString();
    registrados.sort();
    EXPECT_EQ(registrados.join(", ").toStdString(), codigos.join(", ").toStdString());
    q = QSqlQuery();
    db.close();
  }
  QSqlDatabase::removeDatabase("programa_entrada");
  EXPECT_FALSE(QFileInfo::exists(e.dir + "/recuperar.txt")) << log.toStdString();
  e.Cierro();
}

}  // namespace
