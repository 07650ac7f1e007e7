// Amounts through the send pass against the loopback service: a document
// whose CFE would not add up, hold its amounts as written, or fit the
// authority's schema is set aside before the post, with the log saying what
// does not fit; the documents around it go as they always have.

#include "PasadaFixture.h"

#include "support/TestEnv.h"

#include <gtest/gtest.h>
#include <QDomDocument>
#include <QRegularExpression>

namespace {

// The sample CFE numbered `numero`.
QByteArray cfe(int numero) {
  return testenv::readFile(pasada::Muestra("cfe_efactura_111.xml"))
      .replace("<Nro>501</Nro>", "<Nro>" + QByteArray::number(numero) + "</Nro>");
}

// The CFE of each document the service received on the text road, by number.
QMap<int, QString> recibidos(const sandbox::Server& s) {
  static const QRegularExpression cfe(QStringLiteral("<CFE .*</CFE>"));
  static const QRegularExpression nro(QStringLiteral("<Nro>(\\d+)</Nro>"));
  QMap<int, QString> r;
  for (const sandbox::RecordedRequest& p : s.requests()) {
    if (!p.path.endsWith("/EDoc")) continue;
    const QString texto = QString::fromLatin1(sandbox::decodeEnvelopeBody(p.body));
    const QString uno = cfe.match(texto).captured(0);
    r.insert(nro.match(uno).captured(1).toInt(), uno);
  }
  return r;
}

// The text of element `nombre` in a CFE; "(no)" when it has none.
QString elemento(const QString& xml, const QString& nombre) {
  QDomDocument d;
  if (!d.setContent(xml)) return "(no es XML)";
  const QDomNodeList l = d.elementsByTagName(nombre);
  return l.isEmpty() ? QStringLiteral("(no)") : l.at(0).toElement().text();
}

class MontosE2e : public pasada::ConEntorno<> {};

TEST_F(MontosE2e, WhatACfeCannotCarryAsWrittenIsSetAsideBeforeThePost) {
  struct Aparte {
    const char* archivo;
    QByteArray contenido;
    const char* dice;  // what the log says of it
  };
  QByteArray descuentos;
  for (int i = 0; i < 21; ++i) descuentos += "D~D~1~Promo~1~3\r\n";
  QByteArray retenciones;
  for (int i = 0; i < 6; ++i) retenciones += "Z~2183110~1~7~100~7\r\n";
  const Aparte apartes[] = {
      // A global discount larger than the indicator's lines.
      {"neto_negativo.txt", pasada::Factura(3001).replace("D~D~1~Pronto pago~10~3", "D~D~1~Pronto pago~400~3"),
       "Error en el archivo neto_negativo.txt: Error: Indicador de facturacion 3: el neto es -100.00 y el CFE no "
       "lleva un MntNetoIVATasaBasica negativo"},
      {"monto_enorme.txt", pasada::Factura(3002).replace("~150~300~TAL-01", "~150~12345678901234567.89~TAL-01"),
       "Error en el archivo monto_enorme.txt: Error: Registro L (linea 4), campo 6 (Monto_Item): numero fuera de "
       "rango \"12345678901234567.89\""},
      {"monto_30_cifras.txt",
       pasada::Factura(3003).replace("~150~300~TAL-01", "~150~123456789012345678901234567890~TAL-01"),
       "Error en el archivo monto_30_cifras.txt: Error: Registro L (linea 4), campo 6 (Monto_Item): numero fuera de "
       "rango \"123456789012345678901234567890\""},
      {"precio_enorme.txt", pasada::Factura(3004).replace("~150~300~TAL-01", "~1234567890.5~300~TAL-01"),
       "Error en el archivo precio_enorme.txt: Error: Registro L (linea 4), campo 5 (precio_unitario): numero fuera de "
       "rango \"1234567890.5\""},
      {"movimiento.txt", pasada::Factura(3005).replace("D~D~1~Pronto pago", "D~X~1~Pronto pago"),
       "Error en el archivo movimiento.txt: Error: Descuento o recargo global 1: TpoMovDR \"X\" no es D ni R"},
      {"descuentos.txt", pasada::Factura(3006) + descuentos,
       "Error en el archivo descuentos.txt: Error: Descuento o recargo global 21 de 22: el CFE lleva a lo sumo 20 "
       "descuentos y recargos globales"},
      {"retenciones.txt", pasada::Factura(3007) + retenciones,
       "Error en el archivo retenciones.txt: Error: Linea 1: retencion 6 de 6: el CFE lleva a lo sumo 5 retenciones "
       "o percepciones por linea"},
      {"linea_cero.txt", pasada::Factura(3008) + "Z~2183110~0~7~100~7\r\n",
       "Error en el archivo linea_cero.txt: Error: Registro Z (linea 9), campo 2 (linea): no hay registro L con ese "
       "numero antes (hay 3) \"0\""},
      {"numero_grande.txt", pasada::Factura(3009).replace("~3009~", "~2147483648~"),
       "Error en el archivo numero_grande.txt: Error: Registro C (linea 1), campo 3 (Numero): numero fuera de rango "
       "\"2147483648\""},
      {"cfe_enorme.xml",
       cfe(3010).replace("<MontoItem>1000.00</MontoItem>", "<MontoItem>12345678901234567.89</MontoItem>"),
       "Error en el archivo cfe_enorme.xml: Error: Elemento Detalle/Item 1/MontoItem: numero fuera de rango "
       "\"12345678901234567.89\""},
  };
  for (const Aparte& a : apartes) e.EscriboEntrada(a.archivo, a.contenido);
  // Around them: a document as it always was, and a delivery note with a
  // global discount its kind has no place for.
  e.EscriboEntrada("factura.txt", pasada::Factura(3100));
  e.EscriboEntrada("remito.txt", testenv::readFile(pasada::Muestra("eremito_181.txt")) + "D~D~1~Promo~10~3\r\n");
  ASSERT_TRUE(e.Arranco(e.dir + "/Trelvano.db"));
  e.Envio();

  const QString log = e.TextoLog();
  QStringList quedan;
  for (const Aparte& a : apartes) {
    SCOPED_TRACE(a.archivo);
    EXPECT_TRUE(log.contains(QString::fromUtf8(a.dice))) << log.toStdString();
    quedan << QString::fromLatin1(a.archivo).section(u'.', 0, 0) + ".err";
  }
  quedan << "factura.pro"
         << "remito.pro";
  quedan.sort();
  EXPECT_EQ(e.Entrada().join(' ').toStdString(), quedan.join(' ').toStdString()) << log.toStdString();

  // Only the two documents that fit went out; nothing of the others did.
  QStringList respondidos;
  for (const sandbox::AnsweredDoc& d : e.servicio.answered()) respondidos << d.tipo + u' ' + QString::number(d.numero);
  respondidos.sort();
  EXPECT_EQ(respondidos.join(", ").toStdString(), "111 3100, 181 7");
  for (const sandbox::RecordedRequest& r : e.servicio.requests())
    EXPECT_FALSE(r.path.endsWith("/ICFE")) << "the CFE XML file was posted";
  const QMap<int, QString> docs = recibidos(e.servicio);
  EXPECT_EQ(elemento(docs.value(3100), "MntTotal"), "422.80");
  EXPECT_EQ(elemento(docs.value(7), "DscRcgGlobal"), "(no)");
  EXPECT_EQ(elemento(docs.value(7), "CantLinDet"), "2");
}

}  // namespace
