// The service's answer to a posted envelope: its bytes read as text as the
// transport reads them, classified and logged by the send pass, then read
// into the envelope's documents and registered in a real (in-memory) SQLite
// database. Whatever the answer holds, this ends in the register, in a
// refusal the send pass reports, or in an answer that cannot be read.

#include "app/PasadaEnvio.h"
#include "cfe/efactura_documento.h"
#include "cfe/efactura_sobre.h"
#include "cfe/efactura_transporte.h"
#include "common/DBobj.h"
#include "common/ImpQuery.h"
#include "fuzz/FuzzSupport.h"

#include <optional>

namespace {

// Kept for the whole run and never destroyed: Qt's SQL globals may be gone
// by the time static destructors run.
DBConn* gBase = nullptr;
_ESobre* gSobre = nullptr;

void documento(const char* tipo, const char* serie, int numero) {
  _EDocumento& d = gSobre->add();
  d.TipoCFE = QString::fromLatin1(tipo);
  d.Serie = QString::fromLatin1(serie);
  d.Numero = numero;
  d.fecha = QDate(2024, 1, 31);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz::inicio(argc, argv);
  gBase = new DBConn;
  TDBParameters p;
  p.Tipo = BDAdo;
  p.Path = QStringLiteral(":memory:");
  if (!gBase->Connect(p)) fuzz::falla("no database", gBase->LastError());
  gSobre = new _ESobre(gBase);
  gSobre->Reloj = [] { return QDateTime(QDate(2024, 1, 31), QTime(14, 5, 9)); };
  gSobre->doy_tipo = [](const QString&) { return QStringLiteral("F"); };
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The answer comes as the HTTP body, without a charset; the road reads it
  // as text by its byte-order mark or declaration, or not at all.
  const std::optional<QString> texto = TTransporteSobre::TextoRespuesta(fuzz::bytes(data, size), {});
  if (!texto) return 0;
  const QString& respuesta = *texto;
  QString mensaje;
  // The authorisations are logged only from an answer classified as bringing documents.
  if (Clasifico_Respuesta(respuesta, &mensaje) == TRespuesta::Documentos) (void)Autorizaciones(respuesta, true);

  {
    TImpQuery q(*gBase);
    for (const char* tabla : {"DGI00002", "DGI00007"}) {
      q.SQL().clear();
      q.SQL() << QStringLiteral("delete from ") + QLatin1String(tabla) + QStringLiteral(" where 1=1");
      q.ExecSQL();
    }
  }
  gSobre->Clear();
  documento("111", "A", 1);
  documento("101", "", 0);  // numbered by the answer
  documento("182", "B", 2147483647);
  try {
    gSobre->proceso_respuesta(respuesta, false, true);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    // not XML, or a refusal of the register: the send pass reports it
  }
  return 0;
}
