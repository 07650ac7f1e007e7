#include "common/obj_EMail.h"

#include "common/HttpCore.h"

#include <QFile>
#include <QFileInfo>
#include <QTimeZone>
#include <curl/curl.h>

#include <algorithm>
#include <cstring>

// ---- Address lists and messages ----

TAddressItem& TRecipients::Add() {
  items_.push_back(std::make_unique<TRecipient>());
  return items_.back()->Recipient;
}

TAddressItem& TRecipients::Get_item(int index) {
  if (index < 0 || index >= Count()) throw std::out_of_range("recipient index out of range");
  return items_[static_cast<size_t>(index)]->Recipient;
}

const TAddressItem& TRecipients::Get_item(int index) const {
  return const_cast<TRecipients*>(this)->Get_item(index);
}

void TEmailMessage::Clear() {
  FFrom = TAddressItem{};
  subject_.clear();
  body_.clear();
  parts_.clear();
  date_ = QDateTime();
  Recipients.Clear();
  CC.Clear();
  BCC.Clear();
}

TMessagePart& TEmailMessage::AddText(const QStringList& lines, const QString& contentType,
                                     const QString& contentTransfer) {
  TMessagePart part;
  part.kind = TMessagePart::Kind::Text;
  part.Body = lines;
  part.ContentType = contentType;
  part.ContentTransfer = contentTransfer;
  parts_.append(part);
  return parts_.last();
}

TMessagePart& TEmailMessage::AddAttachment(const QString& path) {
  TMessagePart part;
  part.kind = TMessagePart::Kind::Attachment;
  part.StoredPathName = path;
  part.FileName = QFileInfo(path).fileName();
  part.ContentTransfer = QStringLiteral("base64");
  parts_.append(part);
  return parts_.last();
}

// ---- Header texts ----

namespace mailtext {

namespace {

// Header values never carry a line break of their own: that would let a
// name or subject add headers to the message.
QString singleLine(const QString& text) {
  QString out = text;
  for (QChar& c : out)
    if (c.unicode() < 0x20 || c.unicode() == 0x7F) c = QLatin1Char(' ');
  return out;
}

bool isPlainAscii(const QString& text) {
  return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x7F; });
}

QByteArray cleanAddress(const QString& address) {
  QString out;
  for (QChar c : address)
    if (c.unicode() > 0x20 && c != QLatin1Char('<') && c != QLatin1Char('>') && c.unicode() != 0x7F) out += c;
  return out.toUtf8();
}

}  // namespace

QByteArray encodeHeaderText(const QString& text) {
  const QString line = singleLine(text);
  if (isPlainAscii(line)) return line.toLatin1();
  // Each encoded-word stays within 75 characters: 45 bytes give 60 base64
  // characters, and a character's UTF-8 bytes never straddle two words.
  constexpr int kMaxChunk = 45;
  QByteArray out;
  QByteArray chunk;
  auto flush = [&] {
    if (chunk.isEmpty()) return;
    if (!out.isEmpty()) out += "\r\n ";
    out += "=?UTF-8?B?" + chunk.toBase64() + "?=";
    chunk.clear();
  };
  for (int i = 0; i < line.size(); ++i) {
    int len = (line[i].isHighSurrogate() && i + 1 < line.size() && line[i + 1].isLowSurrogate()) ? 2 : 1;
    const QByteArray bytes = line.mid(i, len).toUtf8();
    i += len - 1;
    if (chunk.size() + bytes.size() > kMaxChunk) flush();
    chunk += bytes;
  }
  flush();
  return out;
}

QByteArray formatAddress(const TAddressItem& item) {
  const QByteArray address = cleanAddress(item.Address);
  const QString name = singleLine(item.Name).trimmed();
  if (name.isEmpty() || name == item.Address.trimmed()) return address;
  QByteArray shown;
  if (isPlainAscii(name)) {
    QByteArray quoted = name.toLatin1();
    quoted.replace("\\", "\\\\").replace("\"", "\\\"");
    shown = '"' + quoted + '"';
  } else {
    shown = encodeHeaderText(name);
  }
  return shown + " <" + address + ">";
}

QByteArray formatDate(const QDateTime& when) {
  static const char* const kDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const QDate d = when.date();
  const QTime t = when.time();
  const int offsetMin = when.offsetFromUtc() / 60;
  const int absMin = offsetMin < 0 ? -offsetMin : offsetMin;
  return QStringLiteral("%1, %2 %3 %4 %5:%6:%7 %8%9%10")
      .arg(QLatin1String(kDays[d.dayOfWeek() - 1]))
      .arg(d.day(), 2, 10, QLatin1Char('0'))
      .arg(QLatin1String(kMonths[d.month() - 1]))
      .arg(d.year(), 4, 10, QLatin1Char('0'))
      .arg(t.hour(), 2, 10, QLatin1Char('0'))
      .arg(t.minute(), 2, 10, QLatin1Char('0'))
      .arg(t.second(), 2, 10, QLatin1Char('0'))
      .arg(offsetMin < 0 ? QLatin1Char('-') : QLatin1Char('+'))
      .arg(absMin / 60, 2, 10, QLatin1Char('0'))
      .arg(absMin % 60, 2, 10, QLatin1Char('0'))
      .toLatin1();
}

}  // namespace mailtext

// ---- The connection ----

// The libcurl handle of one session. Its connection cache keeps the SMTP
// connection open between Connect and the sends that follow.
struct TEmail::Curl {
  explicit Curl(TEmail* o) : owner(o), h(curl_easy_init()) {}
  ~Curl() {
    capture = false;
    if (h) curl_easy_cleanup(h);
  }
  Curl(const Curl&) = delete;
  Curl& operator=(const Curl&) = delete;

  // Server replies and TLS status lines reach the owner only while an
  // exchange runs, so the QUIT of a disconnect leaves the send's reply alone.
  static size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

  static int debug(CURL*, curl_infotype type, char* data, size_t size, void* userp) {
    auto* self = static_cast<Curl*>(userp);
    if (!self->capture) return 0;
    TEmail& e = *self->owner;
    const QByteArray text(data, static_cast<qsizetype>(size));
    switch (type) {
      case CURLINFO_HEADER_OUT:  // a command: what comes next is a new reply
        e.replyComplete_ = true;
        // After QUIT only the goodbye comes, which says nothing of the exchange.
        if (text.startsWith("QUIT")) self->capture = false;
        break;
      case CURLINFO_HEADER_IN:
        for (const QByteArray& line : text.split('\n')) {
          const QByteArray l = line.trimmed();
          if (!l.isEmpty()) e.recordReplyLine(l);
        }
        break;
      case CURLINFO_TEXT:
        if (text.startsWith("SSL")) e.fSslLog.append(QString::fromUtf8(text).trimmed());
        break;
      default:
        break;
    }
    return 0;
  }

  TEmail* owner;
  CURL* h;
  bool capture = false;
  char error[CURL_ERROR_SIZE] = {};
};

namespace {

QString methodLabel(TSslMethod m) {
  switch (m) {
    case TSslMethod::SSLv2: return QStringLiteral("SSL 2");
    case TSslMethod::SSLv23: return QStringLiteral("SSL 2.3");
    case TSslMethod::SSLv3: return QStringLiteral("SSL 3");
    case TSslMethod::TLSv1: return QStringLiteral("TLS 1");
    case TSslMethod::TLSv1_1: return QStringLiteral("TLS 1.1");
    case TSslMethod::TLSv1_2: return QStringLiteral("TLS 1.2");
  }
  return {};
}

QByteArray mimeTypeFor(const QString& fileName) {
  const QString ext = QFileInfo(fileName).suffix().toLower();
  if (ext == QLatin1String("pdf")) return "application/pdf";
  if (ext == QLatin1String("xml")) return "application/xml";
  if (ext == QLatin1String("zip")) return "application/zip";
  if (ext == QLatin1String("txt")) return "text/plain";
  return "application/octet-stream";
}

// Encoders libcurl knows; anything else is sent quoted-printable.
QByteArray encoderFor(const QString& transfer, const char* fallback) {
  const QByteArray t = transfer.trimmed().toLower().toLatin1();
  for (const char* known : {"quoted-printable", "base64", "7bit", "8bit", "binary"})
    if (t == known) return t;
  return fallback;
}

struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

void append(Slist& list, const QByteArray& line) {
  curl_slist* grown = curl_slist_append(list.get(), line.constData());
  if (!grown) throw std::bad_alloc();
  (void)list.release();
  list.reset(grown);
}

struct MimeDeleter {
  void operator()(curl_mime* m) const { curl_mime_free(m); }
};

}  // namespace

TEmail::TEmail() = default;

TEmail::~TEmail() { Disconnect(); }

QStringList TEmail::SecurityItems() {
  return {QStringLiteral("Sin Seguridad"), QStringLiteral("SSL 2"), QStringLiteral("SSL 2.3"),
          QStringLiteral("SSL 3"),         QStringLiteral("TLS 1"), QStringLiteral("TLS 1.1"),
          QStringLiteral("TLS 1.2")};
}

QStringList TEmail::AuthItems() {
  return {QStringLiteral("No Authentication"), QStringLiteral("User and Password"), QStringLiteral("SASL")};
}

TSslMethod TEmail::GetMethod(int tipo) {
  switch (tipo) {
    case 1: return TSslMethod::SSLv2;
    case 2: return TSslMethod::SSLv23;
    case 3: return TSslMethod::SSLv3;
    case 5: return TSslMethod::TLSv1_1;
    case 6: return TSslMethod::TLSv1_2;
    default: return TSslMethod::TLSv1;
  }
}

bool TEmail::AcceptInvalidCertificates() const {
  return acceptInvalid_.value_or(http::Session::defaultAcceptInvalidCertificates());
}

void TEmail::setMethod(TSslMethod m) {
  fMethod = m;
  if (fSeguridad != 0) fUseSecurity = true;
}

void TEmail::SetParameters() {
  fSslLog.clear();
  Transport t;
  if (fSeguridad != 0) {
    t.method = fMethod;
    const bool implicit = fMethod == TSslMethod::SSLv2 || fMethod == TSslMethod::SSLv23 || fMethod == TSslMethod::SSLv3;
    t.mode = implicit ? Transport::Mode::Implicit : Transport::Mode::Explicit;
  }
  t.login = fAutenticacion != 0;
  applied_ = t;
}

void TEmail::setConnectionSetting(int value) {
  fConn = value;
  Transport t;
  switch (value) {
    case 0: break;
    case 1: t.mode = Transport::Mode::Implicit; t.method = TSslMethod::SSLv23; break;
    case 2: t.mode = Transport::Mode::Explicit; t.method = TSslMethod::TLSv1; break;
    case 3: t.mode = Transport::Mode::Explicit; t.method = TSslMethod::TLSv1_2; break;
    default: t = applied_; t.login = true; break;
  }
  applied_ = t;
}

void TEmail::resetReplies() {
  fLastCmdResult.clear();
  lastReplyCode_ = 0;
  replyComplete_ = true;
}

void TEmail::recordReplyLine(const QByteArray& line) {
  if (replyComplete_) {
    fLastCmdResult.clear();
    replyComplete_ = false;
  }
  fLastCmdResult.append(QString::fromUtf8(line));
  // "250-..." continues a reply, "250 ..." ends it.
  if (line.size() < 4 || line[3] != '-') {
    replyComplete_ = true;
    lastReplyCode_ = line.left(3).toInt();
    if (lastReplyCode_ == 235) authenticated_ = true;
  }
}

bool TEmail::perform(const char* what) {
  curl_->error[0] = '\0';
  resetReplies();
  curl_->capture = true;
  const CURLcode rc = curl_easy_perform(curl_->h);
  curl_->capture = false;
  if (rc == CURLE_OK) {
    lastError_.clear();
    return true;
  }
  const QString library = QString::fromUtf8(curl_->error[0] ? curl_->error : curl_easy_strerror(rc));
  if (rc == CURLE_PEER_FAILED_VERIFICATION) {
    long verify = 0;
    curl_easy_getinfo(curl_->h, CURLINFO_SSL_VERIFYRESULT, &verify);
    lastError_ = QString::fromUtf8(what) + QStringLiteral(": ") + http::describeFailure(rc, library, verify);
  } else {
    lastError_ = QString::fromUtf8(what) + QStringLiteral(": ") + library;
  }
  if (lastReplyCode_ >= 400) lastError_ += QStringLiteral(" (") + fLastCmdResult.join(QLatin1Char(' ')) + QLatin1Char(')');
  return false;
}

void TEmail::Connect() {
  Disconnect();
  lastError_.clear();
  fSslLog.clear();
  authenticated_ = false;
  auto fail = [this](const QString& message) {
    lastError_ = message;
    throw EmailError(message.toStdString());
  };
  const bool tls = applied_.mode != Transport::Mode::Plain;
  if (tls && (applied_.method == TSslMethod::SSLv2 || applied_.method == TSslMethod::SSLv3))
    fail(QStringLiteral("La seguridad \"%1\" ya no se puede usar: elija \"SSL 2.3\" o una version TLS")
             .arg(methodLabel(applied_.method)));
  const QString host = fHost.trimmed();
  if (host.isEmpty()) fail(QStringLiteral("No se indico el servidor de correo"));

  curl_ = std::make_unique<Curl>(this);
  CURL* h = curl_->h;
  if (!h) fail(QStringLiteral("No se pudo iniciar el cliente de correo"));

  QString url = applied_.mode == Transport::Mode::Implicit ? QStringLiteral("smtps://") : QStringLiteral("smtp://");
  url += host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
  if (fPort > 0) url += QLatin1Char(':') + QString::number(fPort);
  const QByteArray urlBytes = url.toUtf8();
  curl_easy_setopt(h, CURLOPT_URL, urlBytes.constData());
  curl_easy_setopt(h, CURLOPT_PROXY, "");  // environment proxies stay out
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectTimeoutMs_));
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeoutMs_));
  // Also bounds the wait for the answer to QUIT when disconnecting.
  curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>(std::max(1, (timeoutMs_ + 999) / 1000)));
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, curl_->error);
  curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);
  curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, &Curl::debug);
  curl_easy_setopt(h, CURLOPT_DEBUGDATA, curl_.get());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Curl::discard);  // the NOOP's answer is in the replies

  if (tls) {
    // Without TLS nothing goes on, the login least of all.
    if (applied_.mode == Transport::Mode::Explicit) curl_easy_setopt(h, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    // The login and the documents go only to the server the certificate
    // names, verified as the HTTP clients verify theirs.
    if (AcceptInvalidCertificates()) {
      curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 0L);
      curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 0L);
    }
    long version = CURL_SSLVERSION_DEFAULT;
    switch (applied_.method) {
      case TSslMethod::TLSv1: version = long{CURL_SSLVERSION_TLSv1_0} | long{CURL_SSLVERSION_MAX_TLSv1_0}; break;
      case TSslMethod::TLSv1_1: version = long{CURL_SSLVERSION_TLSv1_1} | long{CURL_SSLVERSION_MAX_TLSv1_1}; break;
      case TSslMethod::TLSv1_2: version = long{CURL_SSLVERSION_TLSv1_2} | long{CURL_SSLVERSION_MAX_TLSv1_2}; break;
      default: break;
    }
    curl_easy_setopt(h, CURLOPT_SSLVERSION, version);
    // OpenSSL's default security level refuses TLS 1.0 and 1.1 outright; a
    // user who picked one of them asked for it.
    if (applied_.method == TSslMethod::TLSv1 || applied_.method == TSslMethod::TLSv1_1)
      curl_easy_setopt(h, CURLOPT_SSL_CIPHER_LIST, "DEFAULT:@SECLEVEL=0");
  }
  if (applied_.login && !fUsername.isEmpty()) {
    const QByteArray user = fUsername.toUtf8();
    const QByteArray password = fPassword.toUtf8();
    curl_easy_setopt(h, CURLOPT_USERNAME, user.constData());
    curl_easy_setopt(h, CURLOPT_PASSWORD, password.constData());
    curl_easy_setopt(h, CURLOPT_LOGIN_OPTIONS, "AUTH=LOGIN");
  }

  // A NOOP makes libcurl open the session (greeting, EHLO, TLS, login) and
  // keep the connection for the sends that follow.
  curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "NOOP");
  const bool ok = perform("No se pudo conectar al servidor de correo");
  curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, nullptr);
  if (!ok) {
    const QString message = lastError_;
    curl_.reset();
    fail(message);
  }
  connected_ = true;
}

void TEmail::Disconnect() {
  connected_ = false;
  authenticated_ = false;
  curl_.reset();
}

bool TEmail::Autenticar() { return connected_ && (!applied_.login || fUsername.isEmpty() || authenticated_); }

int TEmail::Send(TEmailMessage& MailMessage) {
  lastSendOk_ = false;
  lastError_.clear();
  resetReplies();
  if (!connected_ || !curl_) {
    lastError_ = QStringLiteral("No hay conexion con el servidor de correo");
    return -1;
  }
  CURL* h = curl_->h;

  Slist rcpt;
  Slist headers;
  int rcptCount = 0;
  auto addressList = [&](const TRecipients& list) {
    QList<QByteArray> shown;
    for (int i = 0; i < list.Count(); ++i) {
      const TAddressItem& item = list.Get_item(i);
      const QByteArray address = mailtext::formatAddress(TAddressItem{item.Address, QString()});
      if (address.isEmpty()) continue;
      append(rcpt, address);
      ++rcptCount;
      shown.append(mailtext::formatAddress(item));
    }
    return shown.join(",\r\n ");
  };
  const QByteArray to = addressList(MailMessage.Recipients);
  const QByteArray cc = addressList(MailMessage.CC);
  addressList(MailMessage.BCC);  // envelope only: blind copies never show in the headers
  if (rcptCount == 0) {
    lastError_ = QStringLiteral("El mensaje no tiene destinatarios");
    return -1;
  }

  const QDateTime date = MailMessage.Date().isValid() ? MailMessage.Date() : QDateTime::currentDateTime();
  append(headers, "Date: " + mailtext::formatDate(date));
  append(headers, "From: " + mailtext::formatAddress(MailMessage.From()));
  if (!to.isEmpty()) append(headers, "To: " + to);
  if (!cc.isEmpty()) append(headers, "Cc: " + cc);
  append(headers, "Subject: " + mailtext::encodeHeaderText(MailMessage.Subject()));

  std::unique_ptr<curl_mime, MimeDeleter> mime(curl_mime_init(h));
  auto addText = [&](const QStringList& lines, const QString& contentType, const QString& transfer) {
    curl_mimepart* part = curl_mime_addpart(mime.get());
    QByteArray data = lines.join(QStringLiteral("\r\n")).toUtf8();
    if (!data.isEmpty()) data += "\r\n";
    curl_mime_data(part, data.constData(), static_cast<size_t>(data.size()));
    QByteArray type = contentType.trimmed().isEmpty() ? QByteArray("text/plain") : contentType.trimmed().toLatin1();
    if (type.toLower().startsWith("text/") && !type.toLower().contains("charset")) type += "; charset=UTF-8";
    curl_mime_type(part, type.constData());
    curl_mime_encoder(part, encoderFor(transfer, "quoted-printable").constData());
  };
  if (!MailMessage.Body().isEmpty()) addText(MailMessage.Body(), QStringLiteral("text/plain"), QString());
  for (const TMessagePart& p : MailMessage.MessageParts()) {
    if (p.kind == TMessagePart::Kind::Text) {
      addText(p.Body, p.ContentType, p.ContentTransfer);
      continue;
    }
    QFile file(p.StoredPathName);
    if (!file.open(QIODevice::ReadOnly)) {
      lastError_ = QStringLiteral("No se pudo leer el adjunto %1").arg(p.StoredPathName);
      return -1;
    }
    const QByteArray bytes = file.readAll();
    curl_mimepart* part = curl_mime_addpart(mime.get());
    curl_mime_data(part, bytes.constData(), static_cast<size_t>(bytes.size()));
    const QString name = p.FileName.isEmpty() ? QFileInfo(p.StoredPathName).fileName() : p.FileName;
    curl_mime_filename(part, mailtext::encodeHeaderText(name).replace("\r\n ", " ").constData());
    const QByteArray type = p.ContentType.trimmed().isEmpty() ? mimeTypeFor(name) : p.ContentType.trimmed().toLatin1();
    curl_mime_type(part, type.constData());
    curl_mime_encoder(part, encoderFor(p.ContentTransfer, "base64").constData());
  }
  if (MailMessage.Body().isEmpty() && MailMessage.MessageParts().isEmpty())
    addText(QStringList(), QStringLiteral("text/plain"), QString());

  const QByteArray from = mailtext::formatAddress(TAddressItem{MailMessage.From().Address, QString()});
  curl_easy_setopt(h, CURLOPT_MAIL_FROM, from.constData());
  curl_easy_setopt(h, CURLOPT_MAIL_RCPT, rcpt.get());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_MIMEPOST, mime.get());
  const bool ok = perform("No se pudo enviar el correo");
  curl_easy_setopt(h, CURLOPT_MIMEPOST, nullptr);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(h, CURLOPT_MAIL_RCPT, nullptr);

  if (ok && lastReplyCode_ >= 200 && lastReplyCode_ < 300) {
    lastSendOk_ = true;
    return lastReplyCode_;
  }
  if (ok) lastError_ = QStringLiteral("El servidor de correo no acepto el mensaje: ") + fLastCmdResult.join(QLatin1Char(' '));
  // A refusal is the server's code; a lost connection or a time-out, where
  // the last word heard may be "354 go ahead", never looks like one, and
  // leaves the session closed.
  if (lastReplyCode_ >= 400) return lastReplyCode_;
  Disconnect();
  return -1;
}

int TEmail::Send(const QString& subject, const QStringList& body, const QStringList& destinatarios,
                 const QStringList& adjuntos, bool silenciar) {
  (void)silenciar;  // no question is asked here either way
  TEmailMessage message;
  if (Connected()) Disconnect();
  setMethod(GetMethod(fSeguridad));
  SetParameters();
  Connect();
  if (!Connected()) return -1;
  try {
    message.Clear();
    message.setDate(QDateTime::currentDateTime());
    for (const QString& line : destinatarios) {
      TAddressItem& item = message.Recipients.Add();
      item.Address = line.trimmed();
      item.Name = line.trimmed();
    }
    message.From().Name = fNombre;
    message.From().Address = fAccount;
    message.setSubject(subject);
    if (!body.isEmpty()) message.AddText(body);
    if (!adjuntos.isEmpty()) message.AddAttachment(adjuntos.first());
    const int code = Send(message);
    Disconnect();
    return code;
  } catch (const std::exception& e) {
    lastError_ = QString::fromUtf8(e.what());
    Disconnect();
    return -1;
  }
}
