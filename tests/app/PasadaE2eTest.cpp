// The whole road: sample files dropped into the input folder go through the
// program's own send pass against the sandbox service and end registered,
// authorised and printed, on SQLite and on PostgreSQL as the data source.

#include "PasadaFixture.h"

#include "cfe/efactura_sobre.h"
#include "cfe/efactura_tipos_doc.h"
#include "common/ImpQuery.h"
#include "support/DbFixture.h"
#include "support/TestEnv.h"

#include <QFileInfo>
#include <gtest/gtest.h>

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

TRELVANO_DB_SUITE(PasadaE2e);

}  // namespace
