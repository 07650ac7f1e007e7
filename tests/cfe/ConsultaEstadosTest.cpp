#include "cfe/efactura_consulta.h"
#include "cfe/efactura_sobre.h"
#include "common/HttpCore.h"
#include "common/ImpQuery.h"
#include "support/DbFixture.h"
#include "support/LoopbackServer.h"
#include "support/TestEnv.h"
#include "tools/sandbox/Server.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QStringEncoder>
#include <QUrlQuery>

#include <mutex>

namespace {

using sandbox::Mode;
using sandbox::Operation;

const QString kRut = "210000000017";

class ConsultaEstadosDb : public testenv::DbTest {
 protected:
  void SetUp() override {
    testenv::DbTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(servicio.start());
    testenv::dialogs().clear();
    sobre = std::make_unique<_ESobre>(&db());
    sobre->Rut_Emisor = kRut;
    // The envelope's own state query, as the program reaches it.
    estados = sobre->Estados.get();
    estados->setUrlServicio(servicio.baseUrl() + "/");
    estados->Registro = [this](const QString& linea) { registro_log << linea; };
  }
  void TearDown() override {
    estados = nullptr;
    sobre.reset();
    servicio.stop();
    testenv::DbTest::TearDown();
  }

  void registro(const QString& tipo, const QString& serie, int numero, const QString& estado) {
    TImpQuery q(db());
    q.SQL() = QStringList{QStringLiteral("insert into DGI00002 (codigo, orden, TipoCFE, serie, numero, estado) "
                                         "values (%1, 1, %2, %3, %4, %5)")
                              .arg(++codigo)
                              .arg(q.StrQuoted(tipo), q.StrQuoted(serie))
                              .arg(numero)
                              .arg(q.StrQuoted(estado))};
    ASSERT_TRUE(q.ExecSQL());
  }
  // "tipo|serie|numero|estado" of every register row.
  QStringList registros() {
    TImpQuery q(db());
    q.SQL() = QStringList{"select TipoCFE, serie, numero, estado from DGI00002 order by codigo"};
    q.Open();
    QStringList out;
    for (; !q.Eof(); q.Next())
      out << QStringList{q.Fields(0).AsString(), q.Fields(1).AsString(), q.Fields(2).AsString(),
                         q.Fields(3).AsString()}
                 .join('|');
    return out;
  }
  // The query values of every state request, as the service decoded them.
  QStringList consultas() {
    QStringList out;
    for (const sandbox::RecordedRequest& r : servicio.requests()) {
      if (r.path != "/dgiX.exe/econs") continue;
      const QUrlQuery query(QUrl::fromEncoded("http://x" + r.target));
      out << QStringList{query.queryItemValue("Tipo", QUrl::FullyDecoded),
                         query.queryItemValue("Serie", QUrl::FullyDecoded),
                         query.queryItemValue("Nro"), query.queryItemValue("Rut")}
                 .join('|');
    }
    return out;
  }

  sandbox::Server servicio;
  std::unique_ptr<_ESobre> sobre;
  TConsultaEstados* estados = nullptr;
  QStringList registro_log;
  int codigo = 0;
};

TEST_P(ConsultaEstadosDb, RunStoresEachAnsweredStateAndLeavesTheRest) {
  registro("111", "A", 1, "IN");
  registro("111", "A", 2, "IN");
  registro("101", "B", 3, "IN");
  registro("111", "A", 4, "AE");   // not in "IN": not asked
  registro("111", "A", 5, "IN");   // the service does not know it
  registro("112", "A &B", 6, "IN");  // blanks and "&" reach the service as they are
  registro("113", "A", 7, "IN");   // a state longer than the column's 3 characters
  servicio.setDocumentState("111", "A", 1, "AE");
  servicio.setDocumentState("111", "A", 2, "IN");
  servicio.setDocumentState("101", "B", 3, "");
  servicio.setDocumentState("112", "A &B", 6, "BE");
  servicio.setDocumentState("113", "A", 7, "Rechazado por el sistema");

  EXPECT_FALSE(estados->TimerEstados.isActive());
  EXPECT_EQ(estados->TimerEstados.interval(), 10000);
  estados->consulto_estados();

  // The long state is written as given where the column holds it (SQLite);
  // the server refuses it, and that is logged, not skipped in silence.
  const QString largo = isPostgres() ? "113|A|7|IN" : "113|A|7|Rechazado por el sistema";
  EXPECT_EQ(registros(), QStringList({"111|A|1|AE", "111|A|2|IN", "101|B|3|IN", "111|A|4|AE", "111|A|5|IN",
                                      "112|A &B|6|BE", largo}));
  if (isPostgres()) {
    ASSERT_EQ(registro_log.filter("Rechazado por el sistema").size(), 1) << registro_log.join('\n').toStdString();
    EXPECT_TRUE(registro_log.filter("Rechazado por el sistema")[0].contains("113 A 7"));
  } else {
    EXPECT_TRUE(registro_log.filter("Rechazado por el sistema").isEmpty());
  }
  EXPECT_EQ(consultas(), QStringList({"111|A|1|" + kRut, "111|A|2|" + kRut, "101|B|3|" + kRut,
                                      "111|A|5|" + kRut, "112|A &B|6|" + kRut, "113|A|7|" + kRut}));
  EXPECT_TRUE(estados->TimerEstados.isActive());
  EXPECT_EQ(estados->TimerEstados.interval(), 10000);
  EXPECT_TRUE(testenv::dialogs().calls().empty());

  EXPECT_EQ(estados->Estado_Documento("111", "A", 1), "AE");
  EXPECT_EQ(estados->Estado_Documento("112", "A &B", 6), "BE");
  EXPECT_EQ(estados->Estado_Documento("111", "A", 99), "");
  EXPECT_EQ(estados->Estado_Documento("111", "Z", 1), "");
}

// A failed run would otherwise bring its error box back every 10 s.
TEST_P(ConsultaEstadosDb, FailedRequestLeavesTheRowsReportsAndStopsPolling) {
  registro("111", "A", 1, "IN");
  registro("111", "A", 2, "IN");
  servicio.setDocumentState("111", "A", 1, "AE");
  servicio.setDocumentState("111", "A", 2, "AE");
  for (const Mode m : {Mode::Http500, Mode::Drop}) {
    SCOPED_TRACE(int(m));
    testenv::dialogs().clear();
    servicio.setMode(Operation::State, m);
    estados->TimerEstados.start();
    estados->consulto_estados();
    EXPECT_EQ(registros(), QStringList({"111|A|1|IN", "111|A|2|IN"}));
    const QStringList errores = testenv::dialogs().messages(platform::DialogKind::Error);
    ASSERT_EQ(errores.size(), 1);
    EXPECT_TRUE(errores[0].startsWith("Error al consultar el estado de los documentos: ")) << errores[0].toStdString();
    EXPECT_FALSE(estados->TimerEstados.isActive());
  }
  // A body that is not XML is no state: asked again next time, no error.
  testenv::dialogs().clear();
  servicio.setMode(Operation::State, Mode::Garbage);
  estados->consulto_estados();
  EXPECT_EQ(registros(), QStringList({"111|A|1|IN", "111|A|2|IN"}));
  EXPECT_TRUE(testenv::dialogs().calls().empty());

  servicio.setMode(Operation::State, Mode::Normal);
  estados->consulto_estados();
  EXPECT_EQ(registros(), QStringList({"111|A|1|AE", "111|A|2|AE"}));
  EXPECT_TRUE(estados->TimerEstados.isActive());
}

TEST_P(ConsultaEstadosDb, DatabaseErrorReportsAndStopsPolling) {
  registro("111", "A", 1, "IN");
  {
    TImpQuery q(db());
    q.SQL() = QStringList{"drop table DGI00002"};
    ASSERT_TRUE(q.ExecSQL());
  }
  estados->TimerEstados.start();
  estados->consulto_estados();
  EXPECT_EQ(testenv::dialogs().messages(platform::DialogKind::Error).size(), 1);
  EXPECT_FALSE(estados->TimerEstados.isActive());
}

TEST_P(ConsultaEstadosDb, TimerDrivesTheRuns) {
  registro("111", "A", 1, "IN");
  servicio.setDocumentState("111", "A", 1, "AE");
  EXPECT_FALSE(estados->TimerEstados.isActive());
  estados->TimerEstados.setInterval(10);
  estados->TimerEstados.start();
  QDeadlineTimer limite(10000);
  while (estados->Estado_Documento("111", "A", 1) != "AE" && !limite.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  EXPECT_EQ(estados->Estado_Documento("111", "A", 1), "AE");
}

TRELVANO_DB_SUITE(ConsultaEstadosDb);

// The service is started only where a request reaches it: a server stopped
// before its first request may never notice the stop.
class ConsultaEstados : public ::testing::Test {
 protected:
  sandbox::Server servicio;
  _ESobre sobre;
};

TEST_F(ConsultaEstados, SendConsultaGivesTheStateOrSaysWhyNot) {
  ASSERT_TRUE(servicio.start());
  TConsultaEstados estados(sobre, servicio.baseUrl());
  servicio.setDocumentState("111", "A", 1, "AE");
  QString error;
  EXPECT_EQ(estados.SendConsulta("111", "A", 1, kRut, error), "AE");
  EXPECT_TRUE(error.isEmpty());

  EXPECT_EQ(estados.SendConsulta("111", "A", 2, kRut, error), "");  // unknown: an answer without the state
  EXPECT_TRUE(error.contains("Ackconsultaestadocfe")) << error.toStdString();

  error.clear();
  servicio.setMode(Operation::State, Mode::Garbage);
  EXPECT_EQ(estados.SendConsulta("111", "A", 1, kRut, error), "");
  EXPECT_TRUE(error.startsWith("La respuesta no es XML")) << error.toStdString();

  servicio.setMode(Operation::State, Mode::Http500);
  EXPECT_THROW(estados.SendConsulta("111", "A", 1, kRut, error), http::HttpError);
  servicio.stop();
  EXPECT_THROW(estados.SendConsulta("111", "A", 1, kRut, error), http::HttpError);
}

// What the pass acts on: authorised or rejected only when the service says
// so, unknown only when it says it does not hold the document; anything it
// cannot read is a state that cannot be learnt, and says why.
TEST_F(ConsultaEstados, ConsultoEstadoTellsAuthorisedRejectedUnknownOrCannotBeLearnt) {
  ASSERT_TRUE(servicio.start());
  TConsultaEstados estados(sobre, servicio.baseUrl());
  servicio.setDocumentState("111", "A", 1, "AE");
  servicio.setDocumentState("111", "A", 2, "BE");
  servicio.setDocumentState("111", "A", 3, "CE");
  servicio.setDocumentState("111", "A", 4, "");  // an empty body
  struct Caso {
    int numero;
    Mode modo;
    TEstadoEnServicio estado;
    const char* detalle;
  } casos[] = {
      {1, Mode::Normal, TEstadoEnServicio::Autorizado, "AE"},
      {2, Mode::Normal, TEstadoEnServicio::Rechazado, "BE"},
      {3, Mode::Normal, TEstadoEnServicio::SinSaber, "CE"},
      {9, Mode::Normal, TEstadoEnServicio::Desconocido, "CFE no encontrado"},
      {4, Mode::Normal, TEstadoEnServicio::SinSaber, "no es XML"},
      {1, Mode::Garbage, TEstadoEnServicio::SinSaber, "no es XML"},
      {1, Mode::Http500, TEstadoEnServicio::SinSaber, "500"},
      {1, Mode::Drop, TEstadoEnServicio::SinSaber, "sin respuesta"},
  };
  for (const Caso& c : casos) {
    servicio.setMode(Operation::State, c.modo);
    const TEstadoConsultado r = estados.Consulto_Estado("111", "A", c.numero, kRut);
    EXPECT_EQ(r.Estado, c.estado) << c.numero << " " << int(c.modo);
    EXPECT_TRUE(r.Detalle.contains(QString::fromUtf8(c.detalle))) << r.Detalle.toStdString();
  }
  servicio.stop();
  const TEstadoConsultado r = estados.Consulto_Estado("111", "A", 1, kRut);
  EXPECT_EQ(r.Estado, TEstadoEnServicio::SinSaber);
  EXPECT_TRUE(r.Detalle.startsWith("sin respuesta")) << r.Detalle.toStdString();
}

// A service that answers every state query with the body it is given.
class ServicioFijo {
 public:
  ServicioFijo() {
    server_.http().Get("/dgiX.exe/econs", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mu_);
      res.set_content(body_, "text/xml");
    });
    server_.start();
  }
  void answer(const QByteArray& body) {
    std::lock_guard lock(mu_);
    body_ = body.toStdString();
  }
  QString url() const { return server_.url(); }

 private:
  std::mutex mu_;
  std::string body_;
  LoopbackServer server_;  // last: it stops before what its handler uses goes
};

// An answer read as the other readers of outside input are (no deeper than
// they allow), and a state taken only when the answer speaks of the very
// document asked about: one that names another gives no state.
TEST_F(ConsultaEstados, NoStateFromAnAnswerTooDeepOrOfAnotherDocument) {
  ServicioFijo servicio;
  TConsultaEstados estados(sobre, servicio.url());
  const auto ack = [](const QString& datos) {
    return ("<ConsultaEstadoCFE><Ackconsultaestadocfe>" + datos +
            "<EstadoCFE>AE</EstadoCFE></Ackconsultaestadocfe></ConsultaEstadoCFE>")
        .toUtf8();
  };
  const QByteArray hondo = QByteArray("<a>").repeated(300) + QByteArray("</a>").repeated(300);
  const auto utf16 = [](const QByteArray& utf8) {
    return "\xFF\xFE" + QByteArray(QStringEncoder(QStringConverter::Utf16LE)(QString::fromUtf8(utf8)));
  };
  QByteArray ancho = "<Datos";
  for (int i = 0; i < 240000; ++i) ancho += " a" + QByteArray::number(i) + "=\"\"";
  ancho += "/>";
  // "<x>" and "</x>" around half of a surrogate pair, in UTF-16LE.
  const QByteArray sustitutoSolo = utf16("<x>").mid(2) + QByteArray("\x00\xD8", 2) + utf16("</x>").mid(2);
  struct Caso {
    const char* nombre;
    QByteArray cuerpo;
    const char* porQue;  // null: the state is taken
  } casos[] = {
      {"the same document, named",
       ack("<TipoCFE>111</TipoCFE><Serie>A</Serie><NroCFE>0001</NroCFE><RUCEmisor>" + kRut + "</RUCEmisor>"), nullptr},
      {"no document named", ack(""), nullptr},
      {"unclosed levels", "<ConsultaEstadoCFE>" + QByteArray("<a>").repeated(40000), "niveles"},
      {"a state beside deep levels", ack(QString::fromLatin1(hondo)), "niveles"},
      {"another number", ack("<TipoCFE>111</TipoCFE><Serie>A</Serie><NroCFE>2</NroCFE>"), "otro documento"},
      {"another series", ack("<Serie>B</Serie><NroCFE>1</NroCFE>"), "otro documento"},
      {"another kind", ack("<TipoCFE>101</TipoCFE>"), "otro documento"},
      {"another issuer", ack("<RUCEmisor>219999830019</RUCEmisor>"), "otro documento"},
      {"a number that is none", ack("<NroCFE>1x</NroCFE>"), "otro documento"},
      {"names used by the envelope's answers",
       ack("<TipoDoc>111</TipoDoc><SerieDoc>A</SerieDoc><NumeroDoc>3</NumeroDoc>"), "otro documento"},
      {"a second number, the first another's", ack("<NroCFE>2</NroCFE><NroCFE>1</NroCFE>"), "otro documento"},
      {"another document one level down", ack("<Documento><Serie>A</Serie><NroCFE>2</NroCFE></Documento>"),
       "otro documento"},
      {"another document at the root",
       "<ConsultaEstadoCFE><NroCFE>2</NroCFE><Ackconsultaestadocfe><EstadoCFE>AE</EstadoCFE></Ackconsultaestadocfe>"
       "</ConsultaEstadoCFE>",
       "otro documento"},
      {"the same document named at every level",
       "<ConsultaEstadoCFE><ns:NroCFE xmlns:ns=\"urn:x\">1</ns:NroCFE><Ackconsultaestadocfe><Doc><NroCFE>1</NroCFE>"
       "<TipoCFE>111</TipoCFE></Doc><EstadoCFE>AE</EstadoCFE></Ackconsultaestadocfe></ConsultaEstadoCFE>",
       nullptr},
      {"UTF-16 with its mark", utf16(ack("<NroCFE>1</NroCFE>")), nullptr},
      // Read as UTF-8 the depth check saw no level at all, and the tree was
      // built from the UTF-16 for minutes.
      {"UTF-16 nested 300,000 levels", utf16("<ConsultaEstadoCFE>" + QByteArray("<a>").repeated(300000)), "niveles"},
      {"an element with 240,000 attributes", ack(QString::fromLatin1(ancho)), "mas de 32 atributos"},
      {"UTF-16 with half of a surrogate pair",
       utf16("<ConsultaEstadoCFE><Ackconsultaestadocfe><EstadoCFE>AE</EstadoCFE>") + sustitutoSolo +
           utf16("</Ackconsultaestadocfe></ConsultaEstadoCFE>").mid(2),
       "no es texto en UTF-16"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    servicio.answer(c.cuerpo);
    QString error;
    const QString estado = estados.SendConsulta("111", "A", 1, kRut, error);
    const TEstadoConsultado r = estados.Consulto_Estado("111", "A", 1, kRut);
    if (!c.porQue) {
      EXPECT_EQ(estado, "AE");
      EXPECT_TRUE(error.isEmpty()) << error.toStdString();
      EXPECT_EQ(r.Estado, TEstadoEnServicio::Autorizado);
      continue;
    }
    EXPECT_EQ(estado, "");
    EXPECT_TRUE(error.contains(QLatin1String(c.porQue))) << error.toStdString();
    EXPECT_EQ(r.Estado, TEstadoEnServicio::SinSaber);
    EXPECT_TRUE(r.Detalle.contains(QLatin1String(c.porQue))) << r.Detalle.toStdString();
  }

  // A service that says it does not hold another document says nothing of this one.
  servicio.answer("<ConsultaEstadoCFE><Error>CFE no encontrado</Error><NroCFE>2</NroCFE></ConsultaEstadoCFE>");
  const TEstadoConsultado r = estados.Consulto_Estado("111", "A", 1, kRut);
  EXPECT_EQ(r.Estado, TEstadoEnServicio::SinSaber);
  EXPECT_TRUE(r.Detalle.contains("otro documento")) << r.Detalle.toStdString();
}

// An acknowledgement that holds no state gives none, and says why: the
// timer's run logs only what it is told.
TEST_F(ConsultaEstados, AnAcknowledgementWithoutStateSaysSo) {
  ServicioFijo servicio;
  TConsultaEstados estados(sobre, servicio.url());
  for (const char* dentro : {"<TipoCFE>111</TipoCFE>", "<EstadoCFE> </EstadoCFE>"}) {
    SCOPED_TRACE(dentro);
    servicio.answer(QByteArray("<ConsultaEstadoCFE><Ackconsultaestadocfe>") + dentro +
                    "</Ackconsultaestadocfe></ConsultaEstadoCFE>");
    QString error;
    EXPECT_EQ(estados.SendConsulta("111", "A", 1, kRut, error), "");
    EXPECT_TRUE(error.contains("EstadoCFE")) << error.toStdString();
    EXPECT_EQ(estados.Consulto_Estado("111", "A", 1, kRut).Estado, TEstadoEnServicio::SinSaber);
  }
}

TEST_F(ConsultaEstados, EveryEnvelopeHasItsStateQueryWithTheTimerOff) {
  ASSERT_NE(sobre.Estados, nullptr);
  EXPECT_FALSE(sobre.Estados->TimerEstados.isActive());
  EXPECT_EQ(sobre.Estados->TimerEstados.interval(), 10000);
  // Reached through the envelope, the query asks the service it is given.
  ASSERT_TRUE(servicio.start());
  servicio.setDocumentState("111", "A", 1, "AE");
  sobre.Estados->setUrlServicio(servicio.baseUrl());
  QString error;
  EXPECT_EQ(sobre.Estados->SendConsulta("111", "A", 1, kRut, error), "AE");
}

// The service knows a document only under its issuer's RUT: without one
// nothing is asked, since "not found" would send the document again.
TEST_F(ConsultaEstados, WithoutTheIssuersRutTheStateCannotBeLearnt) {
  ASSERT_TRUE(servicio.start());
  TConsultaEstados estados(sobre, servicio.baseUrl());
  servicio.setDocumentState("111", "A", 1, "AE");
  for (const char* rut : {"", "  "}) {
    const TEstadoConsultado r = estados.Consulto_Estado("111", "A", 1, QString::fromLatin1(rut));
    EXPECT_EQ(r.Estado, TEstadoEnServicio::SinSaber);
    EXPECT_EQ(r.Detalle, "sin RUT del emisor para consultarlo");
  }
  EXPECT_TRUE(servicio.requests().isEmpty());
  EXPECT_EQ(estados.Consulto_Estado("111", "A", 1, kRut).Estado, TEstadoEnServicio::Autorizado);
}

TEST_F(ConsultaEstados, UrlKeepsEveryValueInsideItsKey) {
  EXPECT_EQ(TConsultaEstados::url_consulta("http://h", "111", "A &B=1", 7, "21 0"),
            "http://h/dgiX.exe/econs?Tipo=111&Serie=A%20%26B%3D1&Nro=7&Rut=21%200");
}

TEST_F(ConsultaEstados, WithoutADatabaseTheRunReportsAndStops) {
  TConsultaEstados estados(sobre, "http://127.0.0.1:9");
  testenv::dialogs().clear();
  estados.TimerEstados.start();
  estados.consulto_estados();
  EXPECT_EQ(testenv::dialogs().messages(platform::DialogKind::Error).size(), 1);
  EXPECT_FALSE(estados.TimerEstados.isActive());
  EXPECT_THROW(estados.Estado_Documento("111", "A", 1), ECfeError);
}

}  // namespace
