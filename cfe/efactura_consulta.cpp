#include "cfe/efactura_consulta.h"

#include "cfe/efactura_sobre.h"
#include "common/Funciones.h"
#include "common/Funciones_Xml.h"
#include "common/HttpCore.h"
#include "common/ImpQuery.h"
#include "platform/Dialogs.h"

#include <QDomDocument>
#include <QUrl>
#include <optional>

namespace {

const QString kEstadoInicial = QStringLiteral("IN");
// The register's estado column holds no more.
constexpr int kLargoEstado = 3;

TImpQuery& consulta(std::unique_ptr<TImpQuery>& q) {
  if (!q) throw ECfeError(QStringLiteral("El sobre no tiene base de datos para el registro de documentos"));
  return *q;
}

QString valor(const QString& s) { return QString::fromLatin1(QUrl::toPercentEncoding(s)); }

QString anidaDemasiado() { return QStringLiteral("anida mas de %1 niveles").arg(_ESobre::kMaxProfundidadXml); }

// The document an answer speaks of, where it names one, when that is not the
// one asked about: its state is no state of ours. Empty otherwise.
QString otroDocumento(const QDomNode& n, const QString& TipoCFE, const QString& Serie, int NumeroCFE,
                      const QString& Rut) {
  const auto dice = [&n](std::initializer_list<const char*> nombres) -> std::optional<QString> {
    for (const char* nombre : nombres) {
      const QDomNode hijo = Busco_Nodo(n, QLatin1String(nombre));
      if (!hijo.isNull()) return Trim(hijo.toElement().text());
    }
    return std::nullopt;
  };
  const std::optional<QString> tipo = dice({"TipoCFE", "TipoDoc", "Tipo"});
  const std::optional<QString> serie = dice({"Serie", "SerieDoc"});
  const std::optional<QString> numero = dice({"NroCFE", "NumeroDoc", "Nro", "Numero"});
  const std::optional<QString> rut = dice({"RUCEmisor", "RutEmisor", "Rut"});
  bool esNumero = false;
  const bool otro = (tipo && *tipo != TipoCFE) || (serie && *serie != Serie) ||
                    (numero && (numero->toInt(&esNumero) != NumeroCFE || !esNumero)) || (rut && *rut != Rut);
  if (!otro) return {};
  return QStringLiteral("tipo %1 serie %2 numero %3 RUT %4")
      .arg(tipo.value_or(TipoCFE), serie.value_or(Serie), numero.value_or(QString::number(NumeroCFE)),
           rut.value_or(Rut));
}

}  // namespace

TConsultaEstados::TConsultaEstados(_ESobre& sobre, const QString& urlServicio) : fSobre(sobre) {
  setUrlServicio(urlServicio);
  TimerEstados.setInterval(10000);
  TimerEstados.callOnTimeout([this] { consulto_estados(); });
  Registro = [this](const QString& linea) { fSobre.Log.Log(linea); };
}

void TConsultaEstados::setUrlServicio(const QString& urlServicio) {
  fUrl = urlServicio;
  while (fUrl.endsWith(u'/')) fUrl.chop(1);
}

QString TConsultaEstados::url_consulta(const QString& urlServicio, const QString& TipoCFE, const QString& Serie,
                                       int NumeroCFE, const QString& Rut) {
  // Percent-encoded: a series with "&" or blanks must not change the query.
  return urlServicio + QStringLiteral("/dgiX.exe/econs?Tipo=") + valor(TipoCFE) + QStringLiteral("&Serie=") +
         valor(Serie) + QStringLiteral("&Nro=") + QString::number(NumeroCFE) + QStringLiteral("&Rut=") + valor(Rut);
}

QByteArray TConsultaEstados::Pido_Estado(const QString& TipoCFE, const QString& Serie, int NumeroCFE,
                                         const QString& Rut) {
  http::Session sesion;
  return http::requireSuccess(sesion.perform(http::Request("GET", url_consulta(fUrl, TipoCFE, Serie, NumeroCFE, Rut))))
      .body;
}

QString TConsultaEstados::SendConsulta(const QString& TipoCFE, const QString& Serie, int NumeroCFE,
                                       const QString& Rut, QString& Texto_error) {
  return Leo_Estado(Pido_Estado(TipoCFE, Serie, NumeroCFE, Rut), TipoCFE, Serie, NumeroCFE, Rut, Texto_error);
}

QString TConsultaEstados::Leo_Estado(const QByteArray& cuerpo, const QString& TipoCFE, const QString& Serie,
                                     int NumeroCFE, const QString& Rut, QString& Texto_error) {
  // Read on the window's thread: never deeper than the other answers.
  if (_ESobre::Anida_Demasiado(QString::fromUtf8(cuerpo))) {
    Texto_error = QStringLiteral("La respuesta ") + anidaDemasiado();
    return {};
  }
  QDomDocument xml;
  QString por_que;
  if (!xml.setContent(cuerpo, &por_que)) {
    Texto_error = QStringLiteral("La respuesta no es XML: ") + por_que;
    return {};
  }
  const QDomNode ack = Busco_Nodo(xml.documentElement(), QStringLiteral("Ackconsultaestadocfe"));
  if (ack.isNull()) {
    Texto_error = QStringLiteral("La respuesta no trae Ackconsultaestadocfe");
    return {};
  }
  if (const QString otro = otroDocumento(ack, TipoCFE, Serie, NumeroCFE, Rut); !otro.isEmpty()) {
    Texto_error = QStringLiteral("La respuesta es de otro documento: ") + otro;
    return {};
  }
  const QString estado = Doy_Valor_Nodo_Str(ack, QStringLiteral("EstadoCFE"));
  if (estado.isEmpty()) Texto_error = QStringLiteral("La respuesta no trae EstadoCFE");
  return estado;
}

TEstadoConsultado TConsultaEstados::Consulto_Estado(const QString& TipoCFE, const QString& Serie, int NumeroCFE,
                                                    const QString& Rut) {
  // The service knows a document only under its issuer's RUT: under none it
  // would say it does not hold it, and the document would go out again.
  if (Trim(Rut).isEmpty()) return {TEstadoEnServicio::SinSaber, QStringLiteral("sin RUT del emisor para consultarlo")};
  QByteArray cuerpo;
  try {
    cuerpo = Pido_Estado(TipoCFE, Serie, NumeroCFE, Rut);
  } catch (const std::exception& e) {
    return {TEstadoEnServicio::SinSaber, QStringLiteral("sin respuesta (") + QString::fromUtf8(e.what()) + u')'};
  }
  return Leo_Estado_Consultado(cuerpo, TipoCFE, Serie, NumeroCFE, Rut);
}

TEstadoConsultado TConsultaEstados::Leo_Estado_Consultado(const QByteArray& cuerpo, const QString& TipoCFE,
                                                          const QString& Serie, int NumeroCFE, const QString& Rut) {
  const auto sinSaber = [](const QString& por_que) { return TEstadoConsultado{TEstadoEnServicio::SinSaber, por_que}; };
  const QString texto = QString::fromUtf8(cuerpo);
  if (_ESobre::Anida_Demasiado(texto)) return sinSaber(QStringLiteral("la respuesta ") + anidaDemasiado());
  QDomDocument xml;
  QString por_que;
  if (texto.trimmed().isEmpty() || !xml.setContent(cuerpo, &por_que))
    return sinSaber(QStringLiteral("la respuesta no es XML") +
                    (por_que.isEmpty() ? QString() : QStringLiteral(": ") + por_que));
  const QDomElement raiz = xml.documentElement();
  const QDomNode ack = Busco_Nodo(raiz, QStringLiteral("Ackconsultaestadocfe"));
  const QDomNode habla = ack.isNull() ? QDomNode(raiz) : ack;
  if (const QString otro = otroDocumento(habla, TipoCFE, Serie, NumeroCFE, Rut); !otro.isEmpty())
    return sinSaber(QStringLiteral("la respuesta es de otro documento: ") + otro);
  if (ack.isNull()) {
    // Only a service that says it does not hold the document makes it
    // unknown; any other answer without a state says nothing.
    const QString error = Doy_Valor_Nodo_Str(raiz, QStringLiteral("Error"));
    if (error.contains(QLatin1String("no encontrado"), Qt::CaseInsensitive))
      return {TEstadoEnServicio::Desconocido, error};
    return sinSaber(QStringLiteral("la respuesta no trae Ackconsultaestadocfe") +
                    (error.isEmpty() ? QString() : QStringLiteral(" (") + error + u')'));
  }
  const QString estado = Doy_Valor_Nodo_Str(ack, QStringLiteral("EstadoCFE"));
  if (estado == QLatin1String("AE")) return {TEstadoEnServicio::Autorizado, estado};
  if (estado == QLatin1String("BE")) return {TEstadoEnServicio::Rechazado, estado};
  return sinSaber(estado.isEmpty() ? QStringLiteral("sin estado") : estado);
}

void TConsultaEstados::Seteo_Estado(const QString& TipoCFE, const QString& Serie, int NumeroCFE,
                                    const QString& /*Rut*/, const QString& Estado) {
  TImpQuery& q = consulta(fSobre.cons);
  q.Close();
  q.SQL() = QStringList{QStringLiteral("update DGI00002 set "),
                        QStringLiteral("estado=") + q.StrQuoted(Estado) + QStringLiteral(" where"),
                        QStringLiteral("TipoCFE=") + q.StrQuoted(TipoCFE) + QStringLiteral(" and "),
                        QStringLiteral("Serie=") + q.StrQuoted(Serie) + QStringLiteral(" and "),
                        QStringLiteral("numero=") + QString::number(NumeroCFE)};
  const bool hecho = q.ExecSQL();
  q.SQL().clear();
  if (!hecho) throw EDatabaseError(QStringLiteral("No se pudo guardar el estado del documento"));
}

QString TConsultaEstados::Estado_Documento(const QString& TipoDoc, const QString& Serie, int NumeroDoc) {
  TImpQuery& q = consulta(fSobre.cons);
  q.Close();
  q.SQL() = QStringList{QStringLiteral("select estado from DGI00002"),
                        QStringLiteral("where tipocfe=") + q.StrQuoted(TipoDoc) + QStringLiteral(" and"),
                        QStringLiteral("serie=") + q.StrQuoted(Serie) + QStringLiteral(" and"),
                        QStringLiteral("numero=") + QString::number(NumeroDoc)};
  q.Open();
  const QString estado = q.Eof() ? QString() : q.FieldByName(QStringLiteral("estado")).AsString();
  q.Close();
  return estado;
}

void TConsultaEstados::consulto_estados() {
  TimerEstados.stop();
  // A timer handler: nothing may escape it. After a failure the polling
  // stops, or its error box would come back every 10 s.
  try {
    TImpQuery& q = consulta(fSobre.consEstados);
    q.Close();
    q.SQL() = QStringList{QStringLiteral("select * from DGI00002"),
                          QStringLiteral("where estado=") + q.StrQuoted(kEstadoInicial)};
    q.Open();
    for (; !q.Eof(); q.Next()) {
      const QString tipo = q.FieldByName(QStringLiteral("tipocfe")).AsString();
      const QString serie = q.FieldByName(QStringLiteral("serie")).AsString();
      const int numero = q.FieldByName(QStringLiteral("numero")).AsInteger();
      QString error;
      const QString estado = SendConsulta(tipo, serie, numero, fSobre.Rut_Emisor, error);
      if (estado.isEmpty() || estado == kEstadoInicial) {
        if (!error.isEmpty() && Registro)
          Registro(QStringLiteral("Estado de %1 %2 %3: %4").arg(tipo, serie).arg(numero).arg(error));
        continue;
      }
      if (estado.size() <= kLargoEstado) {
        Seteo_Estado(tipo, serie, numero, fSobre.Rut_Emisor, estado);
        continue;
      }
      // Longer than the column: written as given where the engine takes it.
      try {
        Seteo_Estado(tipo, serie, numero, fSobre.Rut_Emisor, estado);
      } catch (const EDatabaseError& e) {
        if (Registro)
          Registro(QStringLiteral("Estado de %1 %2 %3 no guardado (\"%4\"): %5")
                       .arg(tipo, serie)
                       .arg(numero)
                       .arg(estado, QString::fromUtf8(e.what())));
      }
    }
    q.Close();
  } catch (const std::exception& e) {
    platform::dialogs().message(platform::DialogKind::Error,
                                QStringLiteral("Error al consultar el estado de los documentos: ") +
                                    QString::fromUtf8(e.what()));
    return;
  }
  TimerEstados.start();
}
