// The print data step wired to the real catalogues on both database engines:
// the kind's printed name from the kinds table, the template from the
// template tables (the default one for a kind without its own).

#include "cfe/ef_config.h"
#include "cfe/efacturaCalculosDocumento.h"
#include "cfe/efactura_armo_pdf.h"
#include "cfe/efactura_documento.h"
#include "cfe/efactura_plantillas.h"
#include "cfe/efactura_tipos_doc.h"
#include "reports/PdfEFact.h"
#include "reports/PdfProbe.h"
#include "support/DbFixture.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

namespace {

class ArmoPdfCatalogosDb : public testenv::DbTest {};

TEST_P(ArmoPdfCatalogosDb, KindNameAndStoredTemplateMakeThePdf) {
  _Tipos_Doc_DGI tipos(db());
  const QByteArray cfe = testenv::readFile(testenv::sourceDir() + "/templates/CFE.fr3");
  {
    TPlantillas guardadas(db());
    guardadas.asigno_por_defecto(cfe);
    guardadas.salvo();
  }
  TPlantillas plantillas(db());
  plantillas.cargo();
  __efactConfig config;
  TServiciosImpresion serv;
  Conecto_ServiciosImpresion(serv, tipos, plantillas, config);

  TCalculosDocumento plano;
  TCalculosDocumentoTrelvano calc;
  _EDocumento doc;
  doc.setCalculos(&plano, &calc);
  doc.TipoCFE = "111";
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

TRELVANO_DB_SUITE(ArmoPdfCatalogosDb);

}  // namespace
