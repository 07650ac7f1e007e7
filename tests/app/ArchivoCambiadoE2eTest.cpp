// An input file replaced while its document is on the wire, by a producer
// that reuses names: renamed over, rewritten in place, or removed. What was
// posted ends as the service answered it (registered, or refused), but only
// the very file that was read, with the bytes that were read, takes the
// outcome's name: a file that changed meanwhile keeps its name and the next
// pass reads it again, so the document it holds now is never lost under
// ".pro" or ".err". The same holds when the rename waits for the file's PDF.

#include "PasadaFixture.h"

#include "app/PasadaEnvio.h"
#include "common/ImpQuery.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>
#include <QFile>

#include <atomic>
#include <ostream>

namespace {

enum class Cambio { RenombradoEncima, Reescrito, MismosBytes, Borrado };
enum class Respuesta { Autoriza, Rechaza };

struct Caso {
  const char* nombre;
  const char* muestra;  // the file as it was posted
  Cambio cambio;
  Respuesta respuesta;
  int hilosPdf;
};
void PrintTo(const Caso& c, std::ostream* os) { *os << c.nombre; }

// The sample as another document: the next number.
QByteArray otroDocumento(const char* muestra) {
  QByteArray b = testenv::readFile(pasada::Muestra(muestra));
  if (QByteArray(muestra).endsWith(".xml")) return b.replace("<Nro>501</Nro>", "<Nro>502</Nro>");
  return b.replace("C~111~A~1203~", "C~111~A~1204~");
}

const QByteArray kRechazo =
    "<?xml version=\"1.0\"?><Respuesta><ErrorCode>12</ErrorCode><ErrorMessage>Rechazado</ErrorMessage></Respuesta>";

class ArchivoCambiadoE2e : public pasada::ConEntorno<::testing::TestWithParam<Caso>> {};

TEST_P(ArchivoCambiadoE2e, OnlyTheFileWhoseBytesWerePostedTakesItsOutcome) {
  const Caso& c = GetParam();
  const bool xml = QByteArray(c.muestra).endsWith(".xml");
  const QString nombre = QStringLiteral("doc.") + (xml ? "xml" : "txt");
  const QString ruta = e.in + "/" + nombre;
  const QString base = e.in + "/doc";
  const QByteArray enviado = testenv::readFile(pasada::Muestra(c.muestra));
  const QByteArray nuevo = c.cambio == Cambio::MismosBytes ? enviado : otroDocumento(c.muestra);
  e.EscriboEntrada(nombre, enviado);
  ASSERT_TRUE(e.Arranco(e.dir + "/Trelvano.db"));
  e.programa->Pasada().HilosPdf = c.hilosPdf;

  // While the answer is on its way back, the producer drops its next file.
  std::atomic<bool> hecho{false};
  e.servicio.setAnswerWriter([&](const QByteArray& respuesta) {
    if (!hecho.exchange(true)) {
      switch (c.cambio) {
        case Cambio::RenombradoEncima:
          testenv::writeFile(ruta + ".tmp", nuevo);
          EXPECT_TRUE(QFile::remove(ruta));
          EXPECT_TRUE(QFile::rename(ruta + ".tmp", ruta));
          break;
        case Cambio::Reescrito:
        case Cambio::MismosBytes: {
          QFile f(ruta);
          EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
          f.write(nuevo);
          break;
        }
        case Cambio::Borrado: EXPECT_TRUE(QFile::remove(ruta)); break;
      }
    }
    return c.respuesta == Respuesta::Rechaza ? kRechazo : respuesta;
  });
  e.Envio();
  ASSERT_TRUE(hecho.load());
  ASSERT_EQ(e.servicio.answered().size(), 1);
  const QString log = e.TextoLog();
  const auto registrados = [this] {
    TImpQuery q(e.programa->Base);
    q.Open("select numero from DGI00002 where CodSeg <> '' order by numero", {});
    QList<int> r;
    for (; !q.Eof(); q.Next()) r << q.Fields(0).AsInteger();
    return r;
  };
  const int primero = xml ? 501 : 1203, segundo = xml ? 502 : 1204;
  EXPECT_EQ(registrados(), c.respuesta == Respuesta::Autoriza ? QList<int>{primero} : QList<int>{})
      << log.toStdString();
  const QString fin = c.respuesta == Respuesta::Autoriza ? ".pro" : ".err";

  if (c.cambio == Cambio::MismosBytes) {
    // Rewritten with what was read: still the file that was posted.
    EXPECT_EQ(e.Entrada(), QStringList{"doc" + fin}) << log.toStdString();
    return;
  }
  // The new document waits for the next pass, as it was written.
  EXPECT_FALSE(QFile::exists(base + fin)) << e.Entrada().join(' ').toStdString();
  if (c.cambio == Cambio::Borrado) {
    EXPECT_TRUE(e.Entrada().isEmpty()) << e.Entrada().join(' ').toStdString();
    EXPECT_TRUE(log.contains("El archivo " + nombre + " ya no esta en la carpeta")) << log.toStdString();
    // Its name is free for the producer's next file.
    e.EscriboEntrada(nombre, nuevo);
  } else {
    EXPECT_EQ(testenv::readFile(ruta), nuevo);
    EXPECT_TRUE(log.contains("El archivo " + nombre + " cambio mientras se procesaba")) << log.toStdString();
  }
  e.servicio.setAnswerWriter(nullptr);
  e.Envio();
  ASSERT_EQ(e.servicio.answered().size(), 2) << e.TextoLog().toStdString();
  EXPECT_EQ(e.servicio.answered().last().numero, segundo);
  EXPECT_EQ(testenv::readFile(base + ".pro"), nuevo) << e.Entrada().join(' ').toStdString();
  EXPECT_EQ(registrados(), c.respuesta == Respuesta::Autoriza ? (QList<int>{primero, segundo}) : QList<int>{segundo});
}

INSTANTIATE_TEST_SUITE_P(
    Casos, ArchivoCambiadoE2e,
    ::testing::Values(
        Caso{"text_renamed_over", "efactura_111.txt", Cambio::RenombradoEncima, Respuesta::Autoriza, 2},
        Caso{"text_rewritten_in_place", "efactura_111.txt", Cambio::Reescrito, Respuesta::Autoriza, 0},
        Caso{"text_rewritten_with_the_same_bytes", "efactura_111.txt", Cambio::MismosBytes, Respuesta::Autoriza, 2},
        Caso{"text_removed", "efactura_111.txt", Cambio::Borrado, Respuesta::Autoriza, 2},
        Caso{"text_rewritten_and_refused", "efactura_111.txt", Cambio::Reescrito, Respuesta::Rechaza, 2},
        Caso{"xml_renamed_over", "cfe_efactura_111.xml", Cambio::RenombradoEncima, Respuesta::Autoriza, 0},
        Caso{"xml_rewritten_in_place", "cfe_efactura_111.xml", Cambio::Reescrito, Respuesta::Autoriza, 2},
        Caso{"xml_renamed_over_and_refused", "cfe_efactura_111.xml", Cambio::RenombradoEncima, Respuesta::Rechaza, 0}),
    [](const ::testing::TestParamInfo<Caso>& i) { return std::string(i.param.nombre); });

}  // namespace
