#include "cfe/efactura_consulta.h"

#include "cfe/efactura_sobre.h"
#include "common/Funciones.h"
#include "common/Funciones_Xml.h"
#include "common/HttpCore.h"
#include "common/ImpQuery.h"
#include "common/LecturaXml.h"
#include "platform/Dialogs.h"

#include <QDomDocument>
#include <QHash>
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

// The documents an answer names, wherever it names them, that are not the
// one asked about: its state is no state of ours. Empty when it names none
// other. An element named as the request's keys (a type, a series, a number,
// an issuer), at any level, names a document; one with another value names
// another.
QString otroDocumento(const QDomDocument& xml, const QString& TipoCFE, const QString& Serie, int NumeroCFE,
                      const QString& Rut) {
  enum Clave { Tipo, SerieClave, Numero, RutClave, Ninguna };
  static const QHash<QString, Clave> claves = {
      {QStringLiteral("TIPOCFE"), Tipo},        {QStringLiteral("TIPODOC"), Tipo},
      {QStringLiteral("TIPO"), Tipo},           {QStringLiteral("SERIE"), SerieClave},
      {QStringLiteral("SERIEDOC"), SerieClave}, {QStringLiteral("NROCFE"), Numero},
      {QStringLiteral("NUMERODOC"), Numero},    {QStringLiteral("NRO"), Numero},
      {QStringLiteral("NUMERO"), Numero},       {QStringLiteral("RUCEMISOR"), RutClave},
      {QStringLiteral("RUTEMISOR"), RutClave},  {QStringLiteral("RUT"), RutClave},
  };
  const auto esOtro = [&](Clave clave, const QString& valor) {
    bool esNumero = false;
    switch (clave) {
      case Tipo: return valor != TipoCFE;
      case SerieClave: return valor != Serie;
      case Numero: return valor.toInt(&esNumero) != NumeroCFE || !esNumero;
      case RutClave: return valor != Rut;
      case Ninguna: break;
    }
    return false;
  };
  // Without recursion: the answer's depth is bounded, the walk need not be.
  QStringList otros;
  QDomNode n = xml.documentElement();
  while (!n.isNull()) {
    if (n.isElement()) {
      const Clave clave = claves.value(UpperAscii(Quito_Prefijo(n.nodeName())), Ninguna);
      if (clave != Ninguna) {
        const QString valor = Trim(n.toElement().text());
        if (esOtro(clave, valor) && otros.size() < 4) otros << n.nodeName() + u' ' + valor.left(40);
      }
    }
    if (n.hasChildNodes()) {
      n = n.firstChild();
      continue;
    }
    while (!n.isNull() && n.nextSibling().isNull()) n = n.parentNode();
    if (!n.isNull()) n = n.nextSibling();
  }
  return otros.join(QStringLiteral(", "));
}

// The answer's text, held to the bounds of every answer and parsed; why it
// cannot be, with the words that say so.
struct TLectura {
  QDomDocument xml;
  QString error;  // "anida mas de...", "no es texto en ...", "no es XML: ..."
};

TLectura leo(const QByteArray& cuerpo) {
  TLectura r;
  QString porQue;
  const std::optional<QString> texto = Texto_Xml(cuerpo, {}, &porQue);
  if (!texto) {
    r.error = porQue;
  } else if (const QString motivo = Excede_Xml(*texto); !motivo.isEmpty()) {
    r.error = motivo;
  } else if (texto->trimmed().isEmpty()) {
    r.error = QStringLiteral("no es XML");
  } else if (!r.xml.setContent(*texto, &porQue)) {
    r.error = QStringLiteral("no es XML: ") + porQue;
  }
  return r;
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
  // Read on the window's thread: never deeper or wider than the other answers.
  const TLectura leida = leo(cuerpo);
  if (!leida.error.isEmpty()) {
    Texto_error = QStringLiteral("La respuesta ") + leida.error;
    return {};
  }
  const QDomNode ack = Busco_Nodo(leida.xml.documentElement(), QStringLiteral("Ackconsultaestadocfe"));
  if (ack.isNull()) {
    Texto_error = QStringLiteral("La respuesta no trae Ackconsultaestadocfe");
    return {};
  }
  if (const QString otro = otroDocumento(leida.xml, TipoCFE, Serie, NumeroCFE, Rut); !otro.isEmpty()) {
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
  const TLectura leida = leo(cuerpo);
  if (!leida.error.isEmpty()) return sinSaber(QStringLiteral("la respuesta ") + leida.error);
  const QDomElement raiz = leida.xml.documentElement();
  const QDomNode ack = Busco_Nodo(raiz, QStringLiteral("Ackconsultaestadocfe"));
  if (const QString otro = otroDocumento(leida.xml, TipoCFE, Serie, NumeroCFE, Rut); !otro.isEmpty())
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
