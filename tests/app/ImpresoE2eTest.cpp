// The printed CFE of every kind family, as the program's own send pass prints
// it against the sandbox service with the shipped template: the issuer's name
// and fiscal address, the kind's own data and totals block (and none of the
// others'), the tax authority's texts and a QR that decodes to the link the
// service gave. Run once with the C locale's number settings and once with
// es_UY's. With TRELVANO_IMPRESO_DIR set, the PDFs are also copied there.

#include "PasadaFixture.h"

#include "cfe/efactura_sobre.h"
#include "cfe/efactura_tipos_doc.h"
#include "reports/ReportFormats.h"
#include "support/PdfProbe.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <vector>

namespace {

struct Familia {
  const char* archivo;
  const char* tipo;
  const char* serie;
  int numero;
  std::vector<const char*> muestra;  // numbers written as the C locale writes them
  std::vector<const char*> oculta;
};

// Shown on every document: the issuer, its fiscal address and the tax authority's texts.
const char* const kComunes[] = {"Almacen La Aguada S.R.L.", "Av. Gral. Flores 2345, Montevideo", "RUT 214844360018",
                                "Código de seguridad:", "CAE Nº", "Rango autorizado:",
                                "Fecha de vencimiento del CAE:", "Puede verificar el comprobante en www.dgi.gub.uy"};

const std::vector<Familia>& familias() {
  static const std::vector<Familia> f = {
      {"eticket_final_101.txt", "101", "A", 2001,
       {"E-Ticket", "Serie A Nº 00002001", "CONSUMO FINAL", "Yerba mate 1 kg", "TOTAL UYU 655.02"}, {}},
      {"eticket_receptor_101.txt", "101", "A", 2002,
       {"E-Ticket", "C.I. : 12345672", "Lucia Fernandez", "Bvar. Artigas 1100", "1,450.00", "TOTAL UYU 2,517.00",
        "Cambios dentro de los 30 dias con este comprobante"},
       {}},
      {"efactura_uyu_111.txt", "111", "A", 3101,
       {"E-Factura", "RUT COMPRADOR 219999830019", "Constructora Norte & Hijos SRL", "CREDITO", "09/04/2025",
        "4,300.00", "Desc. Pronto pago", "TOTAL UYU 5,803.00", "Entregar de 8 a 16 horas"},
       {}},
      {"efactura_usd_111.xml", "111", "A", 3102,
       {"E-Factura", "USD Dólar Estadounidense", "39.125", "TOTAL USD 854.00", "Transferencia bancaria",
        "Cheque diferido"},
       {}},
      {"nota_credito_112.txt", "112", "A", 310, {"NC de e-Factura", "TOTAL UYU 2,623.00"}, {}},
      {"nota_debito_113.txt", "113", "A", 57, {"ND de e-Factura", "TOTAL UYU 146.40"}, {}},
      {"exportacion_121.txt", "121", "E", 15,
       {"E-Factura de Exportacion", "Importadora Rio de la Plata SA", "USD Dólar Estadounidense", "39.125",
        "5,040.00"},
       {}},
      {"eremito_181.txt", "181", "R", 88, {"E-Remito", "Bolsas de cemento portland 25 kg", "120.00"}, {}},
      {"eresguardo_182.txt", "182", "A", 77,
       {"E-Resguardo", "Servicios de arquitectura marzo 2025", "2183110 Tasa: 7.00 % Imponible: 48,000.00 Retenido: 3,360.00",
        "2183114 Tasa: 60.00 % Imponible: 1,200.00 Retenido: 720.00"},
       {}},
  };
  return f;
}

// A text written with the C locale's separators, as es_UY writes it.
QString comoEsUy(const QString& c) {
  static const QRegularExpression numero(QStringLiteral(R"(\d[\d,]*\.\d+|\d{1,3}(?:,\d{3})+)"));
  QString out;
  qsizetype desde = 0;
  for (auto it = numero.globalMatch(c); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    QString n = m.captured(0);
    for (QChar& ch : n) ch = ch == u'.' ? u',' : ch == u',' ? u'.' : ch;
    out += c.mid(desde, m.capturedStart() - desde) + n;
    desde = m.capturedEnd();
  }
  return out + c.mid(desde);
}

class ImpresoE2e : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    saved_ = rptfmt::FormatSettings();
    rptfmt::FormatSettings() = rptfmt::FormatSettingsFor(QLocale(QString::fromLatin1(GetParam())));
    e.Preparo();
  }
  void TearDown() override {
    e.Cierro();
    rptfmt::FormatSettings() = saved_;
  }
  QString texto(const char* c) const {
    const QString t = QString::fromUtf8(c);
    return QLatin1String(GetParam()) == QLatin1String("es_UY") ? comoEsUy(t) : t;
  }
  pasada::Entorno e;
  rptfmt::TFormatSettings saved_;
};

TEST_P(ImpresoE2e, EveryKindFamilyPrintsWhatItsReaderNeeds) {
  for (const Familia& f : familias())
    e.EscriboEntrada(QString::fromLatin1(f.archivo),
                     testenv::readFile(testenv::dataPath(QStringLiteral("app/impreso/") + QLatin1String(f.archivo))));
  // A file database of its own, so no data source of the machine is used.
  const QString base = testenv::writeFile(e.dir + QStringLiteral("/trelvano.db"), QByteArray());
  ASSERT_TRUE(e.Arranco(base));
  e.programa->Tipos_Doc_DGI().agregarCFE(QStringLiteral("121"));
  e.Envio();
  for (const QString& n : e.Entrada()) EXPECT_TRUE(n.endsWith(QLatin1String(".pro"))) << n.toStdString() << "\n"
                                                                                       << e.TextoLog().toStdString();

  const QList<sandbox::AnsweredDoc> respondidos = e.servicio.answered();
  const QString copias = qEnvironmentVariable("TRELVANO_IMPRESO_DIR");
  for (const Familia& f : familias()) {
    SCOPED_TRACE(f.archivo);
    const sandbox::AnsweredDoc* r = nullptr;
    for (const auto& a : respondidos)
      if (a.tipo == QLatin1String(f.tipo) && a.serie == QLatin1String(f.serie) && a.numero == f.numero) r = &a;
    ASSERT_NE(r, nullptr);
    _EDocumento doc;
    doc.TipoCFE = QString::fromLatin1(f.tipo);
    doc.Serie = QString::fromLatin1(f.serie);
    doc.Numero = f.numero;
    const QString pdf = e.pdf + u'/' + _ESobre::doy_nombre_pdf(doc);
    ASSERT_TRUE(QFileInfo::exists(pdf)) << pdf.toStdString();
    if (!copias.isEmpty()) {
      QDir().mkpath(copias);
      QFile::remove(copias + u'/' + QFileInfo(pdf).fileName());
      QFile::copy(pdf, copias + u'/' + QFileInfo(pdf).fileName());
    }
    const auto pages = pdfprobe::read(pdf);
    ASSERT_EQ(pages.size(), 1u);
    const QString text = pages[0].text();
    std::vector<const char*> muestra(std::begin(kComunes), std::end(kComunes));
    muestra.insert(muestra.end(), f.muestra.begin(), f.muestra.end());
    for (const char* m : muestra) EXPECT_TRUE(text.contains(texto(m))) << m << "\n" << text.toStdString();
    for (const char* o : f.oculta) EXPECT_FALSE(text.contains(texto(o))) << o << "\n" << text.toStdString();
    EXPECT_TRUE(text.contains(r->codSeg));
    EXPECT_TRUE(text.contains(r->caeId));
    EXPECT_EQ(pasada::QrDePdf(pdf), r->link);
  }
}

INSTANTIATE_TEST_SUITE_P(Locales, ImpresoE2e, ::testing::Values("C", "es_UY"),
                         [](const auto& i) { return std::string(i.param); });

}  // namespace
