// What the send pass does when things go wrong: every case leaves each file
// either in place (to go through on a later pass), or ".pro" after the
// service answered, or set aside as ".err" with a log line; no case stops the
// pass or loses a file.

#include "PasadaFixture.h"

#include "cfe/efactura_plantillas.h"
#include "common/Funciones.h"
#include "cfe/efactura_sobre.h"
#include "reports/PdfEFact.h"
#include "support/PdfProbe.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QToolButton>
#include <QUrl>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <stdexcept>

namespace {

using platform::DialogKind;
using sandbox::Mode;
using sandbox::Operation;

// Sets one failure mode on both the envelope operation and the SOAP operation of the sandbox
// service. The FallaSoap case shows the split: a SOAP fault alone keeps cfe_efactura_111.xml while
// efactura_111.txt goes ".pro", so SOAP carries the XML road and the envelope carries the text
// road.
void ambos(pasada::Entorno& e, Mode m) {
  e.servicio.setMode(Operation::Envelope, m);
  e.servicio.setMode(Operation::Soap, m);
}

// The e-Factura sample written as of a day without an exchange rate.
const QByteArray kSinCambio =
    "C~111~A~1204~20240510~1~~~~US~0~\r\n"
    "E~214844360018~Ferreteria del Puerto S.A.~El Puerto~1~Rambla 25 de Agosto 123~Montevideo~Montevideo\r\n"
    "R~2~UY~219999830019~~Constructora Norte~Av. Italia 4500~Montevideo~Montevideo~Uruguay\r\n"
    "L~3~Taladro~1~Unid~150~150\r\n";
// Markup in every kind of field and a series that would climb out of the PDF
// folder.
const QByteArray kMarcas =
    "C~111~../x~77~20240510~1~~~~UY~0~\r\n"
    "E~214844360018~Ferreteria <del> Puerto & \"Hijos\"~El Puerto~1~Rambla ]]> 123~Montevideo~Montevideo\r\n"
    "R~2~UY~219999830019~~Constructora </RznSocRecep><x>~Av. Italia 4500~Montevideo~Montevideo~Uruguay\r\n"
    "L~3~Taladro <b>&amp;~1~Unid~150~150\r\n"
    "A~</Texto></Adenda><x/>\r\n";
const QByteArray kRetencionSinLinea =
    "C~182~A~32~20240510~0~~~~UY~0~\r\nZ~2183110~1~7~10000~700\r\nL~3~Servicios~1~Unid~10000~10000\r\n";

// One case of the suite. NothingIsLost uses the fields in this order: preparo after start-up, one
// pass, then quedan, enLog and mensaje, then despues for anything else the case needs.
struct Fallo {
  // Becomes the gtest parameter name through the generator at the end of the instantiation, so
  // each case needs a distinct name made only of letters, digits and underscores.
  const char* nombre;
  std::function<void(pasada::Entorno&)> preparo;  // after the start-up, before the pass
  QStringList quedan;                              // the input folder afterwards
  const char* enLog;                               // a text the main log holds
  const char* mensaje;                             // an error box, or nullptr for none
  std::function<void(pasada::Entorno&)> despues;   // further checks
};

// gtest finds this by argument-dependent lookup and uses it to print the parameter in failure
// output. Printing only the name keeps messages readable, since the std::function members have
// nothing useful to print.
void PrintTo(const Fallo& f, std::ostream* os) { *os << f.nombre; }

// Puts the fixture's environment `e` together with the Fallo parameter, so every case gets a fresh
// environment.
class FallosE2e : public pasada::ConEntorno<::testing::TestWithParam<Fallo>> {};

// One pass over the two samples plus whatever preparo adds. The test checks the input folder, the
// log, the error boxes and the window afterwards.
TEST_P(FallosE2e, NothingIsLost) {
  const Fallo& f = GetParam();
  // Every case starts with one text document and one XML document in the input folder. kSinTocar,
  // kProcesados and kApartados name these two files.
  e.CopioMuestras({"efactura_111.txt", "cfe_efactura_111.xml"});
  // Stops the case if the program does not start on a fresh database in the case's folder.
  ASSERT_TRUE(e.Arranco(e.dir + "/Trelvano.db"));
  // Runs after start-up so it can change what the running program already holds: the service's
  // answers, the database, the templates, the registry or the input folder.
  f.preparo(e);
  e.Envio();
  // Joining each listing with spaces compares whole listings, order included. Every expected list
  // is written in alphabetical order. The log is printed on failure to show what the pass did.
  EXPECT_EQ(e.Entrada().join(" ").toStdString(), f.quedan.join(" ").toStdString()) << e.TextoLog().toStdString();
  // A null enLog skips the log check. LogNoEscribible needs this because its log cannot be
  // written.
  if (f.enLog) {
    EXPECT_TRUE(e.TextoLog().contains(QString::fromUtf8(f.enLog))) << e.TextoLog().toStdString();
  }
  // Only Error boxes count here. Warning and Information boxes are checked by the cases whose
  // despues looks for them.
  const QStringList errores = testenv::dialogs().messages(DialogKind::Error);
  if (f.mensaje) {
    // Uses a prefix match, so an expected message can be the start of a longer box text, such as
    // the PDF name message that goes on after "\r".
    EXPECT_TRUE(std::any_of(errores.begin(), errores.end(),
                            [&f](const QString& m) { return m.startsWith(QString::fromUtf8(f.mensaje)); }))
        << errores.join("\n").toStdString();
  } else {
    // A null mensaje means the pass showed no error box at all.
    EXPECT_TRUE(errores.isEmpty()) << errores.join("\n").toStdString();
  }
  // Whatever happened, the window is back as it was.
  EXPECT_EQ(e.ventana->Estado(), "Version 1.0.0.1");
  EXPECT_TRUE(e.ventana->btnEnviar->isEnabled());
  // Optional, because many cases need no checks beyond the common ones.
  if (f.despues) f.despues(e);
}

// Both samples under their first names: the pass moved neither file.
const QStringList kSinTocar = {"cfe_efactura_111.xml", "efactura_111.txt"};

// The CAE data registered for document 111 A `numero`: id, from, to, expiry.
QString caeRegistrado(pasada::Entorno& e, int numero) {
  // Reads the row for document number `numero` in DGI00002. It returns an empty string if the
  // query fails or finds no row, and uses only the first row if there are several.
  QSqlQuery q(e.programa->Base.Database());
  if (!q.exec(QStringLiteral("select CaeId, CaeDesde, CaeHasta, CaeVenc from DGI00002 where numero=%1").arg(numero)) ||
      !q.next())
    return {};
  // Joins the four columns with single spaces. For example, "90111000007 1 5000 2031-01-31" is
  // what SinCaeIdConElCaeDelDocumento expects for number 1205.
  return QStringList{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString()}.join(
      ' ');
}
// Both samples renamed ".pro": the service answered for each and the pass went on.
const QStringList kProcesados = {"cfe_efactura_111.pro", "efactura_111.pro"};

// The first registration that fails stops the pass: the document the
// service authorised is set aside with its authorisation in the log and in
// the recovery file beside it; the file not yet posted stays. Once the
// database takes writes again the next pass sends it.
std::function<void(pasada::Entorno&)> recuperable(const char* disparador) {
  // `disparador` is the name of the trigger the case's preparo created. It is captured as a
  // pointer to a string literal, so it lives for the whole run.
  return [disparador](pasada::Entorno& e) {
    // Only one answer: the XML document was authorised, then its registration failed. The pass
    // stopped before it posted the text document, which the case expects to remain as
    // efactura_111.txt.
    const QList<sandbox::AnsweredDoc> docs = e.servicio.answered();
    ASSERT_EQ(docs.size(), 1);
    const sandbox::AnsweredDoc& d = docs.first();
    // Builds the authorisation line from what the service recorded, so it checks that the log and
    // the recovery file both carry the service's real values.
    const QString autorizado = "Autorizado: tipo " + d.tipo + " serie " + d.serie + " numero " +
                               QString::number(d.numero) + ", codigo de seguridad " + d.codSeg + ", CAE " + d.caeId;
    EXPECT_TRUE(e.TextoLog().contains(autorizado)) << e.TextoLog().toStdString();
    // No log line may rename the XML file to ".pro". The pattern matches the rename line either
    // ending right after the name, with an optional CR, or going on to "-> name.pro".
    // MultilineOption makes `$` match at each line end.
    EXPECT_FALSE(e.TextoLog().contains(QRegularExpression(
        "Renombro archivo: cfe_efactura_111\\.xml(\\r?$| -> \\S+\\.pro)", QRegularExpression::MultilineOption)));
    // Read as Latin-1, the same way the later read is done, so the prefix check compares like with
    // like.
    const QString recuperacion = QString::fromLatin1(testenv::readFile(e.dir + "/recuperar.txt"));
    EXPECT_TRUE(recuperacion.contains(autorizado)) << recuperacion.toStdString();
    // The QR image the service returned must be in the recovery file, base64 encoded, so the
    // document can be printed again later.
    EXPECT_TRUE(recuperacion.contains(", QR " + QString::fromLatin1(d.qrPng.toBase64()))) << recuperacion.toStdString();

    QSqlQuery q(e.programa->Base.Database());
    // Dropping the trigger lets inserts into DGI00002 succeed again on the next pass.
    ASSERT_TRUE(q.exec(QStringLiteral("drop trigger ") + QLatin1String(disparador)));
    e.Envio();
    // The set-aside XML file stays ".err" and is not sent again. The text file, left in place by
    // the first pass, goes through now.
    EXPECT_EQ(e.Entrada().join(" ").toStdString(), "cfe_efactura_111.err efactura_111.pro");
    // Two answers in total: the first pass's authorisation plus the text document's. The ".err"
    // file was not posted a second time.
    EXPECT_EQ(e.servicio.answered().size(), 2);
    // The recovery file is only ever appended to.
    EXPECT_TRUE(QString::fromLatin1(testenv::readFile(e.dir + "/recuperar.txt")).startsWith(recuperacion));
  };
}

// The service's answers rewritten by `patron` -> `por` (both roads).
std::function<void(pasada::Entorno&)> reescribo(const QString& patron, const QString& por) {
  // Returns a preparo that makes the service rewrite every answer it gives. It is also called
  // directly, as in SinCaeIdConElCaeDelDocumento.
  return [patron, por](pasada::Entorno& e) {
    e.servicio.setAnswerWriter([patron, por](const QByteArray& r) {
      // QString::replace with a regular expression changes every match. For example, the pattern
      // "<CaeID>[^<]*</CaeID>" with "" drops the whole element from each answer.
      return QString::fromUtf8(r).replace(QRegularExpression(patron), por).toUtf8();
    });
  };
}

// An authorisation without the CAE data it needs is neither registered nor
// printed: both documents listed for recovery with all their answers gave,
// their files set aside, the operator told once.
void sinCae(pasada::Entorno& e) {
  // Nothing may be registered and no PDF made for an authorisation that lacks usable CAE data.
  QSqlQuery q(e.programa->Base.Database());
  ASSERT_TRUE(q.exec("select count(*) from DGI00002") && q.next());
  EXPECT_EQ(q.value(0).toInt(), 0);
  EXPECT_TRUE(QDir(e.pdf).entryList(QDir::Files).isEmpty());
  const QString recuperacion = QString::fromLatin1(testenv::readFile(e.dir + "/recuperar.txt"));
  // Both documents were posted, so both answers must show up in the recovery file.
  ASSERT_EQ(e.servicio.answered().size(), 2);
  // Each document appears exactly once under "Autorizado sin CAE", named by the series, number and
  // security code the service recorded. A count of 2 would mean it was written twice.
  for (const sandbox::AnsweredDoc& d : e.servicio.answered())
    EXPECT_EQ(recuperacion.count("Autorizado sin CAE: tipo 111 serie " + d.serie + " numero " +
                                 QString::number(d.numero) + ", codigo de seguridad " + d.codSeg),
              1)
        << recuperacion.toStdString();
  // One QR per document. A third would mean some document was written twice.
  EXPECT_EQ(recuperacion.count(", QR "), 2);
  // The operator gets one warning for the whole pass, and it names both files.
  const QStringList avisos = testenv::dialogs().messages(DialogKind::Warning);
  ASSERT_EQ(avisos.size(), 1) << avisos.join("\n").toStdString();
  EXPECT_TRUE(avisos[0].contains("efactura_111.txt") && avisos[0].contains("cfe_efactura_111.xml"))
      << avisos[0].toStdString();
}

// Both samples set aside as ".err" with nothing left in place.
const QStringList kApartados = {"cfe_efactura_111.err", "efactura_111.err"};
const char* const kSinCae = "El servicio autorizo el documento de efactura_111.txt sin datos de CAE validos";
// `%1` is filled in with QByteArray::replace, not QString::arg, so the ErrorCode can be any text.
const QByteArray kRechazoIlegible =
    "<Respuesta><ErrorCode>%1</ErrorCode><ErrorMessage>Firma invalida</ErrorMessage></Respuesta>";

// Each case runs as its own test, named by Fallo::nombre.
INSTANTIATE_TEST_SUITE_P(
    Casos, FallosE2e,
    ::testing::Values(
        Fallo{"ServicioCaido",
              [](pasada::Entorno& e) { e.servicio.stop(); },
              kSinTocar,
              "queda para el proximo envio",
              nullptr,
              [](pasada::Entorno& e) {
                // The next pass, with the service back, sends them.
                const int puerto = QUrl(Leo_Registro_Str("URLSERVICIO")).port();
                // Restarts the service on the same port the program reads from its URLSERVICIO
                // registry entry, so the program finds it again without any change to its
                // settings.
                ASSERT_TRUE(e.servicio.start("127.0.0.1", puerto));
                // A second pass with nothing else changed must post both files that the first pass
                // left.
                e.Envio();
                EXPECT_EQ(e.Entrada().join(" ").toStdString(), kProcesados.join(" ").toStdString());
                EXPECT_EQ(e.servicio.answered().size(), 2);
              }},
        Fallo{"Http500", [](pasada::Entorno& e) { ambos(e, Mode::Http500); }, kSinTocar,
              "queda para el proximo envio", nullptr, nullptr},
        Fallo{"FallaSoap", [](pasada::Entorno& e) { e.servicio.setMode(Operation::Soap, Mode::Fault); },
              {"cfe_efactura_111.xml", "efactura_111.pro"}, "Error al realizar el envio: Falla del servicio", nullptr,
              nullptr},
        Fallo{"RespuestaBasura", [](pasada::Entorno& e) { ambos(e, Mode::Garbage); }, kSinTocar,
              "queda para el proximo envio", nullptr,
              [](pasada::Entorno&) {
                // The text road says it in a plain box (without a display, in
                // the log whatever LOG says); the XML road keeps silent.
                const QStringList avisos = testenv::dialogs().messages(DialogKind::Information);
                // Garbage on both roads gives exactly one Information box. It comes from the text
                // road, and it starts "Error : " followed by some text.
                ASSERT_EQ(avisos.size(), 1) << avisos.join("\n").toStdString();
                EXPECT_TRUE(avisos[0].startsWith("Error : ")) << avisos[0].toStdString();
                EXPECT_GT(avisos[0].size(), QString("Error : ").size());
              }},
        Fallo{"ErrorCode",
              [](pasada::Entorno& e) {
                // Both roads reject, and setError fixes the code and message used in the
                // rejection, which the log and the box must repeat.
                ambos(e, Mode::Error);
                e.servicio.setError(12, "Firma invalida");
              },
              {"cfe_efactura_111.err", "efactura_111.err"},
              "El servicio rechazo el documento de efactura_111.txt: Firma invalida",
              "Error ws: Firma invalida",
              nullptr},
        Fallo{"ErrorDelArmado",
              [](pasada::Entorno& e) { e.EscriboEntrada("sin_cambio.txt", kSinCambio); },
              {"cfe_efactura_111.pro", "efactura_111.pro", "sin_cambio.err"},
              "Error en el archivo sin_cambio.txt: Error: No se ingreso tipo de Cambio del dia 10/05/2024",
              "Error: No se ingreso tipo de Cambio del dia 10/05/2024",
              nullptr},
        Fallo{"XmlMalFormado",
              [](pasada::Entorno& e) { e.EscriboEntrada("roto.xml", "<CFE><eFact><Encabezado>"); },
              {"cfe_efactura_111.pro", "efactura_111.pro", "roto.err"},
              "El archivo roto.xml no es un XML valido",
              nullptr,
              nullptr},
        Fallo{"RetencionConLineaInexistente",
              [](pasada::Entorno& e) { e.EscriboEntrada("a_retencion.txt", kRetencionSinLinea); },
              {"a_retencion.err", "cfe_efactura_111.pro", "efactura_111.pro"},
              "Error en el archivo a_retencion.txt: Error: Registro Z (linea 2), campo 2 (linea): no hay registro L "
              "con ese numero antes (hay 0) \"1\"",
              "Error: Registro Z (linea 2), campo 2 (linea): no hay registro L con ese numero antes (hay 0) \"1\"",
              nullptr},
        Fallo{"NombreProOcupado",
              [](pasada::Entorno& e) { e.EscriboEntrada("efactura_111.pro", "anterior"); },
              {"cfe_efactura_111.pro", "efactura_111.pro", "efactura_111_1.pro"},
              "Renombro archivo: efactura_111.txt -> efactura_111_1.pro",
              nullptr,
              [](pasada::Entorno& e) { EXPECT_EQ(testenv::readFile(e.in + "/efactura_111.pro"), "anterior"); }},
        Fallo{"RegistroRechazado",
              [](pasada::Entorno& e) {
                // An SQLite trigger that aborts every insert into DGI00002 with "disco lleno", so
                // registering after authorisation fails.
                QSqlQuery q(e.programa->Base.Database());
                ASSERT_TRUE(q.exec("create trigger lleno before insert on DGI00002 "
                                   "begin select raise(abort, 'disco lleno'); end"));
              },
              {"cfe_efactura_111.err", "efactura_111.txt"},
              "El servicio autorizo el documento de cfe_efactura_111.xml pero no se pudo registrar",
              "El envio se detuvo: no se pudo registrar cfe_efactura_111.xml",
              recuperable("lleno")},
        Fallo{"RegistroRechazadoTexto",
              [](pasada::Entorno& e) {
                // With the XML sample gone, only the text document is processed. The expected log
                // line ends with the trigger's message.
                ASSERT_TRUE(QFile::remove(e.in + "/cfe_efactura_111.xml"));
                QSqlQuery q(e.programa->Base.Database());
                ASSERT_TRUE(q.exec("create trigger lleno before insert on DGI00002 "
                                   "begin select raise(abort, 'disco lleno'); end"));
              },
              {"efactura_111.err"},
              "El servicio autorizo el documento de efactura_111.txt pero no se pudo registrar: disco lleno",
              "El envio se detuvo: no se pudo registrar efactura_111.txt",
              [](pasada::Entorno& e) {
                // The service authorised the text document once. Its identity and security code
                // must be in the recovery file next to the database's error text.
                ASSERT_EQ(e.servicio.answered().size(), 1);
                const sandbox::AnsweredDoc d = e.servicio.answered().first();
                const QString recuperacion = QString::fromLatin1(testenv::readFile(e.dir + "/recuperar.txt"));
                EXPECT_TRUE(recuperacion.contains(" efactura_111.txt (disco lleno")) << recuperacion.toStdString();
                EXPECT_TRUE(recuperacion.contains("Autorizado: tipo 111 serie A numero 1203, codigo de seguridad " +
                                                  d.codSeg))
                    << recuperacion.toStdString();
                // The document must not be reported as authorised and registered, because its
                // registration failed.
                EXPECT_FALSE(e.TextoLog().contains("quedo autorizado y registrado"));
              }},
        Fallo{"GuardadoRechazado",
              [](pasada::Entorno& e) {
                // The commit itself fails, as on a full disk: a deferred
                // constraint each registration breaks.
                QSqlQuery q(e.programa->Base.Database());
                // The deferred foreign key lets the trigger's insert of HIJO 99 through when the
                // statement runs, since PADRE has no row 99. The check only fails when the
                // transaction commits. `<< sql` names the statement that failed to set up.
                for (const char* sql : {"pragma foreign_keys=on", "create table PADRE (id integer primary key)",
                                        "create table HIJO (id integer references PADRE(id) "
                                        "deferrable initially deferred)",
                                        "create trigger roto after insert on DGI00002 "
                                        "begin insert into HIJO values (99); end"})
                  ASSERT_TRUE(q.exec(sql)) << sql;
              },
              {"cfe_efactura_111.err", "efactura_111.txt"},
              "No se pudo guardar en la base de datos lo hecho con cfe_efactura_111.xml",
              "El envio se detuvo: no se pudo registrar cfe_efactura_111.xml",
              recuperable("roto")},
        Fallo{"PlantillaVacia",
              [](pasada::Entorno& e) {
                // Clears the template text of every loaded template. Documents are still
                // authorised and registered, but no PDF can be made.
                TPlantillas& p = e.programa->Plantillas();
                for (int i = 0; i < p.Count(); ++i) p.get_item(i).Plantilla.clear();
              },
              kProcesados,
              "No se genero el PDF 111A0000001203.pdf",
              nullptr,
              [](pasada::Entorno& e) {
                // No PDF is written, and the log says each document stayed authorised even though
                // its PDF was not made.
                EXPECT_TRUE(QDir(e.pdf).entryList(QDir::Files).isEmpty());
                EXPECT_TRUE(e.TextoLog().contains("para cfe_efactura_111.xml; el documento quedo autorizado"));
                // The operator is told once, with every document.
                EXPECT_EQ(testenv::dialogs().messages(DialogKind::Warning),
                          QStringList{"No se generaron los PDF de estos documentos, que quedaron autorizados y "
                                      "registrados:\r111B0000000501.pdf (cfe_efactura_111.xml)\r"
                                      "111A0000001203.pdf (efactura_111.txt)"});
              }},
        Fallo{"MontoMinimoSinRespuesta",
              [](pasada::Entorno& e) {
                // Only the minimum-amount lookup fails. The e-ticket sample needs that lookup and
                // stays as it is, while the two e-Factura samples go through.
                e.servicio.setMode(Operation::MinimumAmount, Mode::Http500);
                e.CopioMuestras({"eticket_101.txt"});
              },
              {"cfe_efactura_111.pro", "efactura_111.pro", "eticket_101.txt"},
              "No se pudo armar eticket_101.txt: Error: No se pudo obtener Monto minimo en pesos; el archivo queda",
              nullptr,
              [](pasada::Entorno& e) {
                // With the lookup answering again, the next pass builds and posts the e-ticket
                // that was left in place.
                e.servicio.setMode(Operation::MinimumAmount, Mode::Normal);
                e.Envio();
                EXPECT_EQ(e.Entrada().join(" ").toStdString(),
                          "cfe_efactura_111.pro efactura_111.pro eticket_101.pro");
              }},
        Fallo{"MarcasEnLosCampos",
              [](pasada::Entorno& e) { e.EscriboEntrada("marcas.txt", kMarcas); },
              {"cfe_efactura_111.pro", "efactura_111.pro", "marcas.pro"},
              "No se genero el PDF 111../x0000000077.pdf",
              "Nombre de archivo PDF no valido: 111../x0000000077.pdf\rNo se genero el PDF.",
              [](pasada::Entorno& e) {
                // The service read the texts as they were written.
                const QList<sandbox::RecordedRequest> pedidos = e.servicio.requests();
                // Keeps the body of the last request sent to "/EDoc", which is the envelope of the
                // last text document posted.
                QByteArray sobre;
                for (const auto& p : pedidos)
                  if (p.path.endsWith("/EDoc")) sobre = sandbox::decodeEnvelopeBody(p.body);
                // The markup reached the service escaped as text. A literal "&amp;" in the file
                // arrives as "&amp;amp;", so it was escaped once.
                EXPECT_TRUE(sobre.contains("Constructora &lt;/RznSocRecep&gt;&lt;x&gt;")) << sobre.toStdString();
                EXPECT_TRUE(sobre.contains("Taladro &lt;b&gt;&amp;amp;")) << sobre.toStdString();
                // Only the two samples are printed. The marcas document's PDF name is refused, as
                // the error box says.
                EXPECT_EQ(QDir(e.pdf).entryList(QDir::Files).size(), 2);
              }},
        Fallo{"TuberiaEnLaEntrada",
              [](pasada::Entorno& e) { ASSERT_EQ(::mkfifo(QFile::encodeName(e.in + "/tubo.xml").constData(), 0600), 0); },
              {"cfe_efactura_111.pro", "efactura_111.pro"},  // the listing counts regular files only
              "El archivo tubo.xml no es un archivo comun; se omite",
              nullptr,
              [](pasada::Entorno& e) { EXPECT_TRUE(QFileInfo(e.in + "/tubo.xml").exists()); }},
        Fallo{"SinCarpetaDeEntrada",
              [](pasada::Entorno& e) { Salvo_Registro_Str("IN", e.dir + "/no_existe"); },
              kSinTocar,
              "No se encontro el directorio de entrada: ",
              nullptr,
              nullptr},
        Fallo{"RespuestaAnidadaSinFin", [](pasada::Entorno& e) { ambos(e, Mode::Nested); }, kSinTocar,
              "queda para el proximo envio", nullptr,
              [](pasada::Entorno& e) { EXPECT_TRUE(e.TextoLog().contains("anida mas de 200 niveles")); }},
        Fallo{"RespuestaDeOtroDocumento",
              [](pasada::Entorno& e) { ambos(e, Mode::Unmatched); },
              kSinTocar,
              "La respuesta del servicio no nombra el documento de efactura_111.txt (tipo 111 serie A numero 1203); "
              "trajo: tipo 999 serie A numero 1203; el archivo queda",
              nullptr,
              [](pasada::Entorno& e) {
                // An answer naming another document leaves no trace: no PDF and no row in
                // DGI00002.
                EXPECT_TRUE(QDir(e.pdf).entryList(QDir::Files).isEmpty());
                QSqlQuery q(e.programa->Base.Database());
                ASSERT_TRUE(q.exec("select count(*) from DGI00002") && q.next());
                EXPECT_EQ(q.value(0).toInt(), 0);
              }},
        Fallo{"YaAutorizadoEnElRegistro",
              // Rows registered before what was sent was kept with them: the
              // files cannot be shown to be those documents.
              [](pasada::Entorno& e) {
                // Puts in rows for both sample identities, 111 A 1203 and 111 B 501, before the
                // pass, with no record of what was sent for them.
                QSqlQuery q(e.programa->Base.Database());
                for (const char* sql : {"insert into DGI00002 (TipoCFE,serie,numero,estado,CodSeg,CaeId) "
                                        "values ('111','A',1203,'IN','PREVIO','90111000009')",
                                        "insert into DGI00002 (TipoCFE,serie,numero,estado,CodSeg,CaeId) "
                                        "values ('111','B',501,'IN','ANTES1','90111000009')"})
                  ASSERT_TRUE(q.exec(sql)) << sql;
              },
              {"cfe_efactura_111.err", "efactura_111.err"},
              "El documento de efactura_111.txt (tipo 111 serie A numero 1203) ya esta autorizado en el registro "
              "desde antes de que se guardara lo que se envio",
              "El documento de efactura_111.txt (tipo 111 serie A numero 1203) ya esta autorizado en el registro",
              [](pasada::Entorno& e) {
                // The service got neither document. The existing rows stop them before they are
                // posted.
                EXPECT_TRUE(e.servicio.answered().isEmpty());
                // Neither posted nor printed under the stored answer.
                EXPECT_TRUE(QDir(e.pdf).entryList(QDir::Files).isEmpty());
                // The XML sample is reported too, by its own type, series and number.
                EXPECT_TRUE(e.TextoLog().contains("(tipo 111 serie B numero 501) ya esta autorizado en el registro"));
              }},
        Fallo{"XmlAnidadoSinFin",
              [](pasada::Entorno& e) {
                // 5000 nested elements, far beyond the 200-level limit named in the expected
                // message.
                e.EscriboEntrada("hondo.xml", QByteArray("<a>").repeated(5000) + QByteArray("</a>").repeated(5000));
              },
              {"cfe_efactura_111.pro", "efactura_111.pro", "hondo.err"},
              "Error en el archivo hondo.xml: Error: El XML anida mas de 200 niveles",
              nullptr,
              nullptr},
        // As wide as the parser would spend minutes on: set aside, and the
        // files after them go.
        Fallo{"XmlAnchoSinFin",
              [](pasada::Entorno& e) {
                // Both files start from the XML sample, so the only fault in each is the one added
                // here.
                QByteArray cfe = testenv::readFile(pasada::Muestra("cfe_efactura_111.xml"));
                QByteArray atributos, espacios;
                // 240000 empty attributes on Emisor, against the 32-attribute limit in the
                // expected message.
                for (int i = 0; i < 240000; ++i) atributos += " a" + QByteArray::number(i) + "=\"\"";
                // 60000 namespace declarations on the CFE root, against the 32-namespace limit.
                // The replacement assumes the sample's root tag is written "<CFE " with attributes
                // after it.
                for (int i = 0; i < 60000; ++i) espacios += " xmlns:p" + QByteArray::number(i) + "=\"u\"";
                e.EscriboEntrada("ancho.xml", QByteArray(cfe).replace("<Emisor>", "<Emisor" + atributos + ">"));
                e.EscriboEntrada("espacios.xml", QByteArray(cfe).replace("<CFE ", "<CFE" + espacios + " "));
              },
              {"ancho.err", "cfe_efactura_111.pro", "efactura_111.pro", "espacios.err"},
              "Error en el archivo ancho.xml: Error: El XML tiene un elemento con mas de 32 atributos (linea",
              nullptr,
              [](pasada::Entorno& e) {
                // Both wide files are reported, each by the limit it breaks, and the samples after
                // them in the listing still go through.
                EXPECT_TRUE(e.TextoLog().contains(
                    "Error en el archivo espacios.xml: Error: El XML declara mas de 32 espacios de nombres en alcance"))
                    << e.TextoLog().toStdString();
              }},
        Fallo{"XmlUtf16AnidadoSinFin",
              [](pasada::Entorno& e) {
                // 300000 opening tags with no closing tags, so only the depth limit can end the
                // read.
                const QString hondo = QString("<a>").repeated(300000);
                // The raw UTF-16 code units of the string follow a byte-order mark, so the nesting
                // check has to work on decoded text, not on bytes.
                e.EscriboEntrada("hondo16.xml",
                                 "\xFF\xFE" + QByteArray(reinterpret_cast<const char*>(hondo.utf16()), hondo.size() * 2));
              },
              {"cfe_efactura_111.pro", "efactura_111.pro", "hondo16.err"},
              "Error en el archivo hondo16.xml: Error: El XML anida mas de 200 niveles",
              nullptr,
              nullptr},
        Fallo{"DosCfeEnUnArchivo",
              [](pasada::Entorno& e) {
                // Takes everything from "<CFE" on, dropping whatever comes before it in the
                // sample, so the copy can sit twice inside one EnvioCFE.
                const QByteArray cfe = testenv::readFile(pasada::Muestra("cfe_efactura_111.xml"));
                const QByteArray cuerpo = cfe.mid(cfe.indexOf("<CFE"));
                // The result is one file holding two CFE elements. The pass must refuse it rather
                // than post either one.
                e.EscriboEntrada("dos.xml", "<EnvioCFE>" + cuerpo + cuerpo + "</EnvioCFE>");
              },
              {"cfe_efactura_111.pro", "dos.err", "efactura_111.pro"},
              "Error en el archivo dos.xml: Error: El archivo contiene 2 CFE",
              nullptr,
              [](pasada::Entorno& e) { EXPECT_EQ(e.servicio.answered().size(), 2); }},
        Fallo{"NumerosFueraDeRango",
              [](pasada::Entorno& e) {
                // Both copies differ from the sample only in the document number, and both numbers
                // are out of range.
                QByteArray t = testenv::readFile(pasada::Muestra("efactura_111.txt"));
                e.EscriboEntrada("n1.txt", QByteArray(t).replace("~A~1203~", "~A~3000000000~"));
                // The log check names n2 and the box check names n1's number, so both files are
                // shown to be refused. Only the two samples are posted.
                e.EscriboEntrada("n2.txt", QByteArray(t).replace("~A~1203~", "~A~3000000001~"));
              },
              {"cfe_efactura_111.pro", "efactura_111.pro", "n1.err", "n2.err"},
              "Error en el archivo n2.txt: Error: Registro C (linea 1), campo 3 (Numero): numero fuera de rango "
              "\"3000000001\"",
              "Error: Registro C (linea 1), campo 3 (Numero): numero fuera de rango \"3000000000\"",
              [](pasada::Entorno& e) { EXPECT_EQ(e.servicio.answered().size(), 2); }},
        Fallo{"NumeroXmlFueraDeRango",
              [](pasada::Entorno& e) {
                // In the XML road the number is read from Nro. An out-of-range value sets the file
                // aside before it is posted.
                e.EscriboEntrada("grande.xml", testenv::readFile(pasada::Muestra("cfe_efactura_111.xml"))
                                                   .replace("<Nro>501</Nro>", "<Nro>3000000000</Nro>"));
              },
              {"cfe_efactura_111.pro", "efactura_111.pro", "grande.err"},
              "Error en el archivo grande.xml: Error: Numero de documento fuera de rango: 3000000000",
              nullptr,
              [](pasada::Entorno& e) { EXPECT_EQ(e.servicio.answered().size(), 2); }},
        Fallo{"ArchivoDemasiadoGrande",
              [](pasada::Entorno& e) {
                // A single O record with 5 MiB of 'x' takes the file past the 4194304-byte limit
                // named in the error box.
                e.EscriboEntrada("grande.txt", testenv::readFile(pasada::Muestra("efactura_111.txt")) +
                                                   QByteArray("O~") + QByteArray(5 * 1024 * 1024, 'x') + "\r\n");
                // The number is changed to 1204, and 25000 short O lines pass the 20000-line limit
                // while the file stays small. The log check names this file.
                e.EscriboEntrada("largo.txt", testenv::readFile(pasada::Muestra("efactura_111.txt")).replace("~1203~", "~1204~") +
                                                  QByteArray("O~x\r\n").repeated(25000));
              },
              {"cfe_efactura_111.pro", "efactura_111.pro", "grande.err", "largo.err"},
              "Error en el archivo largo.txt: Error: El archivo supera las 20000 lineas",
              "Error: El archivo supera el tamano maximo de 4194304 bytes",
              nullptr},
        Fallo{"PdfQueFalla",
              [](pasada::Entorno& e) {
                // Replaces the PDF builder with one that throws. Its message must end the "No se
                // genero el PDF" log line, and nothing else may fail.
                e.programa->Sobre().armo_PDF = [](_EDocumento&, const QString&, _PdfEFact&, bool, int,
                                                  bool) -> bool { throw std::runtime_error("plantilla corrupta"); };
              },
              kProcesados,
              "No se genero el PDF 111A0000001203.pdf: plantilla corrupta",
              nullptr,
              [](pasada::Entorno& e) {
                // A PDF failure does not touch registration: both documents are registered with a
                // security code.
                EXPECT_FALSE(e.TextoLog().contains("no se pudo registrar"));
                QSqlQuery q(e.programa->Base.Database());
                ASSERT_TRUE(q.exec("select count(*) from DGI00002 where CodSeg <> ''") && q.next());
                EXPECT_EQ(q.value(0).toInt(), 2);
                // One notice for the pass, naming both documents.
                const QStringList avisos = testenv::dialogs().messages(DialogKind::Warning);
                // One warning for the pass, listing each PDF name with the file it came from.
                ASSERT_EQ(avisos.size(), 1);
                EXPECT_TRUE(avisos[0].contains("111B0000000501.pdf (cfe_efactura_111.xml)")) << avisos[0].toStdString();
                EXPECT_TRUE(avisos[0].contains("111A0000001203.pdf (efactura_111.txt)")) << avisos[0].toStdString();
              }},
        Fallo{"NombresHostiles",
              [](pasada::Entorno& e) {
                // The first name holds a newline followed by text that looks like a log line. Its
                // number is 1301 so it does not clash with the sample's 1203.
                const QByteArray t = testenv::readFile(pasada::Muestra("efactura_111.txt"));
                e.EscriboEntrada("a\nProcesando archivo: falso.txt", QByteArray(t).replace("~1203~", "~1301~"));
                // A name in the host's code page, not UTF-8.
                const QByteArray crudo = QFile::encodeName(e.in) + "/fact\xF1" + "a.txt";
                // fopen on the raw bytes creates the file under exactly that name, without going
                // through Qt's file name encoding.
                FILE* c = std::fopen(crudo.constData(), "wb");
                ASSERT_NE(c, nullptr);
                // Number 1302, distinct from the other documents posted in this pass.
                const QByteArray otro = QByteArray(t).replace("~1203~", "~1302~");
                std::fwrite(otro.constData(), 1, otro.size(), c);
                std::fclose(c);
              },
              {"a\nProcesando archivo: falso.pro", "cfe_efactura_111.pro", "efactura_111.pro",
               QString::fromUtf8("fact\xC3\xB1" "a.pro")},
              "Procesando archivo: a\\x0aProcesando archivo: falso.txt",
              nullptr,
              [](pasada::Entorno& e) {
                // Four answers: the two samples and both files with odd names.
                EXPECT_EQ(e.servicio.answered().size(), 4);
                // The newline in the name is written to the log escaped as "\x0a", so no line of
                // its own can start with the made-up text.
                EXPECT_FALSE(e.TextoLog().contains("\nProcesando archivo: falso.txt"));
              }},
        Fallo{"LogNoEscribible",
              [](pasada::Entorno& e) {
                // A folder stands where the log file should be, so the log cannot be opened. The
                // case checks no log text and only needs the pass to post both files.
                QFile::remove(e.log);
                QDir().mkpath(e.log);  // a folder where the log file should be
              },
              kProcesados, nullptr, nullptr,
              [](pasada::Entorno& e) { EXPECT_EQ(e.servicio.answered().size(), 2); }},
        Fallo{"SinCaeId", reescribo("<CaeID>[^<]*</CaeID>", ""), kApartados, kSinCae, nullptr, sinCae},
        Fallo{"CaeIdEnBlanco", reescribo("<CaeID>[^<]*</CaeID>", "<CaeID> </CaeID>"), kApartados, kSinCae, nullptr,
              sinCae},
        Fallo{"CaeIdQueNoEsNumero", reescribo("<CaeID>[^<]*</CaeID>", "<CaeID>90111A</CaeID>"), kApartados, kSinCae,
              nullptr, sinCae},
        Fallo{"CaeDesdeFueraDeSuTipo", reescribo("<CaeDesde>[^<]*</CaeDesde>", "<CaeDesde>4294967297</CaeDesde>"),
              kApartados, kSinCae, nullptr, sinCae},
        Fallo{"CaeHastaQueNoEsNumero", reescribo("<CaeHasta>[^<]*</CaeHasta>", "<CaeHasta>9999999x</CaeHasta>"),
              kApartados, kSinCae, nullptr, sinCae},
        Fallo{"SinCaeHasta", reescribo("<CaeHasta>[^<]*</CaeHasta>", ""), kApartados, kSinCae, nullptr, sinCae},
        Fallo{"SinCaeIdConElCaeDelDocumento",
              // The text road's K record gave the document its CAE: an answer
              // without one leaves it as the record gave it.
              [](pasada::Entorno& e) {
                // Calls the rewriting preparo directly, then adds a third document whose K record
                // brings its own CAE, with number 1205.
                reescribo("<CaeID>[^<]*</CaeID>", "")(e);
                e.EscriboEntrada("k.txt", QByteArray(testenv::readFile(pasada::Muestra("efactura_111.txt")))
                                              .replace("~1203~", "~1205~") +
                                          "K~90111000007~1~5000~2031-01-31\r\n");
              },
              {"cfe_efactura_111.err", "efactura_111.err", "k.pro"}, kSinCae, nullptr,
              [](pasada::Entorno& e) {
                // The CAE from the K record is registered as the record gave it, even though the
                // answer had no CaeID.
                EXPECT_EQ(caeRegistrado(e, 1205), "90111000007 1 5000 2031-01-31");
                // That document is also printed under its own number.
                EXPECT_TRUE(QFileInfo(e.pdf + "/111A0000001205.pdf").exists());
              }},
        Fallo{"CfeSinSerie",
              // The service gave the document its series: it is registered
              // and printed under the identity the service authorised.
              [](pasada::Entorno& e) {
                // An empty Serie and number 777 make a third XML document that the service gives a
                // series to.
                e.EscriboEntrada("sin_serie.xml", testenv::readFile(pasada::Muestra("cfe_efactura_111.xml"))
                                                      .replace("<Serie>B</Serie>", "<Serie></Serie>")
                                                      .replace("<Nro>501</Nro>", "<Nro>777</Nro>"));
              },
              {"cfe_efactura_111.pro", "efactura_111.pro", "sin_serie.pro"}, "Renombro archivo: sin_serie.xml", nullptr,
              [](pasada::Entorno& e) {
                // Three answers. The one at index 1 is the series-less document, and its series is
                // the one the service gave.
                ASSERT_EQ(e.servicio.answered().size(), 3);
                EXPECT_EQ(e.servicio.answered()[1].numero, 777);
                EXPECT_EQ(e.servicio.answered()[1].serie, "A");
                QSqlQuery q(e.programa->Base.Database());
                // Exactly one row is registered for number 777, with the series from the service.
                ASSERT_TRUE(q.exec("select serie from DGI00002 where numero=777") && q.next());
                EXPECT_EQ(q.value(0).toString(), "A");
                EXPECT_FALSE(q.next());
                const QString pdf = e.pdf + "/111A0000000777.pdf";
                ASSERT_TRUE(QFileInfo(pdf).exists()) << QDir(e.pdf).entryList().join(' ').toStdString();
                QString texto;
                // Joins the text of every page, so the check holds whichever page shows the
                // series.
                for (const pdfprobe::Page& pagina : pdfprobe::read(pdf)) texto += pagina.text();
                EXPECT_TRUE(texto.contains("Serie A")) << texto.toStdString();
              }},
        Fallo{"ErrorCodeFueraDeSuTipo",
              [](pasada::Entorno& e) {
                // Every answer becomes the same rejection, whatever was sent. Its ErrorCode cannot
                // be used as a number, but the message must still be reported and both files set
                // aside.
                e.servicio.setAnswerWriter([](const QByteArray&) { return QByteArray(kRechazoIlegible).replace("%1", "4294967296"); });
              },
              kApartados, "El servicio rechazo el documento de efactura_111.txt: Firma invalida",
              "Error ws: Firma invalida", nullptr},
        Fallo{"ErrorCodeQueNoEsNumero",
              [](pasada::Entorno& e) {
                // The same rejection with an ErrorCode that is not a number at all.
                e.servicio.setAnswerWriter([](const QByteArray&) { return QByteArray(kRechazoIlegible).replace("%1", "E12"); });
              },
              kApartados, "El servicio rechazo el documento de efactura_111.txt: Firma invalida",
              "Error ws: Firma invalida", nullptr}),
    [](const ::testing::TestParamInfo<Fallo>& i) { return std::string(i.param.nombre); });

}  // namespace
