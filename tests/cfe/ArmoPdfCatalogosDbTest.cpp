// The print data step wired to the real catalogues on both database engines:
// the kind's printed name from the kinds table, the template from the
// template tables (the default one for a kind without its own).

#include "DocumentoConCalculos.h"

#include "cfe/ef_config.h"
#include "cfe/efacturaCalculosDocumento.h"
#include "cfe/efactura_armo_pdf.h"
#include "cfe/efactura_documento.h"
#include "cfe/efactura_plantillas.h"
#include "cfe/efactura_sobre.h"
#include "cfe/efactura_tipos_doc.h"
#include "reports/PdfEFact.h"
#include "support/DbFixture.h"
#include "support/PdfProbe.h"
#include "support/TestEnv.h"
#include "tools/sandbox/Server.h"

#include <gtest/gtest.h>

namespace {

// Empty on purpose: db() comes from testenv::DbTest, and TRELVANO_DB_SUITE at the end of the file
// runs each TEST_P here once per database it supplies.
class ArmoPdfCatalogosDb : public testenv::DbTest {};

TEST_P(ArmoPdfCatalogosDb, KindNameAndStoredTemplateMakeThePdf) {
  _Tipos_Doc_DGI tipos(db());
  const QByteArray cfe = testenv::readFile(testenv::sourceDir() + "/templates/CFE.fr3");
  {
    // The template is saved through one TPlantillas, and that object goes out of scope before a
    // fresh one loads it. The PDF can then only get its bytes from the tables, not from an object
    // still in memory.
    TPlantillas guardadas(db());
    guardadas.asigno_por_defecto(cfe);
    guardadas.salvo();
  }
  TPlantillas plantillas(db());
  plantillas.cargo();
  __efactConfig config;
  TServiciosImpresion serv;
  // Connects the print services to the kinds catalogue, the loaded templates and an empty
  // configuration. The title E-Factura and the template bytes checked below can only come from
  // these.
  Conecto_ServiciosImpresion(serv, tipos, plantillas, config);

  DocumentoConCalculos documento("111");
  _EDocumento& doc = documento.doc;
  doc.Serie = "B";
  doc.Numero = 77;
  doc.fecha = QDate(2025, 6, 1);
  doc.Tipo_doc_Receptor = 2;
  doc.Pais_Receptor = "UY";
  doc.Nro_doc_Receptor_Uruguayo = "215550340012";
  _ELinea& l = doc.Lineas.add();
  l.nombre_del_producto = "Servicio";
  l.Indicador_de_facturacion = 3;
  l.Monto_Item = 100;
  l.tasa = 22;
  // One line of 100 at indicator 3 and rate 22, with its totals computed before printing.
  doc.calculo_totales_iva();

  _PdfEFact pdf;
  const QString path = testenv::tempDir() + "/111B0000000077.pdf";
  ASSERT_TRUE(doc.armo_PDF(path, pdf, false, 0, false, &serv));
  EXPECT_EQ(pdf.TipoDoc, "E-Factura");
  EXPECT_EQ(pdf.EPlantilla, cfe);  // byte for byte from the tables
  const auto pages = pdfprobe::read(path);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_TRUE(pages[0].text().contains("E-Factura")) << pages[0].text().toStdString();
  EXPECT_TRUE(pages[0].text().contains("215550340012"));
}

TEST_P(ArmoPdfCatalogosDb, WithoutItsOwnQrTheDocumentTakesTheEnvelopesStoredOne) {
  // The document is added to this envelope further down. The envelope's database holds the QR rows
  // inserted by the loop.
  _ESobre sobre(&db());
  const QString link = "https://www.efactura.dgi.gub.uy/consultaQR/cfe?219999820013,101,A,9,122.00,01/06/2025,Qw1";
  // The envelope's QR store: base64 text in rows of ten pieces of 200 characters.
  QString resto = QString::fromLatin1(sandbox::qrPng(link.toUtf8()).toBase64());
  TImpQuery q(db());
  // Each pass stores the next 2000 characters in row orden as ten quoted pieces of 200. mid() past
  // the end gives empty pieces. For example, 4500 characters fill rows 1 and 2 and give row 3 two
  // full pieces, one of 100 and seven empty ones.
  for (int orden = 1; !resto.isEmpty(); ++orden) {
    QStringList piezas;
    for (int i = 0; i < 10; ++i) piezas << q.StrQuoted(resto.mid(i * 200, 200));
    resto.remove(0, 2000);
    q.Close();
    // Keyed by kind 101, number 9 and series A, the same values the document gets below, so its
    // lookup finds these rows.
    q.SQL() = QStringList{"insert into DGI00007 (tipodoc,numero,serie,orden,txt1,txt2,txt3,txt4,txt5,txt6,txt7,txt8,"
                          "txt9,txt10) values ('101',9,'A'," + QString::number(orden) + "," + piezas.join(',') + ")"};
    ASSERT_TRUE(q.ExecSQL());
  }

  QByteArray plantilla = testenv::readFile(testenv::sourceDir() + "/templates/CFE.fr3");
  TServiciosImpresion serv;
  // Only the template is served; no doy_QR is given. The QR compared at the end can therefore only
  // come from the envelope's rows.
  serv.plantilla = [&](const QString&) { return &plantilla; };
  TCalculosDocumento plano;
  TCalculosDocumentoTrelvano calc;
  _EDocumento& doc = sobre.add();
  doc.setCalculos(&plano, &calc);
  doc.TipoCFE = "101";
  doc.Serie = "A";
  doc.Numero = 9;
  _PdfEFact pdf;
  const QString path = testenv::tempDir() + "/101A0000000009.pdf";
  ASSERT_TRUE(doc.armo_PDF(path, pdf, false, 0, false, &serv));
  // Renders page one at 200 and decodes it. The QR must give back exactly the link that was split
  // into the rows.
  EXPECT_EQ(pdfprobe::decodeQr(pdfprobe::raster(path, 1, 200)), QStringList{link});
}

TRELVANO_DB_SUITE(ArmoPdfCatalogosDb);

}  // namespace
