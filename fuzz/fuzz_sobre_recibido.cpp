// The answers that come from outside on roads no send pass takes: an
// envelope received from another company (read, judged, and both
// acknowledgements built for it), the service's answer to a state query (both
// readings of it), and a SOAP answer. Each gets the same bytes; each must end
// in a result or in its own error, and its result must keep its word.

#include "cfe/efactura_b2b.h"
#include "cfe/efactura_consulta.h"
#include "cfe/efactura_documento.h"
#include "cfe/efactura_sobre.h"
#include "common/DBobj.h"
#include "common/ImpQuery.h"
#include "common/LecturaXml.h"
#include "common/SoapClient.h"
#include "common/x509signer.h"
#include "fuzz/FuzzSupport.h"
#include "platform/CodePage.h"

namespace {

const QString kRutReceptor = QStringLiteral("210000000017");

// Kept for the whole run and never destroyed: Qt's SQL globals may be gone
// by the time static destructors run.
DBConn* gBase = nullptr;
_ESobre* gSobre = nullptr;
TX509Signer* gSinClave = nullptr;

void sobre_recibido(const QString& texto) {
  {
    TImpQuery q(*gBase);
    q.SQL() << QStringLiteral("delete from DGI00001 where 1=1");
    q.ExecSQL();
  }
  gSobre->Clear();
  gSobre->Rut_Receptor = kRutReceptor;
  try {
    Cargar_Sobre(*gSobre, texto, QStringLiteral("C:\\recibidos\\sobre.xml"));
  } catch (const ECfeError&) {
    return;  // not XML, or nested too deep
  }
  const _ESobre& s = *gSobre;
  if (s.EstadoSobre == u"AS") {
    if (!s.ErrorSobre.isEmpty() || s.Count() != s.CantCfeReportados)
      fuzz::falla("accepted envelope does not hold what it announced",
                  s.ErrorSobre + QStringLiteral(" ") + QString::number(s.Count()));
    for (int i = 0; i < s.Count(); ++i) {
      const _EDocumento& d = s.get_item(i);
      if (d.EstadoDoc.isEmpty() || (d.EstadoDoc != u"AE" && d.ErrorDoc.isEmpty()))
        fuzz::falla("document without its state or reason", d.EstadoDoc + u'/' + d.ErrorDoc);
    }
  } else if (s.EstadoSobre == u"BS") {
    static const QStringList kCodigos{"S01", "S02", "S04", "S05", "S07"};
    if (!kCodigos.contains(s.ErrorSobre) || s.Count() != 0)
      fuzz::falla("rejected envelope", s.ErrorSobre + QStringLiteral(" ") + QString::number(s.Count()));
  } else {
    fuzz::falla("envelope state", s.EstadoSobre);
  }

  // Both acknowledgements are whole XML documents, whatever the envelope
  // said: the signer, which has no key here, is the first to refuse them.
  for (const auto& ack : {&Respuesta_Sobre, &Respuesta_CFES}) {
    try {
      (void)ack(*gSobre, nullptr, *gSinClave);
      fuzz::falla("signed without a key", QString());
    } catch (const ESignerError& e) {
      if (QString::fromUtf8(e.what()) != QLatin1String("No hay certificado asignado para firmar."))
        fuzz::falla("acknowledgement the signer cannot read", QString::fromUtf8(e.what()));
    } catch (const ECfeError& e) {
      fuzz::falla("acknowledgement is not XML", QString::fromUtf8(e.what()));
    }
  }
}

void respuesta_estado(const QByteArray& cuerpo) {
  const QString tipo = QStringLiteral("111"), serie = QStringLiteral("A");
  QString error;
  const QString estado = TConsultaEstados::Leo_Estado(cuerpo, tipo, serie, 1203, kRutReceptor, error);
  if (estado.isEmpty() && error.isEmpty()) fuzz::falla("no state and no reason", QString());
  const TEstadoConsultado r = TConsultaEstados::Leo_Estado_Consultado(cuerpo, tipo, serie, 1203, kRutReceptor);
  if (r.Detalle.isEmpty()) fuzz::falla("typed state without its detail", estado);
  // The two readings agree on what settles a document.
  if ((estado == u"AE") != (r.Estado == TEstadoEnServicio::Autorizado) ||
      (estado == u"BE") != (r.Estado == TEstadoEnServicio::Rechazado))
    fuzz::falla("the two readings of a state answer differ", estado + QStringLiteral(" / ") + r.Detalle);
}

void respuesta_soap(const QByteArray& cuerpo) {
  try {
    (void)soap::parseAnswer(cuerpo, QStringLiteral("EnvioCFE"), QStringLiteral("urn:CFEIntf-ICFE"));
  } catch (const soap::SoapError&) {
    // no return: the caller says why
  }
  try {
    (void)soap::endpointFromWsdl(cuerpo, QStringLiteral("ICFEservice"), QStringLiteral("ICFEPort"));
  } catch (const soap::SoapError&) {
    // no endpoint: the call never leaves
  }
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
  gSobre->Reloj = [] { return QDateTime(QDate(2024, 5, 10), QTime(11, 30, 5)); };
  gSinClave = new TX509Signer;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes = fuzz::bytes(data, size);
  // An envelope's text as any XML from outside is read; bytes that are not
  // text are no envelope.
  if (const std::optional<QString> texto = Texto_Xml(bytes)) sobre_recibido(*texto);
  respuesta_estado(bytes);
  respuesta_soap(bytes);
  return 0;
}
