// The whole road: sample files dropped into the input folder go through the
// program's own send pass against the sandbox service and end registered,
// authorised and printed, on SQLite and on PostgreSQL as the data source.

#include "PasadaFixture.h"

#include "app/PasadaEnvio.h"
#include "cfe/efactura_sobre.h"
#include "cfe/efactura_tipos_doc.h"
#include "common/Funciones.h"
#include "common/ImpQuery.h"
#include "platform/CodePage.h"
#include "platform/Registry.h"
#include "support/DbFixture.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

#include <functional>

namespace {

using platform::DialogKind;

const QStringList kMuestras = {"eticket_101.txt",    "efactura_111.txt",     "nota_credito_112.txt",
                               "eremito_181.txt",    "eresguardo_182.txt",   "cfe_efactura_111.xml",
                               "envio_eticket_101.xml"};

struct Esperado {
  const char* tipo;
  const char* serie;
  int numero;
};
const Esperado kDocumentos[] = {{"101", "A", 1001}, {"111", "A", 1203}, {"112", "A", 45}, {"181", "R", 7},
                                {"182", "A", 31},   {"121", "E", 12},   {"111", "B", 501}, {"101", "B", 2001}};

class PasadaE2e : public pasada::ConEntorno<testenv::DbTest> {
 protected:
  void SetUp() override {
    ConEntorno::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // SQLite: the test's own file stands beside the executable. PostgreSQL:
    // no such file, so the data source "TRELVANO" is used.
    archivo = isPostgres() ? e.dir + "/no_existe.db" : params().Path;
  }
  QString archivo;
};

TEST_P(PasadaE2e, EveryFileBecomesARegisteredAuthorisedDocumentWithItsPdf) {
  e.CopioMuestras(kMuestras);
  e.EscriboEntrada("exportacion_121.txt", testenv::readFile(testenv::dataPath("app/exportacion_121.txt")));
  ASSERT_TRUE(e.Arranco(archivo));
  // The export kind is in every catalogue, a new one included.
  EXPECT_EQ(e.programa->Base.EsArchivo(), !isPostgres());
  e.Envio();

  QStringList esperados = {"exportacion_121.pro"};
  for (const QString& m : kMuestras) esperados << QFileInfo(m).completeBaseName() + ".pro";
  esperados.sort();
  EXPECT_EQ(e.Entrada().join(" ").toStdString(), esperados.join(" ").toStdString()) << e.TextoLog().toStdString();
  EXPECT_TRUE(testenv::dialogs().messages(DialogKind::Error).isEmpty())
      << testenv::dialogs().messages(DialogKind::Error).join("\n").toStdString();

  // The service saw each document once; the envelope carried the text
  // documents, the SOAP call the XML ones.
  const QList<sandbox::AnsweredDoc> respondidos = e.servicio.answered();
  ASSERT_EQ(respondidos.size(), 8);

  TImpQuery q(e.programa->Base);
  q.SQL() = QStringList{"select count(*) from DGI00002"};
  q.Open();
  EXPECT_EQ(q.Fields(0).AsInteger(), 8);
  q.Close();

  for (const Esperado& d : kDocumentos) {
    SCOPED_TRACE(std::string(d.tipo) + d.serie + std::to_string(d.numero));
    const sandbox::AnsweredDoc* r = nullptr;
    for (const auto& a : respondidos)
      if (a.tipo == d.tipo && a.serie == d.serie && a.numero == d.numero) r = &a;
    ASSERT_NE(r, nullptr);

    q.SQL() = QStringList{"select CodSeg, Link, CaeId, estado from DGI00002 where TipoCFE=" + q.StrQuoted(d.tipo) +
                          " and serie=" + q.StrQuoted(d.serie) + " and numero=" + QString::number(d.numero)};
    q.Open();
    ASSERT_FALSE(q.Eof());
    EXPECT_EQ(q.FieldByName("CodSeg").AsString(), r->codSeg);
    EXPECT_EQ(q.FieldByName("Link").AsString(), r->link);
    EXPECT_EQ(q.FieldByName("CaeId").AsString(), r->caeId);
    EXPECT_EQ(q.FieldByName("estado").AsString(), "IN");
    q.Close();

    _EDocumento doc;
    doc.TipoCFE = d.tipo;
    doc.Serie = d.serie;
    doc.Numero = d.numero;
    const QString pdf = e.pdf + "/" + _ESobre::doy_nombre_pdf(doc);
    ASSERT_TRUE(QFileInfo::exists(pdf)) << pdf.toStdString();
    EXPECT_EQ(pasada::QrDePdf(pdf), r->link);
  }
}

// The second file of a pass takes the envelope id the first one's commit
// reserved. Its registration is refused and rolled back, but the envelope
// went out with that id: its row says when the id was taken, not when it was
// reserved.
TEST_P(PasadaE2e, AnIdThatWentOutKeepsTheMomentItWasTakenWhenItsRegistrationIsRefused) {
  e.CopioMuestras({"efactura_111.txt", "eticket_101.txt"});
  ASSERT_TRUE(e.Arranco(archivo));
  {
    QSqlQuery q(e.programa->Base.Database());
    const QStringList rechazo =
        isPostgres() ? QStringList{"create function rechazo() returns trigger as $$ begin "
                                   "raise exception 'disco lleno'; end $$ language plpgsql",
                                   "create trigger lleno before insert on DGI00002 for each row "
                                   "when (new.numero = 1001) execute function rechazo()"}
                     : QStringList{"create trigger lleno before insert on DGI00002 when new.numero = 1001 "
                                   "begin select raise(abort, 'disco lleno'); end"};
    for (const QString& s : rechazo) ASSERT_TRUE(q.exec(s)) << q.lastError().text().toStdString();
  }
  // Day 1 until the second file is taken, day 2 from then on.
  QDateTime ahora(QDate(2024, 5, 1), QTime(9, 0, 0));
  _ESobre& sobre = e.programa->Sobre();
  sobre.Reloj = [&ahora] { return ahora; };
  TPasadaEnvio& pasada = e.programa->Pasada();
  const auto muestro = pasada.MuestroEstado;
  pasada.MuestroEstado = [&](const QString& t) {
    if (t.contains("eticket_101.txt")) ahora = QDateTime(QDate(2024, 5, 2), QTime(9, 0, 0));
    if (muestro) muestro(t);
  };
  e.Envio();
  pasada.MuestroEstado = muestro;

  EXPECT_EQ(e.Entrada().join(" ").toStdString(), "efactura_111.pro eticket_101.err") << e.TextoLog().toStdString();
  QList<int> ids;
  static const QRegularExpression id(QStringLiteral("<Idemisor>(\\d+)</Idemisor>"));
  for (const sandbox::RecordedRequest& r : e.servicio.requests())
    if (r.path.endsWith("/EDoc"))
      ids << id.match(QString::fromLatin1(sandbox::decodeEnvelopeBody(r.body))).captured(1).toInt();
  ASSERT_EQ(ids.size(), 2);
  TImpQuery q(e.programa->Base);
  q.SQL() = QStringList{"select codigo, fechaEnv from DGI00001 order by codigo"};
  q.Open();
  QStringList filas;
  for (; !q.Eof(); q.Next()) filas << q.FieldByName("codigo").AsString() + u' ' + q.FieldByName("fechaEnv").AsString();
  q.Close();
  EXPECT_TRUE(filas.contains(QStringLiteral("%1 20240501T09:00:00").arg(ids[0]))) << filas.join(", ").toStdString();
  EXPECT_TRUE(filas.contains(QStringLiteral("%1 20240502T09:00:00").arg(ids[1]))) << filas.join(", ").toStdString();
}

// The log says what each road did in the words and the order it always
// has: the XML road reads the CFE it sent back after the service answered.
TEST_P(PasadaE2e, LogLinesOfEachRoadInTheirWordsAndOrder) {
  e.CopioMuestras({"envio_eticket_101.xml", "efactura_111.txt"});
  ASSERT_TRUE(e.Arranco(archivo));
  e.programa->Pasada().HilosPdf = 0;  // each file done before the next one
  e.Envio();
  static const QStringList kTextos = {"Generando envios",  "Procesando archivo: ",    "Viene con CFE",
                                      "Envío archivo",     "Documento enviado",       "Error al realizar el envio",
                                      "XML correcto",      "Error al activar el XML", "Proceso respuesta",
                                      "Renombro archivo: "};
  QStringList lineas;
  for (const QString& l : platform::splitLines(e.TextoLog())) {
    const QString texto = l.section(QStringLiteral(") "), 1);
    for (const QString& t : kTextos)
      if (texto.startsWith(t)) lineas << texto;
  }
  EXPECT_EQ(lineas.join('\n').toStdString(),
            QStringList({"Generando envios", "Procesando archivo: envio_eticket_101.xml", "Viene con CFE",
                         "Envío archivo" + e.in + "/envio_eticket_101.xml", "Documento enviado", "XML correcto",
                         "Proceso respuesta", "Renombro archivo: envio_eticket_101.xml",
                         "Procesando archivo: efactura_111.txt", "Renombro archivo: efactura_111.txt"})
                .join('\n')
                .toStdString());
}

TRELVANO_DB_SUITE(PasadaE2e);

// The program's own files are never documents, whatever folder IN names: its
// log, the recovery file and the note beside it, and the debug copies
// (respuesta.txt in the working folder, envio.xml in TEMP, fact.xml,
// Respuesta.xml and the envelope's log.txt in TEMP/dgi). Two passes leave
// each where and as it was, and the documents beside them go as usual.
class ArchivosPropiosE2e : public pasada::ConEntorno<> {};

TEST_F(ArchivosPropiosE2e, TheProgramsOwnFilesAreNeverTakenAsDocuments) {
  struct Caso {
    const char* que;
    std::function<QString()> carpeta;  // IN, made ready for the case
    QStringList propios;               // names in IN that are the program's
    bool depuracion = false;
  };
  const QString actualAntes = QDir::currentPath();
  const QByteArray tempAntes = qgetenv("TEMP");
  const auto temp = [this] { return e.dir + "/temp"; };
  const Caso casos[] = {
      {"the log's folder",
       [&] {
         testenv::writeFile(e.dir + "/recuperar.txt", "Autorizado: de una corrida anterior\r\n");
         return e.dir;
       },
       {"log.txt", "recuperar.txt", "enviando.txt"}},
      {"the working folder, answers kept",
       [&] {
         const QString actual = e.dir + "/actual";
         QDir().mkpath(actual);
         QDir::setCurrent(actual);
         testenv::writeFile(actual + "/ws.dat", {});
         return actual;
       },
       {"respuesta.txt"}},
      {"TEMP, envelopes kept",
       [&] {
         testenv::writeFile(temp() + "/ws.dat", {});
         return temp();
       },
       {"envio.xml"}},
      {"the debug folder",
       [&] {
         QDir().mkpath(temp() + "/dgi");
         platform::registry().writeInteger("Software\\Morlanext", "DEBUG", 1);
         for (int i = 0; i < 2; ++i) testenv::dialogs().pushAnswer(true);
         return temp() + "/dgi";
       },
       {"fact.xml", "Respuesta.xml", "log.txt"},
       true},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.que);
    e.Preparo();
    qputenv("TEMP", temp().toLocal8Bit());
    QDir().mkpath(temp());
    e.in = c.carpeta();
    Salvo_Registro_Str("IN", e.in);
    e.CopioMuestras({"efactura_111.txt", "cfe_efactura_111.xml"});
    ASSERT_TRUE(e.Arranco(e.dir + "/Trelvano.db"));
    e.Envio();
    e.Envio();
    const QStringList entrada = e.Entrada();
    for (const QString& propio : c.propios) {
      EXPECT_TRUE(entrada.contains(propio)) << propio.toStdString() << ": " << entrada.join(' ').toStdString();
      EXPECT_FALSE(e.TextoLog().contains("Procesando archivo: " + propio)) << e.TextoLog().toStdString();
    }
    EXPECT_TRUE(entrada.filter(QRegularExpression("\\.err$")).isEmpty()) << entrada.join(' ').toStdString();
    EXPECT_TRUE(entrada.contains("efactura_111.pro") && entrada.contains("cfe_efactura_111.pro"))
        << entrada.join(' ').toStdString() << e.TextoLog().toStdString();
    if (c.propios.contains("recuperar.txt")) {
      EXPECT_EQ(testenv::readFile(e.in + "/recuperar.txt"), "Autorizado: de una corrida anterior\r\n");
    }
    e.Cierro();
    QDir::setCurrent(actualAntes);
    qputenv("TEMP", tempAntes);
  }
}

// A user's files named like the program's notes, where the input folder is
// the working folder: documents like any other, read, posted and renamed
// ".pro" as they were written; never taken for a note, emptied, removed or
// written over. The program's note goes under a name no file holds.
TEST_F(ArchivosPropiosE2e, AUsersFileNamedLikeTheNotesIsADocument) {
  e.in = e.dir;
  Salvo_Registro_Str("IN", e.in);
  const QByteArray factura = testenv::readFile(pasada::Muestra("efactura_111.txt"));
  const QByteArray ticket = testenv::readFile(pasada::Muestra("eticket_101.txt"));
  testenv::writeFile(e.in + "/enviando.txt", factura);
  testenv::writeFile(e.in + "/enviando_2.txt", ticket);
  ASSERT_TRUE(e.Arranco(e.dir + "/Trelvano.db"));
  e.Envio();
  e.Envio();
  const QString log = e.TextoLog();
  const QStringList entrada = e.Entrada();
  EXPECT_TRUE(log.contains("Procesando archivo: enviando.txt")) << log.toStdString();
  EXPECT_TRUE(log.contains("Procesando archivo: enviando_2.txt")) << log.toStdString();
  EXPECT_EQ(testenv::readFile(e.in + "/enviando.pro"), factura) << entrada.join(' ').toStdString();
  EXPECT_EQ(testenv::readFile(e.in + "/enviando_2.pro"), ticket) << entrada.join(' ').toStdString();
  EXPECT_TRUE(entrada.filter(QRegularExpression("\\.err$")).isEmpty()) << entrada.join(' ').toStdString();
  // The note is the program's own, and never a document.
  const QStringList notas = entrada.filter(QRegularExpression("^enviando(_\\d+)?\\.txt$"));
  ASSERT_EQ(notas.size(), 1) << entrada.join(' ').toStdString();
  EXPECT_FALSE(log.contains("Procesando archivo: " + notas.first())) << log.toStdString();
  TImpQuery q(e.programa->Base);
  q.Open("select count(*) from DGI00002 where CodSeg <> ''", {});
  EXPECT_EQ(q.Fields(0).AsInteger(), 2);
}

}  // namespace
