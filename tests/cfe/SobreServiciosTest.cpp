// Each envelope hands its documents its own writer and print services: two
// envelopes never see each other's, nor the set of a document on its own.

#include "cfe/efactura_armo_pdf.h"
#include "cfe/efactura_sobre.h"
#include "cfe/efactura_xml_efactura.h"
#include "reports/PdfEFact.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

namespace {

// A set whose kind names and element names say whose they are.
void lleno(_ESobre& sobre, const QString& quien, QStringList& preguntas) {
  sobre.ServiciosImpr.doy_Nombre_Impr = [quien, &preguntas](const QString& t) {
    preguntas << quien + ' ' + t;
    return QStringLiteral("Factura de ") + quien;
  };
  sobre.ServiciosImpr.plantilla = [quien, &preguntas](const QString& t) -> const QByteArray* {
    preguntas << quien + QStringLiteral(" plantilla ") + t;
    return nullptr;  // no template: no PDF, the print data are filled all the same
  };
  sobre.ServiciosXml.monto_minimo_pesos = [](const QDate&) { return 30000.0; };
  sobre.ServiciosXml.doy_Tag = [quien, &preguntas](const QString& t) {
    preguntas << quien + QStringLiteral(" tag ") + t;
    return QString();  // refused, after the question
  };
}

TEST(SobreServicios, EachEnvelopePrintsAndWritesWithItsOwnSet) {
  // The set of a document on its own is filled too: an envelope must not fall back on it.
  const TServiciosImpresion impresionAntes = ServiciosImpresion();
  const TServiciosXmlEFactura xmlAntes = ServiciosXmlEFactura();
  QStringList globales;
  ServiciosImpresion().doy_Nombre_Impr = [&globales](const QString& t) {
    globales << t;
    return QString("global");
  };
  ServiciosXmlEFactura().doy_Tag = [&globales](const QString& t) {
    globales << t;
    return QString("eFact");
  };

  _ESobre a, b;
  QStringList deA, deB;
  lleno(a, "A", deA);
  lleno(b, "B", deB);
  const QString dir = testenv::tempDir();
  for (_ESobre* sobre : {&a, &b}) {
    _EDocumento& d = sobre->add();
    d.TipoCFE = "111";
    d.Serie = "A";
    d.Numero = 7;
    d.fecha = QDate(2025, 3, 15);
    EXPECT_FALSE(sobre->armo_PDF(d, dir + "/x.pdf", *sobre->Pdf, false, 0, false));
    const TResultadoCfe cfe = d.Escribo_CFE(nullptr, false, false, true, sobre->ServiciosXml);
    EXPECT_EQ(cfe.error, TErrorCfe::Rechazado);
  }
  EXPECT_EQ(a.Pdf->TipoDoc, "Factura de A");
  EXPECT_EQ(b.Pdf->TipoDoc, "Factura de B");
  EXPECT_EQ(deA, (QStringList{"A 111", "A plantilla 111", "A tag 111"}));
  EXPECT_EQ(deB, (QStringList{"B 111", "B plantilla 111", "B tag 111"}));
  EXPECT_TRUE(globales.isEmpty()) << globales.join(", ").toStdString();

  ServiciosImpresion() = impresionAntes;
  ServiciosXmlEFactura() = xmlAntes;
}

}  // namespace
