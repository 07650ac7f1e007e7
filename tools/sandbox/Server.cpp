#include "tools/sandbox/Server.h"

#include "tools/sandbox/Answers.h"

#include <QBuffer>
#include <QDate>
#include <QDomDocument>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QMap>
#include <QSet>
#include <QUrl>

#include <httplib.h>
#include <netinet/in.h>
#include <qrencode.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace sandbox {

using detail::CfeInfo;
using detail::Entry;

QByteArray RecordedRequest::header(const QByteArray& name) const {
  for (const auto& h : headers)
    if (h.first.compare(name, Qt::CaseInsensitive) == 0) return h.second;
  return {};
}

QByteArray decodeEnvelopeBody(const QByteArray& body, QString* error) {
  // Form decoding: "+" is a blank, "%XX" a byte. Base64 holds no blank, so a
  // "+" that was not percent-encoded spoils the text, as it would for a real
  // form reader.
  QByteArray b64 = body;
  b64.replace('+', ' ');
  b64 = QByteArray::fromPercentEncoding(b64);
  b64 = b64.trimmed();  // a final line break after the base64 line
  auto decoded = QByteArray::fromBase64Encoding(b64, QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded || b64.isEmpty()) {
    if (error) *error = QStringLiteral("El cuerpo no es un texto base64 valido");
    return {};
  }
  return *decoded;
}

QByteArray qrPng(const QByteArray& text) {
  QRcode* code = QRcode_encodeString8bit(text.constData(), 0, QR_ECLEVEL_M);
  if (!code) return {};
  // One pixel per module, one bit per pixel, as the authority's pictures
  // come: whoever shows it scales it.
  const int quiet = 4;
  const int size = code->width + 2 * quiet;
  QImage img(size, size, QImage::Format_Mono);
  img.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
  img.fill(0);
  for (int y = 0; y < code->width; ++y) {
    const unsigned char* row = code->data + y * code->width;
    for (int x = 0; x < code->width; ++x)
      if (row[x] & 1) img.setPixel(x + quiet, y + quiet, 1);
  }
  QRcode_free(code);
  QByteArray png;
  QBuffer buf(&png);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "PNG");
  return png;
}

namespace {

// A kind written in digits is its number: "0111" is kind 111, as the
// authority's schema types it.
QString kindKey(const QString& tipo) {
  if (tipo.isEmpty() || !std::all_of(tipo.begin(), tipo.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
    return tipo;
  qsizetype i = 0;
  while (i + 1 < tipo.size() && tipo[i] == u'0') ++i;
  return tipo.mid(i);
}

QString documentKey(const QString& tipo, const QString& serie, int numero) {
  return kindKey(tipo) + u'|' + serie + u'|' + QString::number(numero);
}

}  // namespace

struct Server::Impl {
  httplib::Server http;
  std::thread thread;
  QString host;
  int port = 0;
  bool running = false;

  mutable std::mutex mu;
  std::condition_variable cv;
  bool stopping = false;
  QMap<Operation, Mode> modes;
  int delayMs = 3000;
  int errorCode = 1;
  QString errorMessage = QStringLiteral("Error de validacion del CFE");
  QByteArray minimumBody = "30000.00";
  int minimumStatus = 200;
  QHash<QString, QString> states;   // "tipo|serie|numero" -> state
  // The issuer's RUT of each document answered: the state query knows a
  // document only under it.
  QHash<QString, QString> issuers;  // "tipo|serie|numero" -> RUCEmisor
  QHash<QString, int> nextNumbers;  // "tipo|serie" -> next number
  QString caeVenc = QStringLiteral("2030-12-31");
  QList<RecordedRequest> requests;
  QList<AnsweredDoc> answered;
  QList<AnsweredDoc> refused;
  bool refuseAuthorised = false;
  bool repeatAuthorisation = true;
  std::function<void(const AnsweredDoc&)> refusalObserver;
  std::function<void(const AnsweredDoc&)> answerObserver;
  std::function<QByteArray(const QByteArray&)> answerWriter;
  QByteArray answerContentType;
  std::function<QByteArray(const QByteArray&)> stateWriter;
  QHash<QString, Entry> authorised;  // "tipo|serie|numero" -> the entry given
  bool answerByUuid = false;
  QHash<QString, QByteArray> uuidAnswers;  // UUID -> the first answer to it
  QString logPath;
  bool recording = true;
  // The client ports of the connections that carried a request: a request
  // from one of them came on a kept connection.
  QSet<int> servedPorts;

  Impl() { install(); }

  Mode modeOf(Operation op) const {
    std::lock_guard lock(mu);
    return modes.value(op, Mode::Normal);
  }

  // Whether the request in hand on this worker thread has been recorded.
  static thread_local bool t_recorded;
  // Whether it came on a connection that carried a request before.
  static thread_local bool t_reused;

  // The answer is lost: under AnswerLost always, under AnswerLostOnReuse on a
  // kept connection.
  bool answerLost(Operation op) const {
    const Mode m = modeOf(op);
    return m == Mode::AnswerLost || (m == Mode::AnswerLostOnReuse && t_reused);
  }

  void record(const httplib::Request& req) { record(req, req.body); }

  void record(const httplib::Request& req, const std::string& body) {
    t_recorded = true;
    {
      std::lock_guard lock(mu);
      if (!recording && logPath.isEmpty()) return;
    }
    RecordedRequest r;
    r.method = QByteArray::fromStdString(req.method);
    r.target = QByteArray::fromStdString(req.target);
    r.path = QByteArray::fromStdString(req.path);
    r.version = QByteArray::fromStdString(req.version);
    for (const auto& [k, v] : req.headers) {
      // The library adds the socket's addresses as headers of its own.
      if (k == "LOCAL_ADDR" || k == "LOCAL_PORT" || k == "REMOTE_ADDR" || k == "REMOTE_PORT") continue;
      r.headers.append({QByteArray::fromStdString(k), QByteArray::fromStdString(v)});
    }
    r.body = QByteArray::fromStdString(body);
    r.remotePort = req.remote_port;
    std::lock_guard lock(mu);
    if (recording) requests.append(r);
    if (!logPath.isEmpty()) {
      QFile f(logPath);
      if (f.open(QIODevice::WriteOnly | QIODevice::Append)) {
        f.write(">>> " + r.method + ' ' + r.target + ' ' + r.version + "\r\n");
        for (const auto& h : r.headers) f.write(h.first + ": " + h.second + "\r\n");
        f.write("\r\n");
        f.write(r.body);
        f.write("\r\n<<< " + QByteArray::number(r.body.size()) + " bytes\r\n");
      }
    }
  }

  // Closes the request's connection at once, so the client gets no answer at
  // all. A later connection from the same port is a new one.
  void dropConnection(const httplib::Request& req) {
    {
      std::lock_guard lock(mu);
      servedPorts.remove(req.remote_port);
    }
    shutdownConnections(req.local_port, req.remote_port);
  }

  // Shuts down the accepted connections on `localPort` (from `remotePort`
  // only, unless 0). The library does not hand out the sockets, so they are
  // found by their ports.
  static void shutdownConnections(int localPort, int remotePort) {
    rlimit lim{};
    getrlimit(RLIMIT_NOFILE, &lim);
    const int maxFd = lim.rlim_cur > 65536 ? 65536 : static_cast<int>(lim.rlim_cur);
    for (int fd = 0; fd < maxFd; ++fd) {
      sockaddr_storage local{}, peer{};
      socklen_t ll = sizeof local, pl = sizeof peer;
      if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &ll) != 0) continue;
      if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &pl) != 0) continue;
      auto portOf = [](const sockaddr_storage& a) -> int {
        if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port);
        if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port);
        return 0;
      };
      if (portOf(local) != localPort || (remotePort != 0 && portOf(peer) != remotePort)) continue;
      shutdown(fd, SHUT_RDWR);
      if (remotePort != 0) return;
    }
  }

  // Applies the transport part of a mode. True when the answer is settled.
  bool transport(Operation op, const httplib::Request& req, httplib::Response& res) {
    switch (modeOf(op)) {
      case Mode::Http500:
        res.status = 500;
        res.set_content("Internal Server Error", "text/plain");
        return true;
      case Mode::Fault:
        if (op == Operation::Soap) return false;
        res.status = 500;
        res.set_content("Internal Server Error", "text/plain");
        return true;
      case Mode::Drop:
        dropConnection(req);
        return true;
      case Mode::Garbage:
        res.status = 200;
        res.set_content("<<esto no es XML>> \x01\x02", "text/xml; charset=utf-8");
        return true;
      case Mode::Delay: {
        std::unique_lock lock(mu);
        cv.wait_for(lock, std::chrono::milliseconds(delayMs), [this] { return stopping; });
        return false;
      }
      default:
        return false;
    }
  }

  static QString requestBase(const httplib::Request& req, const QString& fallback) {
    const std::string host = req.get_header_value("Host");
    return host.empty() ? fallback : QStringLiteral("http://") + QString::fromStdString(host);
  }

  // The answer to a list of CFEs, as the envelope post and the SOAP call give it.
  QByteArray answerFor(Operation op, const QList<CfeInfo>& cfes, const QString& base) {
    const Mode mode = modeOf(op);
    std::lock_guard lock(mu);
    if (mode == Mode::Error) return detail::errorAnswer(errorCode, errorMessage);
    if (mode == Mode::ErrorZero) return detail::errorAnswer(0, errorMessage);
    if (mode == Mode::Nested)
      return "<?xml version=\"1.0\"?><Respuesta><Docs>" + QByteArray("<Doc>").repeated(100000) +
             QByteArray("</Doc>").repeated(100000) + "</Docs></Respuesta>";
    QList<Entry> entries;
    if (mode == Mode::ExtraUnmatched) {
      Entry extra;
      extra.tipo = QStringLiteral("999");
      extra.serie = QStringLiteral("Z");
      extra.numero = 999999;
      extra.codSeg = QStringLiteral("XXXXXX");
      extra.withCae = false;
      entries.append(extra);
    }
    const auto keyOf = [](const CfeInfo& c) {
      return documentKey(c.tipo, c.serie.isEmpty() ? QStringLiteral("A") : c.serie, c.numero);
    };
    if (refuseAuthorised && !repeatAuthorisation) {
      // A bare refusal: nothing of the request is authorised.
      QString seen;
      for (const CfeInfo& c : cfes) {
        if (c.numero <= 0 || !authorised.contains(keyOf(c))) continue;
        const Entry& first = authorised[keyOf(c)];
        const AnsweredDoc again{first.tipo,   first.serie,    first.numero,   first.link, first.codSeg,
                                first.caeId, first.caeDesde, first.caeHasta, first.caeVenc, {}};
        if (recording) refused.append(again);
        if (refusalObserver) refusalObserver(again);
        if (seen.isEmpty())
          seen = QStringLiteral("CFE ya recibido: tipo %1 serie %2 numero %3").arg(first.tipo, first.serie).arg(first.numero);
      }
      if (!seen.isEmpty()) return detail::errorAnswer(30, seen);
    }
    bool refusal = false;
    for (const CfeInfo& c : cfes) {
      if (refuseAuthorised && c.numero > 0) {
        const QString key = keyOf(c);
        if (authorised.contains(key)) {
          const Entry& first = authorised[key];
          const AnsweredDoc again{first.tipo,   first.serie,    first.numero,   first.link, first.codSeg,
                                  first.caeId, first.caeDesde, first.caeHasta, first.caeVenc, {}};
          if (recording) refused.append(again);
          if (refusalObserver) refusalObserver(again);
          entries.append(first);
          refusal = true;
          continue;
        }
      }
      Entry e;
      e.tipo = c.tipo;
      e.serie = c.serie.isEmpty() ? QStringLiteral("A") : c.serie;
      const QString seriesKey = kindKey(e.tipo) + u'|' + e.serie;
      int& next = nextNumbers[seriesKey];
      if (next < 1) next = 1;
      if (c.numero > 0) {
        e.numero = c.numero;
        next = std::max(next, c.numero + 1);
      } else {
        e.numero = next++;
      }
      e.codSeg = detail::securityCode(c.digest);
      e.link = base + QStringLiteral("/consultaQR/cfe?") + c.rut + u',' + e.tipo + u',' + e.serie + u',' +
               QString::number(e.numero) + u',' + c.total + u',' + c.fecha + u',' + e.codSeg;
      const QByteArray png = qrPng(e.link.toUtf8());
      e.qrBase64 = QString::fromLatin1(png.toBase64());
      e.withCae = mode != Mode::NoCae;
      e.caeId = QStringLiteral("90") + e.tipo + QStringLiteral("000001");
      e.caeDesde = 1;
      e.caeHasta = std::max(9999999, e.numero);
      e.caeVenc = caeVenc;
      const QString docKey = seriesKey + u'|' + QString::number(e.numero);
      if (recording) {
        if (!states.contains(docKey)) states.insert(docKey, QStringLiteral("AE"));
        issuers.insert(docKey, c.rut);
        answered.append({e.tipo, e.serie, e.numero, e.link, e.codSeg, e.withCae ? e.caeId : QString(),
                         e.withCae ? e.caeDesde : 0, e.withCae ? e.caeHasta : 0, e.withCae ? e.caeVenc : QString(),
                         png});
      }
      if (answerObserver)
        answerObserver({e.tipo, e.serie, e.numero, e.link, e.codSeg, e.withCae ? e.caeId : QString(),
                        e.withCae ? e.caeDesde : 0, e.withCae ? e.caeHasta : 0, e.withCae ? e.caeVenc : QString(),
                        png});
      if (mode == Mode::Unmatched) e.tipo = QStringLiteral("999");
      // Kept only to refuse the document when it comes again.
      if (refuseAuthorised) authorised.insert(docKey, e);
      entries.append(e);
    }
    return refusal ? detail::docsAnswer(entries, 30, QStringLiteral("CFE ya autorizado")) : detail::docsAnswer(entries);
  }

  // The answer as the writer rewrites it, with its Content-Type; the
  // answer as it is when there is none.
  QPair<QByteArray, QByteArray> written(const QByteArray& answer) const {
    std::lock_guard lock(mu);
    if (!answerWriter) return {answer, QByteArrayLiteral("text/xml; charset=utf-8")};
    return {answerWriter(answer), answerContentType};
  }

  static void xml(httplib::Response& res, const QByteArray& body, int status = 200) {
    res.status = status;
    res.set_content(body.toStdString(), "text/xml; charset=utf-8");
  }

  void onWsdl(const httplib::Request& req, httplib::Response& res) {
    record(req);
    if (transport(Operation::Wsdl, req, res)) return;
    xml(res, detail::wsdl(requestBase(req, baseUrl()) + QLatin1String(kSoapPath)));
  }

  void onSoap(const httplib::Request& req, httplib::Response& res, const std::string& reqBody) {
    record(req, reqBody);
    if (transport(Operation::Soap, req, res)) return;
    auto fault = [&](const QString& code, const QString& msg) { xml(res, detail::soapFault(code, msg), 500); };
    if (modeOf(Operation::Soap) == Mode::Fault) return fault(QStringLiteral("Server"), QStringLiteral("Falla del servicio"));

    QString action = QString::fromStdString(req.get_header_value("SOAPAction")).trimmed();
    if (action.size() >= 2 && action.startsWith(u'"') && action.endsWith(u'"')) action = action.mid(1, action.size() - 2);
    if (action != QLatin1String("urn:CFEIntf-ICFE#EnvioCFE"))
      return fault(QStringLiteral("Client"), QStringLiteral("SOAPAction desconocida: ") + action);

    QDomDocument doc;
    QString err;
    int line = 0;
    if (!doc.setContent(QByteArray::fromStdString(reqBody), true, &err, &line))
      return fault(QStringLiteral("Client"), QStringLiteral("XML mal formado: %1 (linea %2)").arg(err).arg(line));
    const QString env = QStringLiteral("http://schemas.xmlsoap.org/soap/envelope/");
    const QDomElement root = doc.documentElement();
    if (root.localName() != QLatin1String("Envelope") || root.namespaceURI() != env)
      return fault(QStringLiteral("VersionMismatch"), QStringLiteral("Se esperaba un sobre SOAP 1.1"));
    QDomElement body = root.firstChildElement();
    while (!body.isNull() && !(body.localName() == QLatin1String("Body") && body.namespaceURI() == env))
      body = body.nextSiblingElement();
    const QDomElement call = body.firstChildElement();
    if (call.isNull() || call.localName() != QLatin1String("EnvioCFE") ||
        call.namespaceURI() != QLatin1String("urn:CFEIntf-ICFE"))
      return fault(QStringLiteral("Client"), QStringLiteral("Operacion desconocida"));
    QStringList names, values;
    for (QDomElement p = call.firstChildElement(); !p.isNull(); p = p.nextSiblingElement()) {
      names << p.localName();
      values << p.text();
    }
    if (names != QStringList{QStringLiteral("Cfe"), QStringLiteral("UUID"), QStringLiteral("adenda")})
      return fault(QStringLiteral("Client"), QStringLiteral("Partes esperadas Cfe, UUID, adenda; recibidas: ") + names.join(u','));

    QList<CfeInfo> cfes;
    const int code = detail::readCfes(values.at(0), true, cfes, &err);
    if (code == 11) err.prepend(QStringLiteral("CFE mal formado: "));
    const QString uuid = values.at(1);
    std::optional<QByteArray> again;
    {
      std::lock_guard lock(mu);
      if (answerByUuid && uuidAnswers.contains(uuid)) again = uuidAnswers.value(uuid);
    }
    const QByteArray answer = again       ? *again
                              : code == 0 ? answerFor(Operation::Soap, cfes, requestBase(req, baseUrl()))
                                          : detail::errorAnswer(code, err);
    if (!again && !uuid.isEmpty()) {
      std::lock_guard lock(mu);
      if (answerByUuid) uuidAnswers.insert(uuid, answer);
    }
    if (answerLost(Operation::Soap)) return dropConnection(req);
    xml(res, detail::soapResponse(QString::fromUtf8(code == 0 ? written(answer).first : answer)));
  }

  void onEnvelope(const httplib::Request& req, httplib::Response& res, const std::string& reqBody) {
    record(req, reqBody);
    if (transport(Operation::Envelope, req, res)) return;
    QString err;
    const QByteArray bytes = decodeEnvelopeBody(QByteArray::fromStdString(reqBody), &err);
    if (bytes.isEmpty()) return xml(res, detail::errorAnswer(10, err));
    // One character per byte, whatever the declaration says: that is how the
    // program writes the envelope.
    QList<CfeInfo> cfes;
    if (const int code = detail::readCfes(QString::fromLatin1(bytes), false, cfes, &err); code != 0)
      return xml(res, detail::errorAnswer(code, code == 11 ? QStringLiteral("XML mal formado: ") + err : err));
    const auto [answer, contentType] = written(answerFor(Operation::Envelope, cfes, requestBase(req, baseUrl())));
    if (answerLost(Operation::Envelope)) return dropConnection(req);
    res.status = 200;
    res.set_content(answer.toStdString(), contentType.toStdString());
  }

  void onState(const httplib::Request& req, httplib::Response& res) {
    record(req);
    if (transport(Operation::State, req, res)) return;
    for (const char* key : {"Tipo", "Serie", "Nro", "Rut"})
      if (!req.has_param(key)) {
        res.status = 400;
        res.set_content(std::string("Falta el parametro ") + key, "text/plain");
        return;
      }
    const QString key = documentKey(QString::fromStdString(req.get_param_value("Tipo")),
                                    QString::fromStdString(req.get_param_value("Serie")),
                                    QString::fromStdString(req.get_param_value("Nro")).toInt());
    const QString rut = QString::fromStdString(req.get_param_value("Rut"));
    std::unique_lock lock(mu);
    const auto writer = stateWriter;
    const auto answer = [&](const QByteArray& body) { return xml(res, writer ? writer(body) : body); };
    // Under another issuer's RUT it holds no such document.
    if (!states.contains(key) || (issuers.contains(key) && issuers.value(key) != rut))
      return answer(detail::notFoundStateAnswer());
    const QString state = states.value(key);
    lock.unlock();
    if (state.isEmpty()) return answer({});
    answer(detail::stateAnswer(state));
  }

  void onMinimum(const httplib::Request& req, httplib::Response& res) {
    record(req);
    if (transport(Operation::MinimumAmount, req, res)) return;
    const QString fecha = QString::fromStdString(req.get_param_value("fecha"));
    if (fecha.size() != 8 || !QDate::fromString(fecha, QStringLiteral("yyyyMMdd")).isValid()) {
      res.status = 400;
      res.set_content("fecha invalida", "text/plain");
      return;
    }
    std::lock_guard lock(mu);
    res.status = minimumStatus;
    res.set_content(minimumBody.toStdString(), "text/plain");
  }

  void onDocumentKind(const httplib::Request& req, httplib::Response& res) {
    record(req);
    if (transport(Operation::DocumentKind, req, res)) return;
    const QByteArray body = detail::documentKindAnswer(QString::fromStdString(req.get_param_value("tipodoc")));
    xml(res, body.isEmpty() ? QByteArray("<?xml version=\"1.0\"?><TiposDoc/>") : body);
  }

  QString baseUrl() const { return QStringLiteral("http://%1:%2").arg(host).arg(port); }

  void install() {
    http.set_keep_alive_timeout(1);
    // A client's pass posts on one kept connection; the library's default
    // closes it after five requests.
    http.set_keep_alive_max_count(100000);
    // Headers and body leave in separate writes: without this, Nagle and the
    // client's delayed acknowledgement hold every answer on a reused
    // connection for tens of milliseconds.
    http.set_tcp_nodelay(true);
    http.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
      t_recorded = false;
      {
        std::lock_guard lock(mu);
        t_reused = servedPorts.contains(req.remote_port);
        servedPorts.insert(req.remote_port);
      }
      return httplib::Server::HandlerResponse::Unhandled;
    });
    // The program's default base URL ends in "/ws"; the service answers there
    // as well as at the root.
    for (const std::string prefix : {"", "/ws"}) {
      // The service description is "/cfe.exe?wsdl".
      http.Get(prefix + "/cfe.exe", [this](const httplib::Request& req, httplib::Response& res) {
        if (req.has_param("wsdl")) return onWsdl(req, res);
        record(req);
        res.status = 404;
      });
      // Posts read their bodies themselves: the library's own reading refuses a
      // form body above 8 KB, and an envelope is usually larger.
      auto withBody = [](auto handler) {
        return [handler](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
          std::string body;
          reader([&](const char* data, size_t len) {
            body.append(data, len);
            return true;
          });
          handler(req, res, body);
        };
      };
      http.Post(prefix + kSoapPath, withBody([this](const httplib::Request& req, httplib::Response& res, const std::string& body) {
                  onSoap(req, res, body);
                }));
      http.Post(prefix + "/DGIX.exe/EDoc",
                withBody([this](const httplib::Request& req, httplib::Response& res, const std::string& body) {
                  onEnvelope(req, res, body);
                }));
      http.Get(prefix + "/dgiX.exe/econs", [this](const httplib::Request& req, httplib::Response& res) { onState(req, res); });
      http.Get(prefix + "/wsui.exe", [this](const httplib::Request& req, httplib::Response& res) { onMinimum(req, res); });
      http.Get(prefix + "/wstipodocsefact.exe",
               [this](const httplib::Request& req, httplib::Response& res) { onDocumentKind(req, res); });
    }
    // Requests no handler took are recorded too, so a test sees a wrong path.
    http.set_error_handler([this](const httplib::Request& req, httplib::Response&) {
      if (!t_recorded) record(req);
    });
  }
};

thread_local bool Server::Impl::t_recorded = false;
thread_local bool Server::Impl::t_reused = false;

Server::Server() : d(std::make_unique<Impl>()) {}

Server::~Server() { stop(); }

bool Server::start(const QString& host, int port) {
  if (d->running) return true;
  {
    std::lock_guard lock(d->mu);
    d->stopping = false;
  }
  d->host = host;
  if (port == 0) {
    d->port = d->http.bind_to_any_port(host.toStdString());
    if (d->port <= 0) return false;
  } else {
    if (!d->http.bind_to_port(host.toStdString(), port)) return false;
    d->port = port;
  }
  d->thread = std::thread([this] { d->http.listen_after_bind(); });
  // stop() before the loop runs would be lost and join() would wait for ever.
  for (int i = 0; i < 5000 && !d->http.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  d->running = true;
  return true;
}

void Server::stop() {
  if (!d->running) return;
  {
    std::lock_guard lock(d->mu);
    d->stopping = true;
  }
  d->cv.notify_all();
  d->http.stop();
  // A client's kept connection would hold its worker until the keep-alive
  // time-out.
  Impl::shutdownConnections(d->port, 0);
  if (d->thread.joinable()) d->thread.join();
  d->running = false;
}

bool Server::running() const { return d->running; }
int Server::port() const { return d->port; }
QString Server::baseUrl() const { return d->baseUrl(); }

void Server::setMode(Mode mode) {
  std::lock_guard lock(d->mu);
  for (Operation op : {Operation::Soap, Operation::Envelope, Operation::State, Operation::MinimumAmount,
                       Operation::DocumentKind})
    d->modes[op] = mode;
}

void Server::setMode(Operation op, Mode mode) {
  std::lock_guard lock(d->mu);
  d->modes[op] = mode;
}

Mode Server::mode(Operation op) const { return d->modeOf(op); }

void Server::setDelayMs(int ms) {
  std::lock_guard lock(d->mu);
  d->delayMs = ms;
}

int Server::delayMs() const {
  std::lock_guard lock(d->mu);
  return d->delayMs;
}

void Server::setError(int code, const QString& message) {
  std::lock_guard lock(d->mu);
  d->errorCode = code;
  d->errorMessage = message;
}

void Server::setMinimumAmount(const QByteArray& body, int status) {
  std::lock_guard lock(d->mu);
  d->minimumBody = body;
  d->minimumStatus = status;
}

void Server::setDocumentState(const QString& tipo, const QString& serie, int numero, const QString& state) {
  std::lock_guard lock(d->mu);
  d->states.insert(documentKey(tipo, serie, numero), state);
}

void Server::setNextNumber(const QString& tipo, const QString& serie, int numero) {
  std::lock_guard lock(d->mu);
  d->nextNumbers.insert(kindKey(tipo) + u'|' + serie, numero);
}

void Server::setCaeVenc(const QString& date) {
  std::lock_guard lock(d->mu);
  d->caeVenc = date;
}

void Server::setRefuseAuthorised(bool on, bool repeatAuthorisation) {
  std::lock_guard lock(d->mu);
  d->refuseAuthorised = on;
  d->repeatAuthorisation = repeatAuthorisation;
}

void Server::setAnswerByUuid(bool on) {
  std::lock_guard lock(d->mu);
  d->answerByUuid = on;
}

void Server::setRefusalObserver(std::function<void(const AnsweredDoc&)> observer) {
  std::lock_guard lock(d->mu);
  d->refusalObserver = std::move(observer);
}

void Server::setAnswerObserver(std::function<void(const AnsweredDoc&)> observer) {
  std::lock_guard lock(d->mu);
  d->answerObserver = std::move(observer);
}

void Server::setAnswerWriter(std::function<QByteArray(const QByteArray&)> writer, const QByteArray& contentType) {
  std::lock_guard lock(d->mu);
  d->answerWriter = std::move(writer);
  d->answerContentType = contentType;
}

void Server::setStateWriter(std::function<QByteArray(const QByteArray&)> writer) {
  std::lock_guard lock(d->mu);
  d->stateWriter = std::move(writer);
}

void Server::reset() {
  std::lock_guard lock(d->mu);
  d->answerWriter = nullptr;
  d->stateWriter = nullptr;
  d->refuseAuthorised = false;
  d->repeatAuthorisation = true;
  d->authorised.clear();
  d->answerByUuid = false;
  d->uuidAnswers.clear();
  d->refused.clear();
  d->modes.clear();
  d->delayMs = 3000;
  d->errorCode = 1;
  d->errorMessage = QStringLiteral("Error de validacion del CFE");
  d->minimumBody = "30000.00";
  d->minimumStatus = 200;
  d->states.clear();
  d->issuers.clear();
  d->nextNumbers.clear();
  d->caeVenc = QStringLiteral("2030-12-31");
  d->requests.clear();
  d->answered.clear();
}

QList<RecordedRequest> Server::requests() const {
  std::lock_guard lock(d->mu);
  return d->requests;
}

void Server::clearRequests() {
  std::lock_guard lock(d->mu);
  d->requests.clear();
}

QList<AnsweredDoc> Server::answered() const {
  std::lock_guard lock(d->mu);
  return d->answered;
}

QList<AnsweredDoc> Server::refused() const {
  std::lock_guard lock(d->mu);
  return d->refused;
}

void Server::setLogFile(const QString& path) {
  std::lock_guard lock(d->mu);
  d->logPath = path;
}

void Server::setRecording(bool on) {
  std::lock_guard lock(d->mu);
  d->recording = on;
}

}  // namespace sandbox
