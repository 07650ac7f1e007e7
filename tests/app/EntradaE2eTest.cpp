// Input files as a host system writes them, and a disk that fills up: a file
// is taken only once complete, and a full disk stops the pass at the first
// document it could not register, losing none.

#include "PasadaFixture.h"

#include "app/PasadaEnvio.h"

#include "common/Funciones.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QUrl>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <unistd.h>
#include <thread>

namespace {

using platform::DialogKind;

class EntradaE2e : public pasada::ConEntorno<> {};

// The host system writes the first records, and the rest while the pass is
// already looking: the half-written invoice is not posted; the next pass
// posts the whole one.
TEST_F(EntradaE2e, AFileStillBeingWrittenWaitsUntilItIsComplete) {
  ASSERT_TRUE(e.Arranco(e.dir + "/Trelvano.db"));
  const QByteArray completo = testenv::readFile(pasada::Muestra("efactura_111.txt"));
  const qsizetype corte = completo.indexOf("\nL~") + 1;
  ASSERT_GT(corte, 0);
  const QString ruta = e.in + "/parcial.txt";
  testenv::writeFile(ruta, completo.left(corte));
  std::thread escritor([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    QFile f(ruta);
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write(completo.mid(corte));
  });
  e.Envio();
  escritor.join();
  EXPECT_EQ(e.Entrada(), QStringList{"parcial.txt"});
  EXPECT_TRUE(e.servicio.answered().isEmpty());
  EXPECT_TRUE(e.TextoLog().contains("El archivo parcial.txt todavia se esta escribiendo; queda para el proximo envio"))
      << e.TextoLog().toStdString();

  e.Envio();
  EXPECT_EQ(e.Entrada(), QStringList{"parcial.pro"});
  ASSERT_EQ(e.servicio.answered().size(), 1);
  QByteArray sobre;
  for (const auto& p : e.servicio.requests())
    if (p.path.endsWith("/EDoc")) sobre = sandbox::decodeEnvelopeBody(p.body);
  // Every line of the invoice went.
  const int lineas = completo.mid(corte).count("\nL~") + 1;
  EXPECT_TRUE(sobre.contains("<CantLinDet>" + QByteArray::number(lineas) + "</CantLinDet>")) << sobre.toStdString();
}

// A writer that holds its lock on the file: the pass leaves it alone until
// the lock is let go, however old the file looks.
TEST_F(EntradaE2e, AFileLockedByItsWriterWaits) {
  ASSERT_TRUE(e.Arranco(e.dir + "/Trelvano.db"));
  e.CopioMuestras({"efactura_111.txt"});
  const int fd = ::open(QFile::encodeName(e.in + "/efactura_111.txt").constData(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  e.Envio();
  EXPECT_EQ(e.Entrada(), QStringList{"efactura_111.txt"});
  EXPECT_TRUE(e.servicio.answered().isEmpty());
  EXPECT_TRUE(e.TextoLog().contains("El archivo efactura_111.txt esta bloqueado por quien lo escribe"));
  ::flock(fd, LOCK_UN);
  ::close(fd);
  e.Envio();
  EXPECT_EQ(e.Entrada(), QStringList{"efactura_111.pro"});
}

// Another program (or a second copy of this one) takes a file after the pass
// listed the folder: before the file's turn, or just as its turn comes. The
// file is passed over quietly, with one line at most, and the rest goes on.
TEST_F(EntradaE2e, AFileThatVanishedBeforeItsTurnIsPassedOverQuietly) {
  struct {
    const char* caso;
    const char* borroAlMostrar;  // the status line at whose showing b.txt goes
  } casos[] = {{"before its turn", "Procesando archivo: a.txt"},
               {"as its turn comes", "Procesando archivo: b.txt"}};
  for (const auto& c : casos) {
    SCOPED_TRACE(c.caso);
    e.Preparo();
    e.servicio.reset();
    ASSERT_TRUE(e.Arranco(e.dir + "/Trelvano.db"));
    const QByteArray factura = testenv::readFile(pasada::Muestra("efactura_111.txt"));
    e.EscriboEntrada("a.txt", factura);
    e.EscriboEntrada("b.txt", QByteArray(factura).replace("~1203~", "~1204~"));
    auto& pasada = e.programa->Pasada();
    const auto muestro = pasada.MuestroEstado;
    pasada.MuestroEstado = [&](const QString& t) {
      if (t == QLatin1String(c.borroAlMostrar)) QFile::remove(e.in + "/b.txt");
      muestro(t);
    };
    e.Envio();
    pasada.MuestroEstado = muestro;
    EXPECT_EQ(e.Entrada(), QStringList{"a.pro"});
    EXPECT_EQ(e.servicio.answered().size(), 1);
    const QString log = e.TextoLog();
    EXPECT_FALSE(log.contains("no es un archivo comun")) << log.toStdString();
    EXPECT_FALSE(log.contains("Error en el archivo b.txt")) << log.toStdString();
    EXPECT_FALSE(log.contains("No se pudo renombrar")) << log.toStdString();
    EXPECT_LE(log.count("b.txt"), 2) << log.toStdString();  // taken, then gone
    EXPECT_TRUE(testenv::dialogs().messages(DialogKind::Error).isEmpty())
        << testenv::dialogs().messages(DialogKind::Error).join("\n").toStdString();
  }
}

// The database on a small file system that fills up: the first document
// the service authorised and the register could not hold is set aside with
// its authorisation in the recovery file; the pass stops there, the files
// not yet posted stay, and once there is room again they go.
TEST_F(EntradaE2e, AFullDiskStopsThePassAtTheFirstDocumentItCouldNotRegister) {
  const QString montaje = e.dir + "/chico";
  ASSERT_TRUE(QDir().mkpath(montaje));
  if (::mount("tmpfs", QFile::encodeName(montaje).constData(), "tmpfs", 0, "size=4m") != 0)
    GTEST_SKIP() << "no small file system can be mounted here (" << std::strerror(errno)
                 << "); RegistroRechazado covers the refused write";
  struct Desmonto {
    QByteArray ruta;
    ~Desmonto() { ::umount2(ruta.constData(), MNT_DETACH); }
  } desmonto{QFile::encodeName(montaje)};

  const QString base = montaje + "/Trelvano.db";
  testenv::writeFile(base, {});
  ASSERT_TRUE(e.Arranco(base));  // every table made
  {
    QSqlQuery q(e.programa->Base.Database());
    ASSERT_TRUE(q.exec("pragma journal_mode=delete"));
  }
  e.Cierro();
  ASSERT_TRUE(e.servicio.start("127.0.0.1", QUrl(Leo_Registro_Str("URLSERVICIO")).port()));

  // Nothing left on it.
  {
    QFile relleno(montaje + "/relleno");
    ASSERT_TRUE(relleno.open(QIODevice::WriteOnly));
    const QByteArray bloque(64 * 1024, 'x');
    while (relleno.write(bloque) == bloque.size() && relleno.flush()) {
    }
  }
  e.CopioMuestras({"cfe_efactura_111.xml", "efactura_111.txt"});
  QByteArray otro = testenv::readFile(pasada::Muestra("cfe_efactura_111.xml"));
  e.EscriboEntrada("otro.xml", otro.replace("<Nro>501</Nro>", "<Nro>502</Nro>"));
  ASSERT_TRUE(e.Arranco(base));
  e.Envio();

  EXPECT_EQ(e.Entrada().join(" ").toStdString(), "cfe_efactura_111.err efactura_111.txt otro.xml")
      << e.TextoLog().toStdString();
  ASSERT_EQ(e.servicio.answered().size(), 1);
  const sandbox::AnsweredDoc d = e.servicio.answered().first();
  const QString recuperacion = QString::fromLatin1(testenv::readFile(e.dir + "/recuperar.txt"));
  EXPECT_TRUE(recuperacion.contains("Autorizado: tipo 111 serie B numero 501, codigo de seguridad " + d.codSeg))
      << recuperacion.toStdString();
  const QStringList errores = testenv::dialogs().messages(DialogKind::Error);
  ASSERT_EQ(errores.size(), 1) << errores.join("\n").toStdString();
  EXPECT_TRUE(errores[0].startsWith("El envio se detuvo: no se pudo registrar cfe_efactura_111.xml"))
      << errores[0].toStdString();
  EXPECT_FALSE(e.TextoLog().contains(QRegularExpression(
      "Renombro archivo: cfe_efactura_111\\.xml(\\r?$| -> \\S+\\.pro)", QRegularExpression::MultilineOption)));

  // Room again: the rest goes.
  ASSERT_TRUE(QFile::remove(montaje + "/relleno"));
  e.Envio();
  EXPECT_EQ(e.Entrada().join(" ").toStdString(), "cfe_efactura_111.err efactura_111.pro otro.pro")
      << e.TextoLog().toStdString();
  EXPECT_EQ(e.servicio.answered().size(), 3);
  e.Cierro();
}

}  // namespace
