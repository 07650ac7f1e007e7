#pragma once
// An envelope on a fresh database of each engine, with the loopback service
// running, a PDF folder of its own and the dialogs cleared; plus the texts
// the tests send and answer with.

#include "cfe/efactura_sobre.h"
#include "common/ImpQuery.h"
#include "support/DbFixture.h"
#include "support/TestEnv.h"
#include "tools/sandbox/Server.h"

#include <QString>
#include <QStringList>
#include <memory>

namespace sobretest {

// One CFE of the envelope text, as the CFE writer lays it out (what the
// service reads of it).
QString cfeXml(const QString& tipo, const QString& serie, int numero, const QString& extra = {});
// The whole envelope text the text road posts: declaration, opening,
// header, the CFEs, closing.
QStringList sobreTexto(_ESobre& sobre, const QStringList& cfes);

struct Entrada {
  QString tipo, serie;
  int numero = 0;
  QString link, codSeg, qr;
  bool conCae = true;
  QString caeId = QStringLiteral("90111000001");
  int caeDesde = 1, caeHasta = 500;
  QString caeVenc = QStringLiteral("2030-12-31");
};
// A success answer with these Docs entries.
QString respuesta(const QList<Entrada>& entradas);

// Values of one register row; empty when there is none.
struct Fila {
  bool existe = false;
  QString estado, codSeg, link, caeId, caeVenc, fecha, tipoDoc;
  int caeDesde = 0, caeHasta = 0, codigoDoc = 0;
};
Fila fila(DBConn& db, const QString& tipo, const QString& serie, int numero);
int cuenta(DBConn& db, const QString& sql);

}  // namespace sobretest

class SobreDbBase : public testenv::DbTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A new document of the envelope.
  _EDocumento& documento(const QString& tipo, const QString& serie, int numero);

  sandbox::Server servicio;
  std::unique_ptr<_ESobre> sobre;
  QString dirPdf;
  // Mail step calls: the documents it was asked for.
  QList<TDatos_para_Mail> correos;
  // Print step calls: the paths it was asked to write.
  QStringList pdfs;
};
