#pragma once
// Mail over SMTP: the connection with its security and login choices
// (`TEmail`), one message with its sender and three recipient lists
// (`TEmailMessage`), and the address lists (`TRecipients`). The transport is
// libcurl: plain SMTP, implicit TLS (smtps) or STARTTLS, AUTH LOGIN, and a
// MIME message with quoted-printable text parts and base64 attachments.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

// Raised by `TEmail::Connect` (and by nothing else of this unit).
class EmailError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TAddressItem {
 public:
  QString Address;
  QString Name;
};

class TRecipient {
 public:
  TAddressItem Recipient;
};

class TRecipients {
 public:
  // Appends an item and returns its address, to be filled in place; the
  // reference stays valid until the list is cleared.
  TAddressItem& Add();
  // Counted from 0; raises std::out_of_range outside the list.
  TAddressItem& Get_item(int index);
  const TAddressItem& Get_item(int index) const;
  int Count() const { return static_cast<int>(items_.size()); }
  void Clear() { items_.clear(); }

 private:
  std::vector<std::unique_ptr<TRecipient>> items_;
};

// One part of a message: a text part, or an attachment read from a file
// when the message is sent.
struct TMessagePart {
  enum class Kind { Text, Attachment };
  Kind kind = Kind::Text;
  QStringList Body;          // text part: its lines
  QString ContentType;       // "text/plain"; attachments: empty = by the file's extension
  QString ContentTransfer;   // "quoted-printable", "base64", "7bit", "8bit"
  QString StoredPathName;    // attachment: the file sent
  QString FileName;          // attachment: the name the receiver sees
};

class TEmailMessage {
 public:
  TEmailMessage() = default;
  // Empties subject, body, parts, date, the three lists and the sender.
  void Clear();

  TAddressItem& From() { return FFrom; }
  const TAddressItem& From() const { return FFrom; }
  void setFrom(const TAddressItem& from) { FFrom = from; }
  const QString& Subject() const { return subject_; }
  void setSubject(const QString& subject) { subject_ = subject; }
  // Lines sent as a first text/plain part, before the message parts.
  const QStringList& Body() const { return body_; }
  void setBody(const QStringList& lines) { body_ = lines; }
  const QList<TMessagePart>& MessageParts() const { return parts_; }
  void setMessageParts(const QList<TMessagePart>& parts) { parts_ = parts; }
  // Invalid: the time of sending.
  const QDateTime& Date() const { return date_; }
  void setDate(const QDateTime& date) { date_ = date; }

  TMessagePart& AddText(const QStringList& lines, const QString& contentType = QStringLiteral("text/plain"),
                        const QString& contentTransfer = QStringLiteral("quoted-printable"));
  // The attachment is named by the path's file name.
  TMessagePart& AddAttachment(const QString& path);

  TRecipients Recipients;
  TRecipients CC;
  TRecipients BCC;

 private:
  TAddressItem FFrom;
  QString subject_;
  QStringList body_;
  QList<TMessagePart> parts_;
  QDateTime date_;
};

// SSL or TLS version of a security choice.
enum class TSslMethod { SSLv2, SSLv23, SSLv3, TLSv1, TLSv1_1, TLSv1_2 };

class TEmail {
 public:
  TEmail();
  ~TEmail();
  TEmail(const TEmail&) = delete;
  TEmail& operator=(const TEmail&) = delete;

  // The item texts of the two combo boxes (`SecurityOptions`,
  // `AuthOptions`: app/Llenadores), in value order.
  static QStringList SecurityItems();
  static QStringList AuthItems();
  // Version of a security choice 0-6 (TLS 1.0 for 0 and for values outside).
  static TSslMethod GetMethod(int tipo);

  // Applies `Seguridad`/`Method` and `Autenticacion`; takes effect at the next Connect.
  void SetParameters();
  // Opens the session: connection, greeting, TLS and login. Raises EmailError
  // when the server cannot be reached, TLS or the login fails, or the choice
  // is SSL 2 or SSL 3 (no longer available).
  void Connect();
  bool Connected() const { return connected_; }
  // Says goodbye to the server (QUIT) when connected.
  void Disconnect();
  // Sends over the open session; never raises. The result is the server's
  // reply code: 250 when the message was accepted, the refusal code when the
  // server refused it, -1 when it was not sent for another reason (not
  // connected, no recipient, attachment unreadable, connection lost or timed
  // out). `LastSendOk`, `LastCmdResult` and `LastError` tell the rest.
  int Send(TEmailMessage& MailMessage);
  // Connects, sends one message to `destinatarios` with the body and the
  // first file of `adjuntos`, disconnects. -1 when not connected or when the
  // send raised; a connection failure raises EmailError.
  int Send(const QString& subject, const QStringList& body, const QStringList& destinatarios,
           const QStringList& adjuntos, bool silenciar);
  // True when the session is open and logged in (or needs no login).
  bool Autenticar();

  // Presets 0-3, applied at once in place of SetParameters.
  void setConnectionSetting(int value);
  int ConnectionSetting() const { return fConn; }

  const QString& Nombre() const { return fNombre; }
  void setNombre(const QString& v) { fNombre = v; }
  const QString& Account() const { return fAccount; }
  void setAccount(const QString& v) { fAccount = v; }
  const QString& CC() const { return fCC; }
  void setCC(const QString& v) { fCC = v; }
  const QString& Bcc() const { return fBCC; }
  void setBcc(const QString& v) { fBCC = v; }
  const QString& Host() const { return fHost; }
  void setHost(const QString& v) { fHost = v; }
  const QString& UserName() const { return fUsername; }
  void setUserName(const QString& v) { fUsername = v; }
  const QString& Password() const { return fPassword; }
  void setPassword(const QString& v) { fPassword = v; }
  int Port() const { return fPort; }
  void setPort(int v) { fPort = v; }
  bool UseSecurity() const { return fUseSecurity; }
  void setUseSecurity(bool v) { fUseSecurity = v; }
  bool Silence() const { return fSilence; }
  void setSilence(bool v) { fSilence = v; }
  int Seguridad() const { return fSeguridad; }
  void setSeguridad(int v) { fSeguridad = v; }
  int Autenticacion() const { return fAutenticacion; }
  void setAutenticacion(int v) { fAutenticacion = v; }
  TSslMethod Method() const { return fMethod; }
  // Also turns UseSecurity on, unless the security choice is 0.
  void setMethod(TSslMethod m);

  // Whether a server certificate the system does not trust is accepted;
  // unset, the process-wide setting of the HTTP clients
  // (http::Session::defaultAcceptInvalidCertificates).
  bool AcceptInvalidCertificates() const;
  void setAcceptInvalidCertificates(std::optional<bool> accept) { acceptInvalid_ = accept; }

  // Connect and whole-exchange time-outs, in milliseconds.
  int ConnectTimeoutMs() const { return connectTimeoutMs_; }
  void setConnectTimeoutMs(int ms) { connectTimeoutMs_ = ms; }
  int TimeoutMs() const { return timeoutMs_; }
  void setTimeoutMs(int ms) { timeoutMs_ = ms; }

  // Lines of the server's last reply.
  const QStringList& LastCmdResult() const { return fLastCmdResult; }
  // Numeric code of the server's last reply (0 when none came).
  int LastReplyCode() const { return lastReplyCode_; }
  // True when the last Send was accepted by the server.
  bool LastSendOk() const { return lastSendOk_; }
  // Why the last Connect or Send failed; empty after success.
  const QString& LastError() const { return lastError_; }
  // TLS status lines of the last connection.
  const QStringList& SslLog() const { return fSslLog; }

  // What the next Connect uses; made by SetParameters or ConnectionSetting.
  struct Transport {
    enum class Mode { Plain, Implicit, Explicit };
    Mode mode = Mode::Plain;
    TSslMethod method = TSslMethod::TLSv1;
    bool login = true;  // AUTH LOGIN with UserName and Password
  };
  const Transport& Applied() const { return applied_; }

 private:
  struct Curl;
  // Runs one exchange on the handle; false on failure, with lastError_ set.
  bool perform(const char* what);
  void resetReplies();
  void recordReplyLine(const QByteArray& line);

  QString fNombre;
  QString fAccount;
  QString fCC;
  QString fBCC;
  QString fHost;
  QString fUsername;
  QString fPassword;
  int fPort = 25;
  int fConn = 0;
  bool fUseSecurity = false;
  bool fSilence = false;
  int fSeguridad = 0;
  int fAutenticacion = 0;
  TSslMethod fMethod = TSslMethod::TLSv1;
  QStringList fLastCmdResult;
  QStringList fSslLog;

  Transport applied_;
  std::optional<bool> acceptInvalid_;
  int connectTimeoutMs_ = 10000;
  int timeoutMs_ = 60000;
  std::unique_ptr<Curl> curl_;
  bool connected_ = false;
  bool authenticated_ = false;
  bool replyComplete_ = true;
  int lastReplyCode_ = 0;
  bool lastSendOk_ = false;
  QString lastError_;
};

// Mail header helpers, exposed for their own tests.
namespace mailtext {
// RFC 2047 encoded-words (UTF-8, base64) when the text is not plain
// printable ASCII; line breaks become blanks.
QByteArray encodeHeaderText(const QString& text);
// "Name <address>", or the address alone when the name is empty or equal to it.
QByteArray formatAddress(const TAddressItem& item);
// RFC 5322 date, in English whatever the locale.
QByteArray formatDate(const QDateTime& when);
}  // namespace mailtext
