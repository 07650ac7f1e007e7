// The envelope header, the envelope post as it goes over the wire, the SOAP
// port and the debug steps, against the loopback service.

#include "SobreFixture.h"

#include "cfe/cfe.h"
#include "cfe/efactura_transporte.h"
#include "common/HttpCore.h"
#include "common/SoapClient.h"
#include "platform/Registry.h"
#include "support/SandboxFixture.h"
#include "support/SmtpSink.h"

#include <QDir>
#include <QDomDocument>
#include <QSet>
#include <QStringEncoder>
#include <gtest/gtest.h>

#include <cctype>
#include <optional>

using platform::DialogKind;

namespace {

QByteArray formBody(const sandbox::Server& s) {
  const auto reqs = s.requests();
  return reqs.isEmpty() ? QByteArray() : reqs.last().body;
}

}  // namespace

class SobreEnvio : public testenv::SandboxTest {
 protected:
  void SetUp() override {
    testenv::SandboxTest::SetUp();
    testenv::dialogs().clear();
    sobre.setHost(sandbox.baseUrl() + u'/');
  }
  _ESobre sobre;
};

// What travels is the text one byte per character: é as the byte E9, the euro
// sign (beyond one byte) as its character reference, each line ended by CR LF;
// base64 in an HTTP/1.0 form post.
TEST_F(SobreEnvio, EnvelopeTravelsOneBytePerCharacterInAnHttp10FormPost) {
  QStringList l{QStringLiteral("<a>é€</a>"), QStringLiteral("ñ")};
  EXPECT_EQ(sobre.SendFactura(l, false, false, false), _ESobre::kEnvioRespondido);

  const auto reqs = sandbox.requests();
  ASSERT_EQ(reqs.size(), 1);
  const sandbox::RecordedRequest& r = reqs.first();
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.path, "/DGIX.exe/EDoc");  // the base URL's trailing "/" is not doubled
  EXPECT_EQ(r.version, "HTTP/1.0");
  EXPECT_EQ(r.header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(sandbox::decodeEnvelopeBody(r.body), QByteArray("<a>\xE9&#8364;</a>\r\n\xF1\r\n"));
  EXPECT_EQ(r.body, testenv::envelopeFormBody(QByteArray("<a>\xE9&#8364;</a>\r\n\xF1\r\n")));
  // The service could not read that envelope; its answer is in `l`.
  EXPECT_TRUE(l.join(QString()).contains(QLatin1String("ErrorCode")));
}

// A pass posts one envelope after another to the same service: they go over
// one kept connection instead of a new one each, whatever the answer.
TEST_F(SobreEnvio, EnvelopesPostedOneAfterAnotherShareOneConnection) {
  for (const sandbox::Mode modo : {sandbox::Mode::Normal, sandbox::Mode::Http500}) {
    SCOPED_TRACE(modo == sandbox::Mode::Normal ? "answered" : "service failing");
    sandbox.setMode(modo);
    sandbox.clearRequests();
    testenv::dialogs().clear();
    for (int i = 0; i < 3; ++i) {
      QStringList l{QStringLiteral("<a>%1</a>").arg(i)};
      sobre.SendFactura(l, false, false, false);
    }
    const auto reqs = sandbox.requests();
    ASSERT_EQ(reqs.size(), 3);
    QSet<int> puertos;
    for (const sandbox::RecordedRequest& r : reqs) {
      EXPECT_EQ(r.version, "HTTP/1.0");
      EXPECT_EQ(r.header("Connection"), "Keep-Alive");
      puertos.insert(r.remotePort);
      EXPECT_EQ(sandbox::decodeEnvelopeBody(r.body).left(3), QByteArray("<a>"));
    }
    EXPECT_EQ(puertos.size(), 1);
  }
}

TEST_F(SobreEnvio, FormBodyKeepsTheFirstPaddingSignBareAndEncodesTheRest) {
  struct Caso {
    QString texto;
    QByteArray cuerpo;
  };
  const Caso casos[] = {
      {QStringLiteral("a"), "YQ0K"},                         // 3 bytes: no padding
      {QStringLiteral("ab"), "YWINCg=%3D"},                  // two "=": the second as %3D
      {QStringLiteral("abc"), "YWJjDQo="},                   // one "=": bare at the end
      {QStringLiteral("ûïÿ"), "%2B%2B%2F%2FDQo="},           // "+" and "/" of the alphabet
  };
  for (const Caso& c : casos) {
    sandbox.clearRequests();
    QStringList l{c.texto};
    sobre.SendFactura(l, false, false, false);
    EXPECT_EQ(formBody(sandbox), c.cuerpo) << c.texto.toStdString();
    EXPECT_EQ(_ESobre::CuerpoFormulario(_ESobre::CodificoSobre({c.texto})), c.cuerpo);
  }
}

// A character beyond one byte cannot travel as itself: it goes as its
// character reference, which the service's XML reader turns back into that
// character, a pair of surrogates as the one character it makes. Latin-1
// text travels byte for byte as it always has.
TEST(CodificoSobre, CharactersBeyondOneByteTravelAsCharacterReferences) {
  const struct {
    QString texto;
    QByteArray bytes;
  } casos[] = {
      {QStringLiteral("a\u00E9\u00FF"), "a\xE9\xFF"},
      {QStringLiteral("\u20AC 5"), "&#8364; 5"},
      {QStringLiteral("\u201CPro\u201D \u2014 \u2018x\u2019"), "&#8220;Pro&#8221; &#8212; &#8216;x&#8217;"},
      {QString::fromUcs4(U"\U0001F600!"), "&#128512;!"},
      {QString(QChar(0xD83D)) + u'x', "?x"},  // a lone surrogate
  };
  for (const auto& c : casos) {
    EXPECT_EQ(QByteArray::fromBase64(_ESobre::CodificoSobre({c.texto})), c.bytes + "\r\n") << c.bytes.toStdString();
    QDomDocument d;
    ASSERT_TRUE(d.setContent(QString::fromLatin1("<a>" + c.bytes + "</a>")));
    if (!c.bytes.startsWith('?')) {
      EXPECT_EQ(d.documentElement().text(), c.texto);
    }
  }
}

// Every byte value, before and after the first "=": letters, digits and
// "*-._" bare, the space as "+", anything else (the "~" too) as %XX in capitals.
TEST(CuerpoFormulario, EveryByteIsWrittenAsTheServiceHasAlwaysReceivedIt) {
  QByteArray todos, esperado;
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    todos.append(c);
    if (std::isalnum(b) && b < 0x80) esperado.append(c);
    else if (c == '*' || c == '-' || c == '.' || c == '_') esperado.append(c);
    else if (c == ' ') esperado.append('+');
    else esperado.append(QByteArray("%") + QByteArray::number(b, 16).toUpper().rightJustified(2, '0'));
  }
  // `todos` holds one "=": bare. After a first "=", every one is %3D.
  const QByteArray sinIgual = QByteArray(todos).replace('=', QByteArray());
  const QByteArray esperadoSinIgual = QByteArray(esperado).replace("%3D", QByteArray());
  EXPECT_EQ(_ESobre::CuerpoFormulario(todos), QByteArray(esperado).replace("%3D", "="));
  EXPECT_EQ(_ESobre::CuerpoFormulario(sinIgual + '=' + todos), esperadoSinIgual + '=' + esperado);
  EXPECT_EQ(_ESobre::CuerpoFormulario({}), QByteArray());
}

// An answer's bytes read as the text they were written as, or refused:
// never a character the service did not send.
TEST(TextoRespuesta, AnAnswerIsTheTextItsBytesWereWrittenAsOrNone) {
  const auto u16 = [](QStringConverter::Encoding e, const QString& t) { return QByteArray(QStringEncoder(e)(t)); };
  const QString euro = QString::fromUtf8("<a>\xE2\x82\xAC\xC3\xB1</a>");
  struct Caso {
    const char* nombre;
    QByteArray cuerpo, charset;
    std::optional<QString> texto;
  };
  const Caso casos[] = {
      {"utf-8 sin nada que lo diga", euro.toUtf8(), {}, euro},
      {"marca utf-8 antes que el charset", "\xEF\xBB\xBF" + euro.toUtf8(), "iso-8859-1", euro},
      {"marca utf-16le", "\xFF\xFE" + u16(QStringConverter::Utf16LE, euro), {}, euro},
      {"marca utf-16be", "\xFE\xFF" + u16(QStringConverter::Utf16BE, euro), "utf-8", euro},
      {"utf-16le sin marca", u16(QStringConverter::Utf16LE, euro), {}, euro},
      {"utf-16 cortado", "\xFF\xFE" + u16(QStringConverter::Utf16LE, euro).chopped(1), {}, std::nullopt},
      // Half of a surrogate pair is no character: no text, as for bytes
      // that are not UTF-8.
      {"utf-16le con un sustituto solo",
       "\xFF\xFE" + u16(QStringConverter::Utf16LE, "<a>") + QByteArray("\x00\xD8", 2) +
           u16(QStringConverter::Utf16LE, "</a>"),
       {},
       std::nullopt},
      {"utf-16be con un sustituto bajo solo",
       "\xFE\xFF" + u16(QStringConverter::Utf16BE, "<a>") + QByteArray("\xDC\x00", 2) +
           u16(QStringConverter::Utf16BE, "</a>"),
       {},
       std::nullopt},
      {"utf-32le con marca", QByteArray("\xFF\xFE\0\0", 4) + u16(QStringConverter::Utf32LE, euro), {}, euro},
      {"utf-32le mas alla de U+10FFFF",
       QByteArray("\xFF\xFE\0\0<\0\0\0a\0\0\0/\0\0\0>\0\0\0\0\0\x11\0", 24),
       {},
       std::nullopt},
      {"marca utf-8 y bytes que no lo son", "\xEF\xBB\xBF<a>\xE9</a>", {}, std::nullopt},
      {"charset utf-8 y bytes que no lo son", "<a>\xE9</a>", "utf-8", std::nullopt},
      {"charset", "<a>\xE9</a>", "iso-8859-1", QString::fromUtf8("<a>\xC3\xA9</a>")},
      {"declaracion",
       "<?xml version='1.0' encoding='windows-1252'?><a>\x80</a>",
       {},
       QString::fromUtf8("<?xml version='1.0' encoding='windows-1252'?><a>\xE2\x82\xAC</a>")},
      {"el charset antes que la declaracion", "<?xml version=\"1.0\" encoding=\"utf-8\"?><a>\xE9</a>", "iso-8859-1",
       QString::fromUtf8("<?xml version=\"1.0\" encoding=\"utf-8\"?><a>\xC3\xA9</a>")},
      {"declaracion utf-16 en bytes ascii",
       "<?xml version=\"1.0\" encoding=\"UTF-16\"?><a/>",
       {},
       QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?><a/>")},
      {"sin nada y no es utf-8", "<a>\x80</a>", {}, QString::fromUtf8("<a>\xE2\x82\xAC</a>")},
      {"vacia", {}, {}, QString()},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    QString error;
    const std::optional<QString> texto = TTransporteSobre::TextoRespuesta(c.cuerpo, c.charset, &error);
    EXPECT_EQ(texto, c.texto);
    EXPECT_EQ(error.isEmpty(), c.texto.has_value()) << error.toStdString();
  }
}

// A failed post says so once, leaves nothing to read and reports failure.
TEST_F(SobreEnvio, FailedPostReturnsFailureWithAnEmptyAnswer) {
  sandbox.setMode(sandbox::Mode::Http500);
  QStringList l{QStringLiteral("<EnvioCFE/>")};
  EXPECT_EQ(sobre.SendFactura(l, false, true, true), _ESobre::kEnvioFallido);
  EXPECT_TRUE(l.isEmpty());
  const QStringList avisos = testenv::dialogs().messages(DialogKind::Information);
  ASSERT_EQ(avisos.size(), 1);
  EXPECT_TRUE(avisos.first().startsWith(QLatin1String("Error en el webservice. Detalle: "))) << avisos.first().toStdString();
  EXPECT_TRUE(avisos.first().contains(QLatin1String("500")));
}

TEST_F(SobreEnvio, SoapCallCarriesActionNamespaceAndPartsInOrder) {
  auto icfe = GetICFE(sandbox.baseUrl());
  const QString cfe = sobretest::cfeXml(QStringLiteral("101"), QStringLiteral("A"), 7);
  const QString respuesta = icfe->EnvioCFE(cfe, QStringLiteral("uuid-1"), QStringLiteral("Adenda & <nota>"));

  const auto reqs = sandbox.requests();
  ASSERT_EQ(reqs.size(), 2);
  EXPECT_TRUE(reqs[0].target.startsWith("/cfe.exe?wsdl")) << reqs[0].target.toStdString();
  const sandbox::RecordedRequest& r = reqs[1];
  EXPECT_EQ(r.path, sandbox::kSoapPath);
  QByteArray accion = r.header("SOAPAction");
  if (accion.startsWith('"')) accion = accion.mid(1, accion.size() - 2);
  EXPECT_EQ(accion, "urn:CFEIntf-ICFE#EnvioCFE");

  QDomDocument doc;
  ASSERT_TRUE(doc.setContent(r.body, true));
  const QDomElement cuerpo = doc.documentElement().firstChildElement();
  const QDomElement llamada = cuerpo.firstChildElement();
  EXPECT_EQ(llamada.localName(), "EnvioCFE");
  EXPECT_EQ(llamada.namespaceURI(), "urn:CFEIntf-ICFE");
  QStringList nombres, valores;
  for (QDomElement p = llamada.firstChildElement(); !p.isNull(); p = p.nextSiblingElement()) {
    nombres << p.localName();
    valores << p.text();
  }
  EXPECT_EQ(nombres, (QStringList{"Cfe", "UUID", "adenda"}));
  EXPECT_EQ(valores, (QStringList{cfe, "uuid-1", "Adenda & <nota>"}));

  QDomDocument ans;
  ASSERT_TRUE(ans.setContent(respuesta));
  const QDomElement entrada = ans.documentElement().firstChildElement("Docs").firstChildElement();
  EXPECT_EQ(entrada.firstChildElement("TipoDoc").text(), "101");
  EXPECT_EQ(entrada.firstChildElement("NumeroDoc").text(), "7");
}

TEST_F(SobreEnvio, SoapFaultReachesTheCaller) {
  sandbox.setMode(sandbox::Operation::Soap, sandbox::Mode::Fault);
  auto icfe = GetICFE(sandbox.baseUrl());
  EXPECT_THROW(icfe->EnvioCFE(QStringLiteral("<CFE/>"), QString(), QString()), soap::SoapFault);
}

// Debug mode: the envelope and the answer are kept in the debug folder and
// each step asks before going on.
class SobreDebug : public SobreEnvio {
 protected:
  void SetUp() override {
    SobreEnvio::SetUp();
    platform::registry().writeInteger(QStringLiteral("Software\\Morlanext"), QStringLiteral("DEBUG"), 1);
    sobre.DirDebug = QDir(testenv::tempDir()).filePath(QStringLiteral("dgi-") + QString::number(++n));
    QDir().mkpath(sobre.DirDebug);
  }
  void TearDown() override {
    platform::registry().deleteValue(QStringLiteral("Software\\Morlanext"), QStringLiteral("DEBUG"));
    SobreEnvio::TearDown();
  }
  static inline int n = 0;
};

TEST_F(SobreDebug, FirstQuestionAnsweredNoPostsNothing) {
  QStringList l{QStringLiteral("<EnvioCFE>é€</EnvioCFE>")};
  EXPECT_EQ(sobre.SendFactura(l, false, true, true), _ESobre::kEnvioCancelado);
  EXPECT_TRUE(sandbox.requests().isEmpty());
  const auto& calls = testenv::dialogs().calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].text, "El archivo fact.xml fue generado. Continua con el envio?");
  // UTF-8 with its mark, after the trip through the ANSI code page.
  EXPECT_EQ(testenv::readFile(QDir(sobre.DirDebug).filePath("fact.xml")),
            QByteArray("\xEF\xBB\xBF<EnvioCFE>\xC3\xA9\xE2\x82\xAC</EnvioCFE>\r\n"));
  EXPECT_TRUE(sobre.Log.Activo());
  EXPECT_EQ(sobre.Log.FileName(), QDir(sobre.DirDebug).filePath("log.txt"));
}

TEST_F(SobreDebug, AnswerIsSavedAndTheSecondQuestionCanStopItsProcessing) {
  testenv::dialogs().pushAnswer(true);
  testenv::dialogs().pushAnswer(false);
  QStringList l{QStringLiteral("<EnvioCFE/>")};
  EXPECT_EQ(sobre.SendFactura(l, false, true, true), _ESobre::kEnvioRespondido);
  EXPECT_EQ(sandbox.requests().size(), 1);
  const auto& calls = testenv::dialogs().calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].text, "El archivo Respuesta.xml fue generado. Continua con el envio?");
  const QByteArray guardada = testenv::readFile(QDir(sobre.DirDebug).filePath("Respuesta.xml"));
  EXPECT_TRUE(guardada.contains("<ErrorCode>")) << guardada.toStdString();
}

TEST_F(SobreDebug, MissingDebugFolderStillAsksAndAnAnswerThatCannotBeSavedRaises) {
  sobre.DirDebug = QDir(testenv::tempDir()).filePath(QStringLiteral("no-existe"));
  testenv::dialogs().pushAnswer(true);
  QStringList l{QStringLiteral("<EnvioCFE/>")};
  EXPECT_THROW(sobre.SendFactura(l, false, true, true), ECfeError);
  EXPECT_EQ(testenv::dialogs().calls().size(), 1u);
  EXPECT_EQ(sandbox.requests().size(), 1);
}

// ---- the header, on both engines ----

class CaratulaDb : public SobreDbBase {};

TEST_P(CaratulaDb, HeaderByEnvironmentWithEscapedValuesAndTheEnvelopeCount) {
  struct Caso {
    int ambiente;
    bool testing;
    QString receptor;
  };
  const Caso casos[] = {{0, false, "219999830019"}, {1, false, "219999830019"}, {2, false, "214844360018"},
                        {7, false, "214844360018"},  // an unknown environment keeps the last receiver
                        {2, true, "219999830019"}};
  TConfigSobre cfg;
  cfg.rut = QStringLiteral("21<0&0>12");
  cfg.host = servicio.baseUrl() + QStringLiteral("/");
  cfg.dirPdf = QStringLiteral("/pdf");
  cfg.Separa_redondeo = true;
  cfg.ImpresionDescRec = 2;
  cfg.ignorarCeroEnImpresionLineas = true;
  sobre->Configuracion = [&] { return cfg; };
  documento("111", "A", 1);
  documento("111", "A", 2);
  for (const Caso& c : casos) {
    cfg.Ambiente = c.ambiente;
    const QString car = sobre->Xml_Caratula(nullptr, 40 + c.ambiente, c.testing);
    EXPECT_EQ(sobre->Rut_Receptor, c.receptor) << c.ambiente;
    EXPECT_EQ(car, QStringLiteral("<Caratula version=\"1.0\">\r\n<RutReceptor>") + c.receptor +
                       QStringLiteral("</RutReceptor>\r\n<RUCEmisor>21&lt;0&amp;0&gt;12</RUCEmisor>\r\n<Idemisor>") +
                       QString::number(40 + c.ambiente) +
                       QStringLiteral("</Idemisor>\r\n<CantCFE>2</CantCFE>\r\n<Fecha>2024-01-31T14:05:09Z</Fecha>\r\n"
                                      "<X509Certificate></X509Certificate>\r\n</Caratula>"));
    QDomDocument d;
    EXPECT_TRUE(d.setContent(car));
  }
  EXPECT_EQ(sobre->Host, servicio.baseUrl());
  EXPECT_EQ(sobre->DirPdf, "/pdf");
  EXPECT_TRUE(sobre->Separa_Redondeo);
  EXPECT_EQ(sobre->Imprimir_Desc_Rec, 2);
  EXPECT_TRUE(sobre->ignorarCeroEnImpresionLineas);
  EXPECT_EQ(sobre->idEmisor, "42");
  EXPECT_EQ(sobretest::cuenta(db(), "select * from DGI00001"), 0);  // ids given: none taken
}

TEST_P(CaratulaDb, HeadersWithoutIdTakeConsecutiveStampedIds) {
  int segundo = 0;
  sobre->Reloj = [&] { return QDateTime(QDate(2024, 2, 29), QTime(23, 59, segundo++)); };
  const QString a = sobre->Xml_Caratula(nullptr, 0, false);
  const int idA = sobre->id;
  const QString b = sobre->Xml_Caratula(nullptr, 0, false);
  EXPECT_EQ(sobre->id, idA + 1);
  EXPECT_TRUE(b.contains(QStringLiteral("<Idemisor>%1</Idemisor>").arg(idA + 1)));
  EXPECT_TRUE(a.contains(QStringLiteral("<RutReceptor>219999830019</RutReceptor>")));  // no configuration: test
  TImpQuery q(db());
  q.SQL() << "select codigo, fechaEnv from DGI00001 order by codigo";
  q.Open();
  QStringList filas;
  for (; !q.Eof(); q.Next())
    filas << q.FieldByName("codigo").AsString() + u' ' + q.FieldByName("fechaEnv").AsString();
  // Each id is stamped when taken, before its header is dated.
  EXPECT_EQ(filas, (QStringList{QStringLiteral("%1 20240229T23:59:00").arg(idA),
                                QStringLiteral("%1 20240229T23:59:02").arg(idA + 1)}));
  EXPECT_TRUE(b.contains(QStringLiteral("<Fecha>2024-02-29T23:59:03Z</Fecha>")));
}

// The id's row goes in whole when the id is taken: with updates of the table
// turned into no-ops the stamp is still there (one statement, not an insert
// and an update).
TEST_P(CaratulaDb, AnIdsRowIsWrittenWholeWhenTaken) {
  TImpQuery q(db());
  q.SQL() << (isPostgres() ? "create rule sin_cambios as on update to DGI00001 do instead nothing"
                           : "create trigger sin_cambios before update on DGI00001 begin select raise(ignore); end");
  q.ExecSQL();
  sobre->Reloj = [] { return QDateTime(QDate(2024, 3, 1), QTime(8, 30, 5)); };
  const int id = sobre->Doy_Id_Emisor();
  q.SQL().clear();
  q.SQL() << "select codigo, fechaEnv from DGI00001";
  q.Open();
  ASSERT_FALSE(q.Eof());
  EXPECT_EQ(q.FieldByName("codigo").AsInteger(), id);
  EXPECT_EQ(q.FieldByName("fechaEnv").AsString(), "20240301T08:30:05");
}

// An id reserved inside one document's commit is stamped again when the next
// header takes it: the row says when the id was taken, not when it was
// reserved. The stamp goes with that document's registration, or is written
// on its own for a document that was never registered, or whose registration
// was refused and rolled back (the envelope went out with that id all the
// same).
TEST_P(CaratulaDb, AReservedIdIsStampedWithTheMomentAHeaderTookIt) {
  const auto fechaEnv = [this](int codigo) {
    TImpQuery q(db());
    q.SQL() << QStringLiteral("select fechaEnv from DGI00001 where codigo=%1").arg(codigo);
    q.Open();
    return q.Eof() ? QStringLiteral("(no row)") : q.FieldByName("fechaEnv").AsString();
  };
  QDateTime ahora(QDate(2024, 3, 1), QTime(8, 30, 5));
  sobre->Reloj = [&] { return ahora; };
  enum class Fin { Registrado, NuncaRegistrado, RegistroRechazado };
  for (const Fin fin : {Fin::Registrado, Fin::NuncaRegistrado, Fin::RegistroRechazado}) {
    SCOPED_TRACE(static_cast<int>(fin));
    sobre->Reservo_Id();
    sobre->Reserva_Confirmada(true);
    const int reservado = sobre->IdReservado;
    ahora = ahora.addDays(1);
    const QString tomado = ahora.toString(QStringLiteral("yyyyMMdd'T'HH:mm:ss"));
    sobre->Clear();
    sobre->Xml_Caratula(nullptr, 0, false);
    EXPECT_EQ(sobre->id, reservado);
    ahora = ahora.addSecs(30);  // the answer comes later
    sobretest::Entrada e;
    e.tipo = QStringLiteral("111");
    e.serie = QStringLiteral("A");
    e.numero = 40;
    e.codSeg = QStringLiteral("ABC123");
    if (fin == Fin::Registrado) {
      documento("111", "A", 40);
      sobre->proceso_respuesta(sobretest::respuesta({e}), false, true);
    } else if (fin == Fin::NuncaRegistrado) {
      sobre->Escribo_Sello();
    } else {
      // The QR store refuses its rows: the registration fails after its
      // other statements ran, and the pass rolls them back.
      TImpQuery q(db());
      q.SQL() << "alter table DGI00007 rename to DGI00007X";
      q.ExecSQL();
      documento("111", "A", 41);
      e.numero = 41;
      e.qr = QStringLiteral("UVI=");
      ASSERT_TRUE(db().BeginTransaction());
      EXPECT_ANY_THROW(sobre->proceso_respuesta(sobretest::respuesta({e}), false, true));
      ASSERT_TRUE(db().RollbackTransaction());
      EXPECT_FALSE(sobretest::fila(db(), "111", "A", 41).existe);
      sobre->Escribo_Sello();
      q.SQL().clear();
      q.SQL() << "alter table DGI00007X rename to DGI00007";
      q.ExecSQL();
    }
    EXPECT_EQ(fechaEnv(reservado), tomado);
  }
}

TEST_P(CaratulaDb, TablesAreCreatedOnceAndKeptAfterwards) {
  for (const char* t : {"DGI00001", "DGI00002", "DGI00006", "DGI00007"})
    EXPECT_EQ(sobretest::cuenta(db(), QStringLiteral("select * from ") + t), 0) << t;
  TImpQuery q(db());
  q.SQL() << "insert into DGI00006 (tipoDoc, numero, serie, tipo, codigo) values ('111', 1, 'A', 'F', 1)";
  q.ExecSQL();
  _ESobre otro(&db());
  EXPECT_EQ(sobretest::cuenta(db(), "select * from DGI00006"), 1);
  q.SQL().clear();
  q.SQL() << "insert into DGI00002 (TipoCFE, serie, numero) values ('111', 'A', 1)";
  q.ExecSQL();
  EXPECT_THROW(q.ExecSQL(), EDatabaseError);  // one row per document
}

TRELVANO_DB_SUITE(CaratulaDb);
