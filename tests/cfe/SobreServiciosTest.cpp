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

// The process-wide sets are filled so that asking them shows; restored after.
class SobreServicios : public ::testing::Test {
 protected:
  void SetUp() override {
    ServiciosImpresion().doy_Nombre_Impr = [this](const QString& t) {
      globales << t;
      return QString("global");
    };
    ServiciosXmlEFactura().doy_Tag = [this](const QString& t) {
      globales << t;
      return QString("eFact");
    };
  }
  void TearDown() override {
    ServiciosImpresion() = impresionAntes;
    ServiciosXmlEFactura() = xmlAntes;
  }
  const TServiciosImpresion impresionAntes = ServiciosImpresion();
  const TServiciosXmlEFactura xmlAntes = ServiciosXmlEFactura();
  QStringList globales;
};

// Through the envelope's print connection and with its set handed to the
// writer, or asked with no set at all: a document of an envelope is written
// and printed with that envelope's set.
TEST_F(SobreServicios, EachEnvelopesDocumentsPrintAndWriteWithItsOwnSet) {
  for (const bool sinSet : {false, true}) {
    SCOPED_TRACE(sinSet ? "document asked with no set" : "set handed in by the envelope");
    globales.clear();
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
      if (sinSet) {
        EXPECT_FALSE(d.armo_PDF(dir + "/x.pdf", *sobre->Pdf, false, 0, false));
        EXPECT_EQ(d.Xml_EFactura(nullptr, false, false, true),
                  "Error: No se encontro tag de documento en base de datos.");
      } else {
        EXPECT_FALSE(sobre->armo_PDF(d, dir + "/x.pdf", *sobre->Pdf, false, 0, false));
        EXPECT_EQ(d.Escribo_CFE(nullptr, false, false, true, sobre->ServiciosXml).error, TErrorCfe::Rechazado);
      }
    }
    EXPECT_EQ(a.Pdf->TipoDoc, "Factura de A");
    EXPECT_EQ(b.Pdf->TipoDoc, "Factura de B");
    EXPECT_EQ(deA, (QStringList{"A 111", "A plantilla 111", "A tag 111"}));
    EXPECT_EQ(deB, (QStringList{"B 111", "B plantilla 111", "B tag 111"}));
    EXPECT_TRUE(globales.isEmpty()) << globales.join(", ").toStdString();
  }
}

// A document of no envelope still takes the process-wide set.
TEST_F(SobreServicios, ADocumentOfNoEnvelopeTakesTheProcessWideSet) {
  _EDocumento d;
  d.TipoCFE = "111";
  d.Numero = 1;
  _PdfEFact pdf;
  EXPECT_FALSE(d.armo_PDF(testenv::tempDir() + "/x.pdf", pdf, false, 0, false));
  EXPECT_EQ(pdf.TipoDoc, "global");
  EXPECT_EQ(globales, QStringList{"111"});
}

}  // namespace
