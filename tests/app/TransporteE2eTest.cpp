// The transport under the send pass, on both roads (text and XML files): a
// post is never repeated by the transport, whatever becomes of a kept
// connection, so an authorisation is never lost to the refusal of its own
// repeat; and a post that never left (no connection could be made) leaves
// the document as it was before its turn, not in doubt.

#include "PasadaFixture.h"

#include "app/NotaEnvio.h"
#include "common/Funciones.h"
#include "platform/CodePage.h"
#include "support/LoopbackServer.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>
#include <QDomDocument>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QStringEncoder>

#include <functional>

#include <iostream>

namespace {

using sandbox::Mode;
using sandbox::Operation;

enum class Ruta { Texto, Xml };
void PrintTo(Ruta r, std::ostream* os) { *os << (r == Ruta::Texto ? "text files" : "XML files"); }

QString extension(Ruta r) { return r == Ruta::Texto ? QStringLiteral(".txt") : QStringLiteral(".xml"); }

// A sample document of the road with another number.
QByteArray documento(Ruta r, int numero) {
  const QByteArray n = QByteArray::number(numero);
  if (r == Ruta::Texto)
    return QByteArray(testenv::readFile(pasada::Muestra("efactura_111.txt"))).replace("~1203~", "~" + n + "~");
  return QByteArray(testenv::readFile(pasada::Muestra("cfe_efactura_111.xml")))
      .replace("<Nro>501</Nro>", "<Nro>" + n + "</Nro>");
}

// How many times each document number was posted.
QMap<int, int> posteos(const sandbox::Server& s) {
  static const QRegularExpression nro(QStringLiteral("<Nro>(\\d+)</Nro>"));
  QMap<int, int> veces;
  for (const sandbox::RecordedRequest& p : s.requests()) {
    if (p.method != "POST") continue;
    QString texto;
    if (p.path.endsWith("/EDoc")) {
      texto = QString::fromLatin1(sandbox::decodeEnvelopeBody(p.body));
    } else {
      QDomDocument soap;
      if (soap.setContent(p.body)) texto = soap.documentElement().text();  // the Cfe part, unescaped
    }
    ++veces[nro.match(texto).captured(1).toInt()];
  }
  return veces;
}

// The input files the note still names, read as the next start-up reads it.
QStringList enLaNota(const pasada::Entorno& e) {
  TNotaEnvio nota;
  EXPECT_TRUE(nota.Abro(e.dir + u'/' + QLatin1String(kArchivoNotaEnvio)));
  QStringList r;
  for (const TNotaEnvio::TEntrada& x : nota.Entradas()) r << QFileInfo(x.archivo).fileName();
  return r;
}

class TransporteE2e : public pasada::ConEntorno<::testing::TestWithParam<Ruta>> {};

// A service that keeps connections alive and, for a post on a kept one,
// authorises it and closes without answering, refusing any repeat as already
// received. Every document ends registered, or in doubt for the next pass
// (still named in the note, or listed for recovery); none is set aside as an
// ordinary refusal, and none is posted twice in the pass. Once a kept
// connection lost an answer, the later posts go on connections of their own:
// one document at most is left in doubt.
TEST_P(TransporteE2e, AnAnswerLostOnAKeptConnectionIsNeverPostedAgainByTheTransport) {
  const Ruta ruta = GetParam();
  constexpr int kDocumentos = 8;
  for (int i = 1; i <= kDocumentos; ++i)
    e.EscriboEntrada(QStringLiteral("doc%1").arg(i) + extension(ruta), documento(ruta, 700 + i));
  ASSERT_TRUE(e.Arranco(e.dir + "/Trelvano.db"));
  e.servicio.setRefuseAuthorised(true, false);
  e.servicio.setMode(Operation::Envelope, Mode::AnswerLostOnReuse);
  e.servicio.setMode(Operation::Soap, Mode::AnswerLostOnReuse);
  e.Envio();

  const QMap<int, int> veces = posteos(e.servicio);
  EXPECT_EQ(veces.size(), kDocumentos);
  for (auto v = veces.cbegin(); v != veces.cend(); ++v) EXPECT_EQ(v.value(), 1) << "number " << v.key();
  EXPECT_TRUE(e.servicio.refused().isEmpty());

  QSqlQuery q(e.programa->Base.Database());
  ASSERT_TRUE(q.exec("select numero from DGI00002 where CodSeg <> ''"));
  QList<int> registrados;
  while (q.next()) registrados << q.value(0).toInt();
  const QStringList entrada = e.Entrada();
  e.ventana.reset();
  e.programa.reset();
  const QStringList nota = enLaNota(e);
  const QString recuperacion = QString::fromLatin1(testenv::readFile(e.dir + "/recuperar.txt"));
  int enDuda = 0;
  for (int i = 1; i <= kDocumentos; ++i) {
    const QString nombre = QStringLiteral("doc%1").arg(i);
    SCOPED_TRACE(nombre.toStdString());
    if (entrada.contains(nombre + ".err")) {
      ADD_FAILURE() << "set aside as refused";
    } else if (entrada.contains(nombre + ".pro")) {
      EXPECT_TRUE(registrados.contains(700 + i));
    } else {
      EXPECT_TRUE(entrada.contains(nombre + extension(ruta)));
      EXPECT_TRUE(nota.contains(nombre + extension(ruta)) || recuperacion.contains(nombre + extension(ruta)));
      ++enDuda;
    }
  }
  EXPECT_LE(enDuda, 1);
  if (HasFailure()) std::cout << e.TextoLog().toStdString();
}

// The service's address has nothing listening: the post never left, so the
// file waits for the next pass as it was, and the note names nothing.
TEST_P(TransporteE2e, APostThatNeverConnectedLeavesNoTraceInTheNote) {
  const Ruta ruta = GetParam();
  const QString archivo = QStringLiteral("doc1") + extension(ruta);
  e.EscriboEntrada(archivo, documento(ruta, 801));
  Salvo_Registro_Str(QStringLiteral("URLSERVICIO"), QStringLiteral("http://127.0.0.1:%1/ws").arg(closedLoopbackPort()));
  ASSERT_TRUE(e.Arranco(e.dir + "/Trelvano.db"));
  e.Envio();
  EXPECT_EQ(e.Entrada(), QStringList{archivo});
  EXPECT_TRUE(e.TextoLog().contains("queda para el proximo envio") ||
              e.TextoLog().contains("Error al realizar el envio: "))
      << e.TextoLog().toStdString();
  e.ventana.reset();
  e.programa.reset();
  EXPECT_TRUE(enLaNota(e).isEmpty()) << enLaNota(e).join(", ").toStdString();
}

// The envelope post's answer in another encoding than its Content-Type
// says (none): told by its byte-order mark, else by its XML declaration. A
// character only that encoding holds reaches the register as written.
TEST(TransporteCodificacionE2e, AnAnswerIsReadByItsByteOrderMarkOrDeclaration) {
  struct Caso {
    const char* nombre;
    std::function<QByteArray(const QString&)> codifico;
    const char* declarada;  // the encoding the declaration names
  };
  const auto utf16 = [](QStringConverter::Encoding e, const QByteArray& marca) {
    return [e, marca](const QString& t) { return marca + QByteArray(QStringEncoder(e)(t)); };
  };
  const Caso casos[] = {
      {"utf8 con marca", [](const QString& t) { return "\xEF\xBB\xBF" + t.toUtf8(); }, "UTF-8"},
      {"utf16le con marca", utf16(QStringConverter::Utf16LE, "\xFF\xFE"), "UTF-16"},
      {"utf16be con marca", utf16(QStringConverter::Utf16BE, "\xFE\xFF"), "UTF-16"},
      {"windows-1252 declarada", [](const QString& t) { return platform::toAnsi(t); }, "windows-1252"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    pasada::Entorno e;
    e.Preparo();
    e.EscriboEntrada("a.txt", documento(Ruta::Texto, 901));
    e.servicio.setAnswerWriter(
        [&c](const QByteArray& respuesta) {
          const QString texto = QString::fromUtf8(respuesta)
                                    .replace("encoding=\"UTF-8\"", QStringLiteral("encoding=\"%1\"").arg(c.declarada))
                                    .replace("/consultaQR/", QString::fromUtf8("/consultaQR\xE2\x82\xAC\xC3\xB1/"));
          return c.codifico(texto);
        },
        "text/xml");
    ASSERT_TRUE(e.Arranco(e.dir + "/Trelvano.db"));
    e.Envio();
    EXPECT_EQ(e.Entrada(), QStringList{"a.pro"}) << e.TextoLog().toStdString();
    QSqlQuery q(e.programa->Base.Database());
    EXPECT_TRUE(q.exec("select link from DGI00002 where numero=901") && q.next());
    EXPECT_TRUE(q.value(0).toString().contains(QString::fromUtf8("/consultaQR\xE2\x82\xAC\xC3\xB1/")))
        << q.value(0).toString().toStdString();
    EXPECT_EQ(e.servicio.answered().size(), 1);
    e.Cierro();
  }
}

INSTANTIATE_TEST_SUITE_P(Rutas, TransporteE2e, ::testing::Values(Ruta::Texto, Ruta::Xml),
                         [](const ::testing::TestParamInfo<Ruta>& i) {
                           return i.param == Ruta::Texto ? std::string("Texto") : std::string("Xml");
                         });

}  // namespace
