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
#include <QDomDocument>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>
#include <vector>

namespace {

// One kind family's case: the input file written for the pass, the kind, series and number that
// find its answer and its PDF, the texts its page must show and those it must not, and the
// receiver's name when its layout is checked word by word.
struct Familia {
  const char* archivo;
  const char* tipo;
  const char* serie;
  int numero;
  std::vector<const char*> muestra;  // numbers written as the C locale writes them
  // Texts that must not appear anywhere on this kind's page; like `muestra`, they are written as
  // the C locale writes them and converted by `texto` for es_UY.
  std::vector<const char*> oculta;
  const char* nombre = nullptr;  // the receiver's name, when one prints
};

// As long as the authority allows a receiver's name: 150 characters.
const char kNombreLargo[] =
    "Cooperativa Agraria de Productores Horticolas y Fruticolas del Departamento de Canelones y Horticultores del "
    "Sur, Asociados en Sociedad Anonima (CAPF)";
// `sizeof` counts the terminating NUL, hence the minus one; it counts bytes, which equal
// characters here only because the name is plain ASCII.
static_assert(sizeof kNombreLargo - 1 == 150);

// Shown on every document: the issuer, its fiscal address and the tax authority's texts.
const char* const kComunes[] = {"Almacen La Aguada S.R.L.", "Av. Gral. Flores 2345, Montevideo", "RUT 214844360018",
                                "Código de seguridad:", "CAE Nº", "Rango autorizado:",
                                "Fecha de vencimiento del CAE:", "Puede verificar el comprobante en www.dgi.gub.uy"};

// Built once and returned by reference, so both tests and both locale runs see the same table.
const std::vector<Familia>& familias() {
  // What only some kinds print: the others must not show it.
  static const std::vector<const char*> bloques = {"DOCUMENTOS DE REFERENCIA", "DATOS DE EXPORTACIÓN",
                                                   "DATOS DEL TRASLADO", "TOTAL RETENIDO", "MEDIOS DE PAGO"};
  // Takes its own copy of the list and drops each of the kind's own blocks; comparing against a
  // `string_view` compares text, not pointers, so any literal with the same words is removed. For
  // example, `sin(bloques, {"MEDIOS DE PAGO"})` leaves the other four blocks.
  auto sin = [](std::vector<const char*> todos, std::initializer_list<const char*> propios) {
    for (const char* p : propios) todos.erase(std::remove(todos.begin(), todos.end(), std::string_view(p)), todos.end());
    return todos;
  };
  // Appends texts that a kind must hide beyond the shared blocks, on a copy so `bloques` stays
  // whole for the next entry.
  auto mas = [](std::vector<const char*> a, std::initializer_list<const char*> b) {
    a.insert(a.end(), b);
    return a;
  };
  // The remito hides " 0.00" with its leading space, so an amount such as "120.00" does not match
  // it. The export hides the final-consumer and receiver-data texts that the other kinds print.
  static const std::vector<Familia> f = {
      {"eticket_final_101.txt",
       "101",
       "A",
       2001,
       {"E-Ticket", "Serie A Nº 00002001", "CONSUMO FINAL", "Yerba mate 1 kg", "2.00 Unid 183.00 22 % 366.00",
        "Pan flauta 3.00 Unid 45.00 10 % 135.00", "Agua mineral exenta 1.00 Unid 60.00 Exento 60.00",
        "No gravado 60.00", "IVA tasa básica 22 % 80.52", "TOTAL UYU 655.02"},
       mas(bloques, {"ADENDA"})},
      {"eticket_receptor_101.txt",
       "101",
       "A",
       2002,
       {"E-Ticket", "C.I.: 12345672", "Lucia Fernandez", "Bvar. Artigas 1100", "1,450.00", "TOTAL UYU 2,517.00",
        "ADENDA Cambios dentro de los 30 dias con este comprobante"},
       bloques,
       "Lucia Fernandez"},
      {"efactura_uyu_111.txt",
       "111",
       "A",
       3101,
       {"E-Factura", "RUT COMPRADOR 219999830019", "Constructora Norte & Hijos SRL", "CREDITO", "09/04/2025",
        "Datos del receptor: Contacto en obra: Ing. Pablo Suarez", "Lugar de entrega: Obra Parque Batlle, porton 2",
        "Taladro percutor 800 W 2.00 Unid 2,150.00 22 % 4,300.00", "Exento",
        "Desc. Pronto pago 100.00 Subtotal",  // the discount's amount once, on its line
        "Descuentos 100.00", "IVA tasa básica 22 % 924.00", "TOTAL UYU 5,803.00", "Entregar de 8 a 16 horas"},
       bloques,
       "Constructora Norte & Hijos SRL"},
      // The longest name wraps in its box, and the rows under it move down.
      {"efactura_nombre_largo_111.txt",
       "111",
       "A",
       3103,
       {"E-Factura", "RUT COMPRADOR 219999830019", "Dirección Av. Italia 4500", "Ciudad Montevideo", "País UY",
        "Taladro percutor 800 W 2.00 Unid 2,150.00 22 % 4,300.00", "TOTAL UYU 5,246.00"},
       bloques,
       kNombreLargo},
      {"efactura_usd_111.xml",
       "111",
       "A",
       3102,
       {"E-Factura", "USD Dólar Estadounidense", "39.125", "Generador diesel 5 kVA 2.00 Unid 350.00 22 % 700.00",
        "MEDIOS DE PAGO", "Medio de pago Código Importe", "Transferencia bancaria 5 500.00", "Cheque diferido 2 354.00",
        "TOTAL USD 854.00"},
       sin(bloques, {"MEDIOS DE PAGO"})},
      {"nota_credito_112.txt",
       "112",
       "A",
       310,
       {"NC de e-Factura", "DOCUMENTOS DE REFERENCIA E-Factura A 3101 - E-Factura A 3098", "TOTAL UYU 2,623.00"},
       sin(bloques, {"DOCUMENTOS DE REFERENCIA"})},
      {"nota_debito_113.txt",
       "113",
       "A",
       57,
       {"ND de e-Factura", "DOCUMENTOS DE REFERENCIA E-Factura A 3101", "IVA tasa básica 22 % 26.40",
        "TOTAL UYU 146.40"},
       sin(bloques, {"DOCUMENTOS DE REFERENCIA"})},
      {"exportacion_121.txt",
       "121",
       "E",
       15,
       {"E-Factura", "Exportacion", "Cliente del exterior", "Importadora Rio de la Plata SA", "AR",
        "USD Dólar Estadounidense", "Tipo de cambio 39.125", "DATOS DE EXPORTACIÓN", "Cláusula de venta: CIF",
        "Modalidad de venta: Régimen general", "Vía de transporte: Marítimo",
        "Cliente: CUIT 30-71234567-1, contacto Martin Gomez", "Destinatario: Puerto de Buenos Aires, Darsena Norte",
        "1200.00 kg 4.20 Export. 5,040.00", "Exportación y asimiladas 5,040.00", "TOTAL USD 5,040.00"},
       mas(sin(bloques, {"DATOS DE EXPORTACIÓN"}), {"CONSUMO FINAL", "Datos del receptor"}),
       "Importadora Rio de la Plata SA"},
      {"eremito_181.txt",
       "181",
       "R",
       88,
       {"E-Remito", "DATOS DEL TRASLADO", "Peso neto: 1250 kg", "Peso bruto: 1310 kg", "Bultos: 168",
        "Lugar de entrega: Obra Parque Batlle, porton 2", "Código Descripción Cantidad Unidad",
        "Bolsas de cemento portland 25 kg 48.00 Unid", "Varillas de hierro 8 mm 120.00 Unid"},
       mas(sin(bloques, {"DATOS DEL TRASLADO"}), {"P. unitario", "Importe", " 0.00", "TOTAL", "Subtotal", "IVA tasa"})},
      {"eresguardo_182.txt",
       "182",
       "A",
       77,
       {"E-Resguardo", "Código Descripción Retenido", "Servicios de arquitectura marzo 2025 3,360.00",
        "Honorarios direccion de obra 720.00", "TOTAL RETENIDO UYU 4,080.00"},
       // Under a line, only its own additional description (none here).
       mas(sin(bloques, {"TOTAL RETENIDO"}),
           {"P. unitario", "IVA tasa", "TOTAL UYU", "Cantidad", "60,000.00", "Imponible"})},
  };
  return f;
}

// What the engine said while the pass printed (its warnings go to Qt's messages
// when the document's log is off).
QStringList& avisosDelMotor() {
  // A function-local static because the message handler installed by the test is a capture-less
  // lambda, and only such a lambda converts to the plain function pointer `qInstallMessageHandler`
  // takes.
  static QStringList avisos;
  return avisos;
}

// A text written with the C locale's separators, as es_UY writes it.
QString comoEsUy(const QString& c) {
  // Matches a number with a decimal point (thousands commas allowed) or an integer with thousands
  // groups. "1,450.00", "39.125" and "2.00" match. "2001", "22" and "214844360018" have no
  // separator and stay as they are.
  static const QRegularExpression numero(QStringLiteral(R"(\d[\d,]*\.\d+|\d{1,3}(?:,\d{3})+)"));
  QString out;
  qsizetype desde = 0;
  for (auto it = numero.globalMatch(c); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    QString n = m.captured(0);
    // Swaps every '.' and ',' inside the match, so "2,517.00" becomes "2.517,00" and "1200.00"
    // becomes "1200,00".
    for (QChar& ch : n) ch = ch == u'.' ? u',' : ch == u',' ? u'.' : ch;
    // Copies the untouched text between the previous match and this one, then the converted
    // number.
    out += c.mid(desde, m.capturedStart() - desde) + n;
    desde = m.capturedEnd();
  }
  // The text after the last match, or the whole input when nothing matched.
  return out + c.mid(desde);
}

// The receiver's name prints whole: its words follow the label "Nombre" line by
// line, left of the label on its right ("Forma de pago"), and no other word
// lies over any of them.
void nombreEntero(const pdfprobe::Page& p, const QString& nombre) {
  // The neighbour is found by its first word only, "Forma"; both must exist before their boxes are
  // used below.
  const pdfprobe::Word *etiqueta = p.find(QStringLiteral("Nombre")), *vecina = p.find(QStringLiteral("Forma"));
  ASSERT_TRUE(etiqueta && vecina) << p.text().toStdString();
  std::vector<const pdfprobe::Word*> izquierda;
  // Candidates are words that start left of the neighbour and are not above the label, with one
  // unit of tolerance for baseline differences.
  for (const pdfprobe::Word& w : p.words)
    if (w.xMin < vecina->xMin && w.yMin >= etiqueta->yMin - 1) izquierda.push_back(&w);
  // Reading order: words more than one unit apart vertically go top to bottom, the rest left to
  // right. The stable sort keeps page order for words that tie.
  std::stable_sort(izquierda.begin(), izquierda.end(), [](const pdfprobe::Word* a, const pdfprobe::Word* b) {
    return std::abs(a->yMin - b->yMin) > 1 ? a->yMin < b->yMin : a->xMin < b->xMin;
  });
  // Skipping empty parts keeps a doubled space in a name from counting as a word.
  const QStringList partes = nombre.split(u' ', Qt::SkipEmptyParts);
  // The words after the label in reading order are taken to be the name's.
  const auto desde = std::find(izquierda.begin(), izquierda.end(), etiqueta);
  ASSERT_TRUE(desde != izquierda.end());
  // As many words as the name has, capped at those left after the label. For the 150-character
  // name, that is the 20 words following "Nombre".
  std::vector<const pdfprobe::Word*> suyas(desde + 1,
                                           desde + 1 + std::min<qsizetype>(partes.size(), izquierda.end() - desde - 1));
  QStringList leidas;
  for (const pdfprobe::Word* w : suyas) leidas << w->text;
  // Fails if wrapping lost or cut a word, or if some other word sits among the name's in reading
  // order.
  EXPECT_EQ(leidas.join(u' ').toStdString(), nombre.toStdString());
  for (const pdfprobe::Word* w : suyas) {
    EXPECT_LT(w->xMax, vecina->xMin) << w->text.toStdString();
    for (const pdfprobe::Word& v : p.words) {
      // The name's own words are skipped by pointer, since all of them point into `p.words`.
      if (std::find(suyas.begin(), suyas.end(), &v) != suyas.end()) continue;
      // Boxes count as overlapping only when they share more than 0.3 units both across and down,
      // so boxes that merely touch or round into each other pass.
      const bool encima = std::min(w->xMax, v.xMax) - std::max(w->xMin, v.xMin) > 0.3 &&
                          std::min(w->yMax, v.yMax) - std::max(w->yMin, v.yMin) > 0.3;
      EXPECT_FALSE(encima) << v.text.toStdString() << " over " << w->text.toStdString();
    }
  }
}

class ImpresoE2e : public ::testing::TestWithParam<const char*> {
 protected:
  // Global format settings are saved and replaced for this run's locale before the environment is
  // prepared. `TearDown` puts them back, so the next test or locale starts from the saved ones.
  void SetUp() override {
    saved_ = rptfmt::FormatSettings();
    rptfmt::FormatSettings() = rptfmt::FormatSettingsFor(QLocale(QString::fromLatin1(GetParam())));
    e.Preparo();
  }
  // Undoes `SetUp` in reverse order: environment first, then settings.
  void TearDown() override {
    e.Cierro();
    rptfmt::FormatSettings() = saved_;
  }
  // Expected texts are written as the C locale writes them. Only for es_UY are they converted; for
  // "C" they are compared as written.
  QString texto(const char* c) const {
    const QString t = QString::fromUtf8(c);
    return QLatin1String(GetParam()) == QLatin1String("es_UY") ? comoEsUy(t) : t;
  }
  pasada::Entorno e;
  rptfmt::TFormatSettings saved_;
};

TEST_P(ImpresoE2e, EveryKindFamilyPrintsWhatItsReaderNeeds) {
  // Every family's input is written before the program starts, so a single send pass prints them
  // all.
  for (const Familia& f : familias())
    e.EscriboEntrada(QString::fromLatin1(f.archivo),
                     testenv::readFile(testenv::dataPath(QStringLiteral("app/impreso/") + QLatin1String(f.archivo))));
  // A file database of its own, so no data source of the machine is used.
  const QString base = testenv::writeFile(e.dir + QStringLiteral("/trelvano.db"), QByteArray());
  ASSERT_TRUE(e.Arranco(base));
  e.programa->Tipos_Doc_DGI().agregarCFE(QStringLiteral("121"));
  // Only messages from the send pass are collected. The old handler is reinstalled right after
  // `Envio`, so later output goes where it went before.
  avisosDelMotor().clear();
  const QtMessageHandler anterior = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) {
    avisosDelMotor() << m;
  });
  e.Envio();
  qInstallMessageHandler(anterior);
  // Each input file must end renamed to ".pro"; on failure the program's log is printed with the
  // name.
  for (const QString& n : e.Entrada()) EXPECT_TRUE(n.endsWith(QLatin1String(".pro"))) << n.toStdString() << "\n"
                                                                                       << e.TextoLog().toStdString();

  // The engine understood the whole template for every kind: nothing skipped, no expression refused.
  const QString avisos = avisosDelMotor().join(u'\n') + e.TextoLog();
  for (const char* aviso : {"Report:", "Template:"})
    EXPECT_FALSE(avisos.contains(QLatin1String(aviso))) << avisos.toStdString();

  const QList<sandbox::AnsweredDoc> respondidos = e.servicio.answered();
  // Empty or unset means no copies are made.
  const QString copias = qEnvironmentVariable("TRELVANO_IMPRESO_DIR");
  for (const Familia& f : familias()) {
    SCOPED_TRACE(f.archivo);
    const sandbox::AnsweredDoc* r = nullptr;
    // If several answers share the kind, series and number, the last one is used.
    for (const auto& a : respondidos)
      if (a.tipo == QLatin1String(f.tipo) && a.serie == QLatin1String(f.serie) && a.numero == f.numero) r = &a;
    // An ASSERT inside the loop ends the whole test at the first family without an answer;
    // `SCOPED_TRACE` names its file.
    ASSERT_NE(r, nullptr);
    // Only the fields the test knows are filled, which is enough for `doy_nombre_pdf` to give the
    // name of the printed file in the PDF folder.
    _EDocumento doc;
    doc.TipoCFE = QString::fromLatin1(f.tipo);
    doc.Serie = QString::fromLatin1(f.serie);
    doc.Numero = f.numero;
    const QString pdf = e.pdf + u'/' + _ESobre::doy_nombre_pdf(doc);
    ASSERT_TRUE(QFileInfo::exists(pdf)) << pdf.toStdString();
    if (!copias.isEmpty()) {
      QDir().mkpath(copias);
      // `QFile::copy` does not overwrite an existing file, so the previous run's copy is removed
      // first.
      QFile::remove(copias + u'/' + QFileInfo(pdf).fileName());
      QFile::copy(pdf, copias + u'/' + QFileInfo(pdf).fileName());
    }
    const auto pages = pdfprobe::read(pdf);
    ASSERT_EQ(pages.size(), 1u);
    const QString text = pages[0].text();
    // Every page must show the shared issuer and authority texts plus the kind's own.
    std::vector<const char*> muestra(std::begin(kComunes), std::end(kComunes));
    muestra.insert(muestra.end(), f.muestra.begin(), f.muestra.end());
    for (const char* m : muestra) EXPECT_TRUE(text.contains(texto(m))) << m << "\n" << text.toStdString();
    for (const char* o : f.oculta) EXPECT_FALSE(text.contains(texto(o))) << o << "\n" << text.toStdString();
    if (f.nombre) nombreEntero(pages[0], QString::fromUtf8(f.nombre));
    // Security code, CAE id and QR link must match what the service answered for this very
    // document.
    EXPECT_TRUE(text.contains(r->codSeg));
    EXPECT_TRUE(text.contains(r->caeId));
    EXPECT_EQ(pasada::QrDePdf(pdf), r->link);
  }
}

// Amounts that end in half a cent: a line of 10.125, 10 % off 101.25 and a
// retention of 10.125 go to the service as 10.12 and print as 10.12, never as
// 10.13.
TEST_P(ImpresoE2e, HalfCentAmountsPrintAsTheCfeThatWasPosted) {
  // Issuer and receiver records shared by both inputs.
  const QByteArray emisorYReceptor =
      "E~214844360018~Almacen La Aguada S.R.L.~La Aguada~1~Av. Gral. Flores 2345~Montevideo~Montevideo\r\n"
      "R~2~UY~219999830019~~Constructora Norte & Hijos SRL~Av. Italia 4500~Montevideo~Montevideo~Uruguay\r\n";
  // The second line is 0.5 units at 20.25, that is 10.125, and the discount record is the 10 % off
  // 101.25 the test is about.
  e.EscriboEntrada("medio_centavo_111.txt", "C~111~A~3104~20250310~1~~~~UY~0~\r\n" + emisorYReceptor +
                                                "L~3~Cable unipolar 2 mm~1~Unid~101.25~101.25~CAB-2\r\n"
                                                "L~2~Manual de instalacion~0.5~Unid~20.25~10.125~MAN-1\r\n"
                                                "D~D~2~Promocion~10~3\r\n");
  // The Z record carries the 10.125 retention.
  e.EscriboEntrada("medio_centavo_182.txt", "C~182~A~78~20250430~0~~~~UY~0~\r\n" + emisorYReceptor +
                                                "L~3~Servicios de arquitectura abril 2025~1~Unid~0~0\r\n"
                                                "Z~2183110~1~7~144.64~10.125\r\n");
  ASSERT_TRUE(e.Arranco(e.dir + QStringLiteral("/trelvano.db")));
  e.Envio();
  // Both inputs must be processed before the PDFs and posted XML are compared.
  ASSERT_EQ(e.Entrada(), QStringList({"medio_centavo_111.pro", "medio_centavo_182.pro"})) << e.TextoLog().toStdString();

  // For each kind: the elements of the posted XML whose text must appear on the page, and printed
  // lines with the expected rounding.
  struct {
    const char* tipo;
    int numero;
    std::vector<const char*> elementos;  // amounts of the posted CFE that must print
    std::vector<const char*> muestra;
  } const casos[] = {
      {"111",
       3104,
       {"MontoItem", "ValorDR", "MntNetoIVATasaBasica", "MntIVATasaBasica", "MntTotal"},
       {"Manual de instalacion 0.50 Unid 20.25 10 % 10.12", "Desc. porcentual Promocion 10.00 % 10.12",
        "Descuentos 10.12", "TOTAL UYU 122.31"}},
      {"182",
       78,
       {"ValRetPerc", "MntTotRetenido"},
       {"Servicios de arquitectura abril 2025 10.12", "TOTAL RETENIDO UYU 10.12"}},
  };
  const QList<sandbox::RecordedRequest> pedidos = e.servicio.requests();
  for (const auto& c : casos) {
    SCOPED_TRACE(c.tipo);
    QDomDocument cfe;
    // Every /EDoc request is decoded. The last envelope whose first `TipoCFE` matches the case is
    // kept.
    for (const sandbox::RecordedRequest& p : pedidos) {
      if (!p.path.endsWith("/EDoc")) continue;
      QDomDocument d;
      ASSERT_TRUE(d.setContent(QString::fromLatin1(sandbox::decodeEnvelopeBody(p.body))));
      if (d.elementsByTagName(QStringLiteral("TipoCFE")).at(0).toElement().text() == QLatin1String(c.tipo)) cfe = d;
    }
    // A default `QDomDocument` stays null, so this fails when no envelope of this kind was posted.
    ASSERT_FALSE(cfe.isNull());
    _EDocumento doc;
    doc.TipoCFE = QString::fromLatin1(c.tipo);
    doc.Serie = QStringLiteral("A");
    doc.Numero = c.numero;
    const auto pages = pdfprobe::read(e.pdf + u'/' + _ESobre::doy_nombre_pdf(doc));
    ASSERT_EQ(pages.size(), 1u);
    const QString text = pages[0].text();
    for (const char* m : c.muestra) EXPECT_TRUE(text.contains(texto(m))) << m << "\n" << text.toStdString();
    for (const char* nombre : c.elementos) {
      const QDomNodeList n = cfe.elementsByTagName(QLatin1String(nombre));
      ASSERT_GT(n.count(), 0) << nombre;
      // Each occurrence of each element is checked. Its text is taken through UTF-8 because
      // `texto` takes a C string and converts it for es_UY, so the page must print the posted
      // amount itself.
      for (int i = 0; i < n.count(); ++i) {
        const QString posteado = n.at(i).toElement().text();
        EXPECT_TRUE(text.contains(texto(posteado.toUtf8().constData())))
            << nombre << " " << posteado.toStdString() << "\n"
            << text.toStdString();
      }
    }
    // Indent −1 gives the XML without added whitespace, so ">10.12<" matches an element whose
    // whole text is 10.12.
    EXPECT_TRUE(cfe.toString(-1).contains(QStringLiteral(">10.12<")));
    EXPECT_FALSE(cfe.toString(-1).contains(QStringLiteral("10.13")));
    EXPECT_FALSE(text.contains(texto("10.13"))) << text.toStdString();
  }
}

// Each test runs once per locale; the parameter string names the run, giving "C" and "es_UY".
INSTANTIATE_TEST_SUITE_P(Locales, ImpresoE2e, ::testing::Values("C", "es_UY"),
                         [](const auto& i) { return std::string(i.param); });

}  // namespace
