// What was posted can never be taken back: an envelope id, once it went out,
// is never posted again for another document, and a document posted just
// before the program stopped (its answer never committed) is a document in
// doubt, handled as what the service's state query says of it when it goes
// again, never as authorised on a guess.

#include "PasadaFixture.h"

#include "common/Funciones.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QDomDocument>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QUrlQuery>
#include <algorithm>

namespace {

using sandbox::Mode;
using sandbox::Operation;

class EnvioEnDudaE2e : public pasada::ConEntorno<> {};

// The envelope ids posted, in order, with the document number each carried.
QList<QPair<int, int>> sobresEnviados(const sandbox::Server& s) {
  static const QRegularExpression id(QStringLiteral("<Idemisor>(\\d+)</Idemisor>"));
  static const QRegularExpression nro(QStringLiteral("<Nro>(\\d+)</Nro>"));
  QList<QPair<int, int>> r;
  for (const sandbox::RecordedRequest& p : s.requests()) {
    if (!p.path.endsWith("/EDoc")) continue;
    const QString sobre = QString::fromLatin1(sandbox::decodeEnvelopeBody(p.body));
    r.append({id.match(sobre).captured(1).toInt(), nro.match(sobre).captured(1).toInt()});
  }
  return r;
}

// The registration of the first document fails after the service authorised
// it; the next envelope, carrying another document, gets an id of its own.
TEST_F(EnvioEnDudaE2e, AnEnvelopeIdThatWentOutIsNeverPostedForAnotherDocument) {
  ASSERT_TRUE(e.Arranco(e.dir + "/Trelvano.db"));
  e.EscriboEntrada("a.txt", pasada::Factura(501));
  e.EscriboEntrada("b.txt", pasada::Factura(502));
  QSqlQuery q(e.programa->Base.Database());
  ASSERT_TRUE(q.exec("create trigger lleno before insert on DGI00002 begin select raise(abort, 'disco lleno'); end"));
  e.Envio();
  EXPECT_EQ(e.Entrada(), (QStringList{"a.err", "b.txt"}));
  ASSERT_TRUE(q.exec("drop trigger lleno"));
  e.Envio();
  EXPECT_EQ(e.Entrada(), (QStringList{"a.err", "b.pro"}));

  const QList<QPair<int, int>> enviados = sobresEnviados(e.servicio);
  ASSERT_EQ(enviados.size(), 2);
  EXPECT_EQ(enviados[0].second, 501);
  EXPECT_EQ(enviados[1].second, 502);
  EXPECT_NE(enviados[0].first, enviados[1].first);
  // Both ids stay taken in the table.
  ASSERT_TRUE(q.exec("select codigo from DGI00001 order by codigo"));
  QList<int> tomados;
  while (q.next()) tomados << q.value(0).toInt();
  EXPECT_TRUE(tomados.contains(enviados[0].first) && tomados.contains(enviados[1].first));
}

// No envelope id can be had: its row is refused, or its commit fails as on a
// full disk. Nothing goes out, the files wait, the pass stops there and says
// why once; nothing is set aside, since nothing is wrong with the files.
TEST_F(EnvioEnDudaE2e, AnEnvelopeIdThatCannotBeTakenOrCommittedSendsNothing) {
  struct Caso {
    const char* nombre;
    QStringList rompo;
    const char* arreglo;
    const char* enLog;
  } casos[] = {
      {"insercion",
       {"create trigger roto before insert on DGI00001 begin select raise(abort, 'tabla bloqueada'); end"},
       "drop trigger roto",
       "No se pudo obtener un numero de sobre en DGI00001"},
      {"confirmacion",
       {"pragma foreign_keys=on", "create table PADRE (id integer primary key)",
        "create table HIJO (id integer references PADRE(id) deferrable initially deferred)",
        "create trigger roto after insert on DGI00001 begin insert into HIJO values (99); end"},
       "drop trigger roto",
       "No se pudo guardar en la base de datos el numero de sobre de a.txt"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    e.Preparo();
    e.servicio.reset();
    ASSERT_TRUE(e.Arranco(e.dir + "/Trelvano.db"));
    e.EscriboEntrada("a.txt", pasada::Factura(501));
    e.EscriboEntrada("b.txt", pasada::Factura(502));
    QSqlQuery q(e.programa->Base.Database());
    for (const QString& sql : c.rompo) ASSERT_TRUE(q.exec(sql)) << sql.toStdString();
    e.Envio();
    EXPECT_EQ(e.Entrada(), (QStringList{"a.txt", "b.txt"}));
    EXPECT_TRUE(sobresEnviados(e.servicio).isEmpty());
    EXPECT_TRUE(e.TextoLog().contains(QString::fromUtf8(c.enLog))) << e.TextoLog().toStdString();
    const QStringList errores = testenv::dialogs().messages(platform::DialogKind::Error);
    ASSERT_EQ(errores.size(), 1) << errores.join("\n").toStdString();
    EXPECT_TRUE(errores[0].startsWith("El envio se detuvo: ")) << errores[0].toStdString();

    ASSERT_TRUE(q.exec(c.arreglo));
    e.Envio();
    EXPECT_EQ(e.Entrada(), (QStringList{"a.pro", "b.pro"}));
  }
}

// The service authorised both documents of a pass but its answers never
// came; the program is stopped and started again. Whether the service would
// repeat its first authorisation or refuse them as already received without
// it, they are not posted again: the state the service gives gets them
// listed in the recovery file as authorised before the stop, and set aside
// saying so. Both roads, text and XML.
class EnvioEnDudaServicioE2e : public pasada::ConEntorno<::testing::TestWithParam<bool>> {};

TEST_P(EnvioEnDudaServicioE2e, ADocumentPostedBeforeAStopIsRegisteredOrListedForRecovery) {
  const bool repite = GetParam();
  ASSERT_TRUE(e.Arranco(e.dir + "/Trelvano.db"));
  e.EscriboEntrada("a.txt", pasada::Factura(601));
  e.CopioMuestras({"cfe_efactura_111.xml"});
  e.servicio.setRefuseAuthorised(true, repite);
  e.servicio.setMode(Operation::Envelope, Mode::AnswerLost);
  e.servicio.setMode(Operation::Soap, Mode::AnswerLost);
  e.Envio();
  ASSERT_EQ(e.Entrada(), (QStringList{"a.txt", "cfe_efactura_111.xml"}));
  ASSERT_EQ(e.servicio.answered().size(), 2);

  e.ventana.reset();
  e.programa.reset();
  ASSERT_TRUE(e.Arranco(e.dir + "/Trelvano.db"));
  e.servicio.setMode(Mode::Normal);
  testenv::dialogs().clear();
  e.Envio();

  const QString recuperacion = QString::fromLatin1(testenv::readFile(e.dir + "/recuperar.txt"));
  QSqlQuery q(e.programa->Base.Database());
  ASSERT_TRUE(q.exec("select count(*) from DGI00002 where CodSeg <> ''"));
  ASSERT_TRUE(q.next());
  // Never posted again: neither authorised anew nor refused as a repeat.
  EXPECT_EQ(e.servicio.answered().size(), 2) << repite;
  EXPECT_TRUE(e.servicio.refused().isEmpty());
  EXPECT_EQ(e.Entrada(), (QStringList{"a.err", "cfe_efactura_111.err"}));
  EXPECT_EQ(q.value(0).toInt(), 0);
  for (const char* doc : {"tipo 111 serie A numero 601", "tipo 111 serie B numero 501"}) {
    EXPECT_TRUE(recuperacion.contains(QStringLiteral("Autorizado antes de la detencion: ") + QLatin1String(doc)))
        << doc << "\n"
        << recuperacion.toStdString();
  }
  EXPECT_EQ(recuperacion.count("estado en el servicio: AE"), 2) << recuperacion.toStdString();
  EXPECT_TRUE(
      e.TextoLog().contains("El documento de a.txt (tipo 111 serie A numero 601) se envio antes de que el "
                            "programa se detuviera"))
      << e.TextoLog().toStdString();
  // The operator is told, once, of both.
  const QStringList avisos = testenv::dialogs().messages(platform::DialogKind::Warning);
  ASSERT_EQ(avisos.size(), 1) << avisos.join("\n").toStdString();
  EXPECT_TRUE(avisos[0].contains("a.txt") && avisos[0].contains("cfe_efactura_111.xml")) << avisos[0].toStdString();

  // Handled once: a document refused later, never posted before, is an
  // ordinary refusal again.
  e.servicio.setMode(Mode::Error);
  e.EscriboEntrada("c.txt", pasada::Factura(602));
  e.Envio();
  EXPECT_EQ(QString::fromLatin1(testenv::readFile(e.dir + "/recuperar.txt")), recuperacion);
}

INSTANTIATE_TEST_SUITE_P(Servicio, EnvioEnDudaServicioE2e, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& i) {
                           return i.param ? std::string("RepiteLaAutorizacion") : std::string("RechazaSinDatos");
                         });

}  // namespace

namespace {

// A document in doubt: the service may hold it or not, and what becomes of
// it is what the state query says, asked before anything goes out again.
// Authorised: listed as authorised before the stop. Rejected by the
// authority: an ordinary refusal, no listing. Unknown to the service: posted
// as any other document (here refused: an ordinary refusal). A state that
// cannot be learnt: listed as in doubt, never as authorised. The same for one
// whose file left the folder, which an unknown state takes out of the note
// with a log line.
struct CasoDuda {
  const char* nombre;
  Mode primero;        // the post before the stop: authorised and its answer lost, or dropped unread
  Mode segundo;        // the service afterwards (a document goes again only when the service does not hold it)
  const char* estado;  // the state the query gives, when set
  Mode consulta;       // the state query's own mode
  bool ausente;        // the file leaves the folder before the second pass
  QStringList entrada;
  const char* listado;  // the line the recovery file holds of it, or nullptr
  const char* enLog;
};

void PrintTo(const CasoDuda& c, std::ostream* os) { *os << c.nombre; }

class EnDudaEstadoE2e : public pasada::ConEntorno<::testing::TestWithParam<CasoDuda>> {};

TEST_P(EnDudaEstadoE2e, ADocumentInDoubtIsWhatTheStateQuerySays) {
  const CasoDuda& c = GetParam();
  ASSERT_TRUE(e.Arranco(e.dir + "/Trelvano.db"));
  e.EscriboEntrada("a.txt", pasada::Factura(601));
  e.servicio.setRefuseAuthorised(true, false);
  e.servicio.setMode(Operation::Envelope, c.primero);
  e.Envio();
  ASSERT_EQ(e.Entrada(), QStringList{"a.txt"});
  ASSERT_EQ(e.servicio.answered().size(), c.primero == Mode::AnswerLost ? 1 : 0);

  // A stop, and the program started again.
  e.ventana.reset();
  e.programa.reset();
  ASSERT_TRUE(e.Arranco(e.dir + "/Trelvano.db"));
  if (c.ausente) {
    ASSERT_TRUE(QFile::remove(e.in + "/a.txt"));
  }
  e.servicio.setMode(Operation::Envelope, c.segundo);
  e.servicio.setError(12, "Firma invalida");
  if (c.estado) e.servicio.setDocumentState("111", "A", 601, QString::fromUtf8(c.estado));
  e.servicio.setMode(Operation::State, c.consulta);
  testenv::dialogs().clear();
  e.Envio();

  EXPECT_EQ(e.Entrada(), c.entrada) << e.TextoLog().toStdString();
  const QString recuperacion = QString::fromLatin1(testenv::readFile(e.dir + "/recuperar.txt"));
  if (c.listado) {
    EXPECT_EQ(recuperacion.count(QString::fromUtf8(c.listado) + ": tipo 111 serie A numero 601"), 1)
        << recuperacion.toStdString();
  } else {
    EXPECT_TRUE(recuperacion.isEmpty()) << recuperacion.toStdString();
  }
  // Never called authorised unless the service says so.
  const bool listadoAutorizado = c.listado && QString(c.listado).startsWith("Autorizado");
  EXPECT_EQ(recuperacion.contains("Autorizado"), listadoAutorizado) << recuperacion.toStdString();
  EXPECT_TRUE(e.TextoLog().contains(QString::fromUtf8(c.enLog))) << e.TextoLog().toStdString();
  const QStringList avisos = testenv::dialogs().messages(platform::DialogKind::Warning);
  EXPECT_EQ(avisos.size(), c.listado ? 1 : 0) << avisos.join("\n").toStdString();

  // Settled once: the next pass neither lists nor asks again.
  e.servicio.clearRequests();
  e.Envio();
  EXPECT_EQ(QString::fromLatin1(testenv::readFile(e.dir + "/recuperar.txt")), recuperacion);
  EXPECT_TRUE(e.servicio.requests().isEmpty());
}

const char* const kAutorizado = "Autorizado antes de la detencion";
const char* const kEnDuda = "En duda";

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Casos, EnDudaEstadoE2e,
    ::testing::Values(
        CasoDuda{"Autorizado", Mode::AnswerLost, Mode::Normal, nullptr, Mode::Normal, false, {"a.err"},
                 kAutorizado, "estado en el servicio: AE"},
        CasoDuda{"AutorizadoSinDocumentos", Mode::AnswerLost, Mode::ErrorZero, nullptr, Mode::Normal, false,
                 {"a.err"}, kAutorizado, "estado en el servicio: AE"},
        CasoDuda{"NuncaLlegoYSeRechaza", Mode::Drop, Mode::Error, nullptr, Mode::Normal, false, {"a.err"}, nullptr,
                 "El servicio rechazo el documento de a.txt: Firma invalida"},
        CasoDuda{"RechazadoPorLaAutoridad", Mode::AnswerLost, Mode::Normal, "BE", Mode::Normal, false, {"a.err"},
                 nullptr, "el servicio lo tiene rechazado (BE): es un rechazo como cualquier otro"},
        CasoDuda{"EstadoObservado", Mode::AnswerLost, Mode::Normal, "CE", Mode::Normal, false, {"a.err"}, kEnDuda,
                 "no se pudo saber si el servicio lo autorizo (CE)"},
        CasoDuda{"ConsultaSinRespuesta", Mode::AnswerLost, Mode::Normal, nullptr, Mode::Http500, false, {"a.err"},
                 kEnDuda, "no se pudo saber si el servicio lo autorizo (sin respuesta"},
        CasoDuda{"ConsultaQueNoEsXml", Mode::AnswerLost, Mode::Normal, nullptr, Mode::Garbage, false, {"a.err"},
                 kEnDuda, "no se pudo saber si el servicio lo autorizo (la respuesta no es XML"},
        CasoDuda{"AusenteAutorizado", Mode::AnswerLost, Mode::Normal, nullptr, Mode::Normal, true, {}, kAutorizado,
                 "su archivo ya no esta en la carpeta de entrada"},
        CasoDuda{"AusenteNuncaLlego", Mode::Drop, Mode::Normal, nullptr, Mode::Normal, true, {}, nullptr,
                 "el servicio no lo tiene (CFE no encontrado); se quita de la nota de envios"},
        CasoDuda{"AusenteSinRespuesta", Mode::AnswerLost, Mode::Normal, nullptr, Mode::Drop, true, {}, kEnDuda,
                 "no se pudo saber si el servicio lo autorizo (sin respuesta"}),
    [](const ::testing::TestParamInfo<CasoDuda>& i) { return std::string(i.param.nombre); });
// clang-format on

}  // namespace

namespace {

// A document in doubt that the service holds authorised, and a recovery
// file that takes nothing: nothing would hold it, so its file stays, the
// note keeps naming it and the pass stops; once the file can be written, the
// next pass lists it.
TEST_F(EnvioEnDudaE2e, ADocumentInDoubtNothingCanListStaysForTheNextPass) {
  ASSERT_TRUE(e.Arranco(e.dir + "/Trelvano.db"));
  e.EscriboEntrada("a.txt", pasada::Factura(701));
  e.EscriboEntrada("b.txt", pasada::Factura(702));
  e.servicio.setRefuseAuthorised(true, false);
  e.servicio.setMode(Operation::Envelope, Mode::AnswerLost);
  e.Envio();
  ASSERT_EQ(e.Entrada(), (QStringList{"a.txt", "b.txt"}));
  e.ventana.reset();
  e.programa.reset();
  ASSERT_TRUE(e.Arranco(e.dir + "/Trelvano.db"));
  e.servicio.setMode(Operation::Envelope, Mode::Normal);
  ASSERT_TRUE(QDir().mkpath(e.dir + "/recuperar.txt"));  // a folder where the file should be
  testenv::dialogs().clear();
  e.Envio();

  EXPECT_EQ(e.Entrada(), (QStringList{"a.txt", "b.txt"}));
  const QStringList errores = testenv::dialogs().messages(platform::DialogKind::Error);
  EXPECT_TRUE(std::any_of(errores.begin(), errores.end(), [](const QString& m) {
    return m.startsWith("El envio se detuvo: no se pudo anotar en ") && m.contains("el documento en duda de a.txt") &&
           m.contains("la nota de envios lo sigue nombrando");
  })) << errores.join("\n").toStdString();

  ASSERT_TRUE(QDir(e.dir + "/recuperar.txt").removeRecursively());
  e.Envio();
  EXPECT_EQ(e.Entrada(), (QStringList{"a.err", "b.err"}));
  const QString recuperacion = QString::fromLatin1(testenv::readFile(e.dir + "/recuperar.txt"));
  for (const char* doc : {"tipo 111 serie A numero 701", "tipo 111 serie A numero 702"})
    EXPECT_EQ(recuperacion.count(QStringLiteral("Autorizado antes de la detencion: ") + QLatin1String(doc)), 1)
        << recuperacion.toStdString();
}

// A state answer that nests past any real one, written in UTF-16: the state
// cannot be learnt (the document is listed as in doubt, never as
// authorised), and the pass goes on with the file dropped after it.
TEST_F(EnvioEnDudaE2e, AStateAnswerNestedWithoutEndInUtf16LeavesTheDocumentInDoubtAndThePassGoesOn) {
  ASSERT_TRUE(e.Arranco(e.dir + "/Trelvano.db"));
  e.EscriboEntrada("a.txt", pasada::Factura(801));
  e.servicio.setRefuseAuthorised(true, false);
  e.servicio.setMode(Operation::Envelope, Mode::AnswerLost);
  e.Envio();
  ASSERT_EQ(e.Entrada(), QStringList{"a.txt"});
  e.ventana.reset();
  e.programa.reset();
  ASSERT_TRUE(e.Arranco(e.dir + "/Trelvano.db"));
  e.servicio.setMode(Operation::Envelope, Mode::Normal);
  e.servicio.setStateWriter([](const QByteArray&) {
    const QString hondo = "<ConsultaEstadoCFE>" + QString("<a>").repeated(300000);
    return "\xFF\xFE" + QByteArray(reinterpret_cast<const char*>(hondo.utf16()), hondo.size() * 2);
  });
  e.EscriboEntrada("b.txt", pasada::Factura(802));
  testenv::dialogs().clear();
  e.Envio();

  EXPECT_EQ(e.Entrada(), (QStringList{"a.err", "b.pro"})) << e.TextoLog().toStdString();
  const QString recuperacion = QString::fromLatin1(testenv::readFile(e.dir + "/recuperar.txt"));
  EXPECT_EQ(recuperacion.count("En duda: tipo 111 serie A numero 801"), 1) << recuperacion.toStdString();
  EXPECT_FALSE(recuperacion.contains("Autorizado")) << recuperacion.toStdString();
  EXPECT_TRUE(e.TextoLog().contains("anida mas de 200 niveles")) << e.TextoLog().toStdString();
  EXPECT_EQ(e.servicio.answered().size(), 2);  // 801 before the stop, 802 now
}

}  // namespace

namespace {

enum class Ruta { Texto, Xml };
void PrintTo(Ruta r, std::ostream* os) { *os << (r == Ruta::Texto ? "text files" : "XML files"); }

// The road's sample document as `nombre` with another number; its series.
QString escribo(const pasada::Entorno& e, Ruta r, int numero) {
  const QByteArray n = QByteArray::number(numero);
  if (r == Ruta::Texto) {
    e.EscriboEntrada("a.txt", pasada::Factura(numero));
    return "a.txt";
  }
  e.EscriboEntrada("a.xml", QByteArray(testenv::readFile(pasada::Muestra("cfe_efactura_111.xml")))
                                .replace("<Nro>501</Nro>", "<Nro>" + n + "</Nro>"));
  return "a.xml";
}

// The CFE of the first post, as the service read it.
QString cfePosteado(const sandbox::Server& s) {
  for (const sandbox::RecordedRequest& p : s.requests()) {
    if (p.method != "POST") continue;
    if (p.path.endsWith("/EDoc")) return QString::fromLatin1(sandbox::decodeEnvelopeBody(p.body));
    QDomDocument soap;
    if (soap.setContent(p.body)) return soap.documentElement().text();
  }
  return {};
}

QString valor(const QString& cfe, const QString& elemento) {
  return QRegularExpression("<" + elemento + ">([^<]*)</" + elemento + ">")
      .match(cfe)
      .captured(1)
      .replace("&amp;", "&");
}

class EnDudaRutaE2e : public pasada::ConEntorno<::testing::TestWithParam<Ruta>> {};

// The answer came but cannot be read: the service may hold the document
// authorised. The file waits in doubt, and the next pass asks the service's
// state before anything goes out again: this service authorises every post,
// so a second post would be a second authorisation.
TEST_P(EnDudaRutaE2e, AnAnswerThatCannotBeReadLeavesTheDocumentInDoubtForTheStateQuery) {
  const Ruta ruta = GetParam();
  ASSERT_TRUE(e.Arranco(e.dir + "/Trelvano.db"));
  const QString archivo = escribo(e, ruta, 611);
  e.servicio.setAnswerWriter([](const QByteArray& r) { return r.left(r.size() / 2); });
  e.Envio();
  ASSERT_EQ(e.Entrada(), QStringList{archivo});
  ASSERT_EQ(e.servicio.answered().size(), 1);
  EXPECT_TRUE(e.TextoLog().contains("queda en duda")) << e.TextoLog().toStdString();

  e.servicio.setAnswerWriter(nullptr);
  testenv::dialogs().clear();
  e.Envio();
  EXPECT_EQ(e.Entrada(), QStringList{QString(archivo).replace(QRegularExpression("\\.\\w+$"), ".err")});
  EXPECT_EQ(e.servicio.answered().size(), 1);
  const sandbox::AnsweredDoc d = e.servicio.answered().first();
  const QString recuperacion = QString::fromLatin1(testenv::readFile(e.dir + "/recuperar.txt"));
  EXPECT_EQ(recuperacion.count(QStringLiteral("Autorizado sin registrar: tipo 111 serie %1 numero 611").arg(d.serie)),
            1)
      << recuperacion.toStdString();
  EXPECT_TRUE(recuperacion.contains("estado en el servicio: AE")) << recuperacion.toStdString();
  QSqlQuery q(e.programa->Base.Database());
  ASSERT_TRUE(q.exec("select count(*) from DGI00002") && q.next());
  EXPECT_EQ(q.value(0).toInt(), 0);
  EXPECT_EQ(testenv::dialogs().messages(platform::DialogKind::Warning).size(), 1);

  // Settled: nothing goes out for it again.
  e.servicio.clearRequests();
  e.Envio();
  EXPECT_TRUE(e.servicio.requests().isEmpty());
}

// A document the service numbers itself, whose answer was lost: posted
// again, it would be numbered again, a second authorised CFE. The state
// query cannot be asked without its number, so it is listed in doubt with
// all that is known of it (envelope, moment, date, receiver and amounts) and
// its file set aside; it never goes out again.
TEST_P(EnDudaRutaE2e, ADocumentTheServiceNumbersIsNeverPostedAgainBlindly) {
  const Ruta ruta = GetParam();
  ASSERT_TRUE(e.Arranco(e.dir + "/Trelvano.db"));
  const QString archivo = escribo(e, ruta, 0);
  e.servicio.setNextNumber("111", ruta == Ruta::Texto ? "A" : "B", 5001);
  e.servicio.setMode(ruta == Ruta::Texto ? Operation::Envelope : Operation::Soap, Mode::AnswerLost);
  e.Envio();
  ASSERT_EQ(e.Entrada(), QStringList{archivo});
  ASSERT_EQ(e.servicio.answered().size(), 1);
  ASSERT_EQ(e.servicio.answered().first().numero, 5001);
  const QString cfe = cfePosteado(e.servicio);
  ASSERT_FALSE(valor(cfe, "MntTotal").isEmpty()) << cfe.toStdString();

  e.servicio.setMode(Mode::Normal);
  e.Envio();
  EXPECT_EQ(e.Entrada(), QStringList{QString(archivo).replace(QRegularExpression("\\.\\w+$"), ".err")})
      << e.TextoLog().toStdString();
  EXPECT_EQ(e.servicio.answered().size(), 1);
  const QString recuperacion = QString::fromLatin1(testenv::readFile(e.dir + "/recuperar.txt"));
  const QString linea = recuperacion.section("En duda: ", 1);
  EXPECT_TRUE(linea.startsWith(QStringLiteral("tipo 111 serie %1 numero 0").arg(ruta == Ruta::Texto ? "A" : "B")))
      << recuperacion.toStdString();
  if (ruta == Ruta::Texto) {
    static const QRegularExpression id(QStringLiteral("<Idemisor>(\\d+)</Idemisor>"));
    EXPECT_TRUE(linea.contains(", sobre " + id.match(cfe).captured(1) + ",")) << linea.toStdString();
  }
  for (const char* elemento : {"FchEmis", "TpoMoneda", "MntTotal", "MntPagar", "RznSocRecep"})
    EXPECT_TRUE(linea.contains(valor(cfe, elemento))) << elemento << ": " << linea.toStdString();
  EXPECT_TRUE(linea.contains(", enviado ")) << linea.toStdString();
  EXPECT_FALSE(recuperacion.contains("Autorizado")) << recuperacion.toStdString();
}

// A document in doubt whose file left the input folder before it could be
// listed: the note itself keeps what tells it from another document (issue
// date, receiver, amounts), so its listing still says them.
TEST_P(EnDudaRutaE2e, ADocumentInDoubtWhoseFileLeftIsListedWithWhatIdentifiesIt) {
  const Ruta ruta = GetParam();
  ASSERT_TRUE(e.Arranco(e.dir + "/Trelvano.db"));
  const QString archivo = escribo(e, ruta, 621);
  e.servicio.setMode(ruta == Ruta::Texto ? Operation::Envelope : Operation::Soap, Mode::AnswerLost);
  e.Envio();
  ASSERT_EQ(e.Entrada(), QStringList{archivo});
  ASSERT_EQ(e.servicio.answered().size(), 1);
  const QString cfe = cfePosteado(e.servicio);
  ASSERT_FALSE(valor(cfe, "MntPagar").isEmpty()) << cfe.toStdString();

  e.ventana.reset();
  e.programa.reset();
  ASSERT_TRUE(e.Arranco(e.dir + "/Trelvano.db"));
  ASSERT_TRUE(QFile::remove(e.in + "/" + archivo));
  e.servicio.setMode(Mode::Normal);
  e.servicio.setMode(Operation::State, Mode::Drop);
  e.Envio();

  const QString recuperacion = QString::fromLatin1(testenv::readFile(e.dir + "/recuperar.txt"));
  const QString linea = recuperacion.section("En duda: ", 1).section("\r\n", 0, 0);
  EXPECT_TRUE(linea.startsWith(QStringLiteral("tipo 111 serie %1 numero 621").arg(ruta == Ruta::Texto ? "A" : "B")))
      << recuperacion.toStdString();
  for (const char* elemento : {"FchEmis", "DocRecep", "RznSocRecep", "TpoMoneda", "MntTotal", "MntPagar"}) {
    ASSERT_FALSE(valor(cfe, elemento).isEmpty()) << elemento;
    EXPECT_TRUE(linea.contains(valor(cfe, elemento))) << elemento << ": " << linea.toStdString();
  }
  EXPECT_TRUE(linea.contains(", enviado ")) << linea.toStdString();
}

// The same for a document the service gives its series: the state query
// cannot name it without one.
TEST_F(EnvioEnDudaE2e, ADocumentTheServiceGivesItsSeriesIsNeverPostedAgainBlindly) {
  ASSERT_TRUE(e.Arranco(e.dir + "/Trelvano.db"));
  e.EscriboEntrada("a.xml", QByteArray(testenv::readFile(pasada::Muestra("cfe_efactura_111.xml")))
                                .replace("<Serie>B</Serie>", "<Serie></Serie>"));
  e.servicio.setMode(Operation::Soap, Mode::AnswerLost);
  e.Envio();
  ASSERT_EQ(e.Entrada(), QStringList{"a.xml"});
  ASSERT_EQ(e.servicio.answered().size(), 1);
  e.servicio.setMode(Mode::Normal);
  e.Envio();
  EXPECT_EQ(e.Entrada(), QStringList{"a.err"});
  EXPECT_EQ(e.servicio.answered().size(), 1);
  const QString recuperacion = QString::fromLatin1(testenv::readFile(e.dir + "/recuperar.txt"));
  EXPECT_TRUE(recuperacion.contains("En duda: tipo 111 serie  numero 501")) << recuperacion.toStdString();
  EXPECT_TRUE(recuperacion.contains("sin serie de documento para consultarlo")) << recuperacion.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Rutas, EnDudaRutaE2e, ::testing::Values(Ruta::Texto, Ruta::Xml),
                         [](const ::testing::TestParamInfo<Ruta>& i) {
                           return i.param == Ruta::Texto ? std::string("Texto") : std::string("Xml");
                         });

}  // namespace

namespace {

// One installation relays for several issuers, or its RUT setting is empty:
// a document in doubt is asked about under the RUT of its own issuer, the
// one its CFE was posted with, as the service knows it. Asked under another
// (the setting's, the last text file's), the service says it does not hold
// it, and the document would go out again: refused as a repeat, its
// authorisation neither registered nor listed, or authorised twice.
struct CasoEmisor {
  const char* nombre;
  bool xml;               // the XML road, else the text road
  const char* rutAjuste;  // the RUT setting
  bool detencion;         // the program stops and starts again between the passes
  bool ausente;           // the file leaves the folder before the second pass
  const char* listado;    // how the recovery file lists it
};

void PrintTo(const CasoEmisor& c, std::ostream* os) { *os << c.nombre; }

class EnDudaEmisorE2e : public pasada::ConEntorno<::testing::TestWithParam<CasoEmisor>> {};

const char* const kOtroEmisor = "211111110015";

// The RUT of every state query the service got.
QStringList rutsConsultados(const sandbox::Server& s) {
  QStringList r;
  for (const sandbox::RecordedRequest& p : s.requests())
    if (p.path.endsWith("/econs"))
      r << QUrlQuery(QUrl::fromEncoded("http://x" + p.target)).queryItemValue("Rut", QUrl::FullyDecoded);
  return r;
}

TEST_P(EnDudaEmisorE2e, ADocumentInDoubtIsAskedAboutUnderItsOwnIssuer) {
  const CasoEmisor& c = GetParam();
  Salvo_Registro_Str("RUT", QString::fromLatin1(c.rutAjuste));
  ASSERT_TRUE(e.Arranco(e.dir + "/Trelvano.db"));
  const QString archivo = c.xml ? "a.xml" : "a.txt";
  if (c.xml)
    e.EscriboEntrada(archivo, QByteArray(testenv::readFile(pasada::Muestra("cfe_efactura_111.xml")))
                                  .replace("<RUCEmisor>214844360018</RUCEmisor>",
                                           QByteArray("<RUCEmisor>") + kOtroEmisor + "</RUCEmisor>"));
  else
    e.EscriboEntrada(archivo, pasada::Factura(631).replace("E~214844360018~", QByteArray("E~") + kOtroEmisor + "~"));
  e.servicio.setRefuseAuthorised(true, false);
  e.servicio.setMode(c.xml ? Operation::Soap : Operation::Envelope, Mode::AnswerLost);
  e.Envio();
  ASSERT_EQ(e.Entrada(), QStringList{archivo});
  ASSERT_EQ(e.servicio.answered().size(), 1);
  const sandbox::AnsweredDoc d = e.servicio.answered().first();

  if (c.detencion) {
    e.ventana.reset();
    e.programa.reset();
    ASSERT_TRUE(e.Arranco(e.dir + "/Trelvano.db"));
  }
  if (c.ausente) {
    ASSERT_TRUE(QFile::remove(e.in + "/" + archivo));
  }
  // A text file of the setting's issuer goes in the same pass.
  e.EscriboEntrada("z.txt", pasada::Factura(632));
  e.servicio.setMode(Mode::Normal);
  e.servicio.clearRequests();
  testenv::dialogs().clear();
  e.Envio();

  // Never posted again: neither authorised anew nor refused as a repeat.
  EXPECT_TRUE(e.servicio.refused().isEmpty()) << e.TextoLog().toStdString();
  ASSERT_EQ(e.servicio.answered().size(), 2) << e.TextoLog().toStdString();
  EXPECT_EQ(e.servicio.answered()[1].numero, 632);
  const QStringList ruts = rutsConsultados(e.servicio);
  EXPECT_EQ(ruts, QStringList{kOtroEmisor}) << e.TextoLog().toStdString();
  const QStringList quedan =
      c.ausente ? QStringList{"z.pro"}
                : QStringList{QString(archivo).replace(".xml", ".err").replace(".txt", ".err"), "z.pro"};
  EXPECT_EQ(e.Entrada(), quedan) << e.TextoLog().toStdString();
  const QString recuperacion = QString::fromLatin1(testenv::readFile(e.dir + "/recuperar.txt"));
  EXPECT_EQ(
      recuperacion.count(
          QStringLiteral("%1: tipo 111 serie %2 numero %3").arg(QString::fromUtf8(c.listado), d.serie).arg(d.numero)),
      1)
      << recuperacion.toStdString();
  EXPECT_TRUE(recuperacion.contains("estado en el servicio: AE")) << recuperacion.toStdString();
}

const char* const kSinRegistrar = "Autorizado sin registrar";
const char* const kAntesDeLaDetencion = "Autorizado antes de la detencion";

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Casos, EnDudaEmisorE2e,
    ::testing::Values(
        CasoEmisor{"XmlDeOtroEmisor", true, "214844360018", false, false, kSinRegistrar},
        CasoEmisor{"XmlSinRutEnLosAjustes", true, "", false, false, kSinRegistrar},
        CasoEmisor{"XmlTrasUnaDetencion", true, "214844360018", true, false, kAntesDeLaDetencion},
        CasoEmisor{"XmlAusenteTrasUnaDetencion", true, "", true, true, kAntesDeLaDetencion},
        CasoEmisor{"TextoDeOtroEmisor", false, "214844360018", false, false, kSinRegistrar},
        CasoEmisor{"TextoAusenteTrasUnaDetencion", false, "214844360018", true, true, kAntesDeLaDetencion}),
    [](const ::testing::TestParamInfo<CasoEmisor>& i) { return std::string(i.param.nombre); });
// clang-format on

}  // namespace
