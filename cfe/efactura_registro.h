#pragma once
// The envelope's register: the document register (DGI00002), the QR store
// (DGI00007), the digests of what was authorised (DGI00018), the UUIDs the
// XML road posted (DGI00019) and the claims on documents going out
// (DGI00020) on the envelope's database. It writes what an answer authorised and reads back
// what was stored; it knows nothing of posting or PDFs.
//
//   TRegistroSobre registro(sobre.cons.get(), sobre.consQR.get());
//   if (registro.Registro_Fila(doc, tipoDoc).Nueva) ...mail it...

#include "common/MemTable.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

class DBConn;
class TImpQuery;
class _EDocumento;

// A document as the log names it: "tipo 111 serie A numero 25".
QString Describo_Documento(const QString& tipo, const QString& serie, int numero);

// The kind of a CFE as it keys a document (the register, the QR store, the
// digests, the PDF name, the state query): a kind written in decimal digits
// is its number, so "0111" is 111, as the number is; any other as written.
QString Clave_TipoCFE(const QString& tipo);

// The digest of a CFE as it was sent (with its addendum, when that went
// apart) and of what the PDF prints of its document besides (`impreso`,
// Impreso_Aparte): SHA-256 in hexadecimal of the text without the
// signature's time stamp (TmstFirma), which a document written again carries
// anew. The same document sent again by the same road gives the same digest
// in any process; any other change, printed or posted, gives another.
QString Huella_Cfe(const QString& cfe, const QString& adenda = {}, const QString& impreso = {});
// What the PDF prints of a text-road document that its CFE does not carry:
// the receiver's extra lines, the remarks, weights and packages, the lines'
// discount rates. Empty when it has none.
QString Impreso_Aparte(const _EDocumento& d);

// The document an envelope id of the XML road (the UUID the file gives) was
// posted with: kind, series, number and the digest of what was posted.
struct TUsoUuid {
  QString tipo, serie;
  int numero = 0;
  QString huella;
};
// The longest UUID the register holds.
inline constexpr int kMaxLargoUuid = 128;

// A claim on the document of an input file going out (DGI00020), seen by
// every program on the same register: which program sends it, and what it
// is about to post. A program that stopped leaves it behind.
struct TReclamo {
  QString clave;    // Clave_Reclamo of the input file
  int llave = 0;    // the claiming program's key, held by its session while it lives
  QString dueno;    // that program: machine, process and start
  QString archivo;  // the input file's name
  QString tipo, serie;
  int numero = 0;
  int sobre = 0;  // the envelope id it expected to post with; 0 when none
  QDateTime momento;
};
// The claim key of the input file named `nombre` holding `bytes`: the same
// in every program that reads that file, another for any other content.
QString Clave_Reclamo(const QString& nombre, const QByteArray& bytes);

// Programs that start together on one server would make the same tables at
// once, and the server would refuse one of them: while a turn lives, no
// other program's turn does (a lock of the server session; nothing on the
// SQLite file).
class TTurnoTablas {
 public:
  explicit TTurnoTablas(DBConn& base);
  ~TTurnoTablas();
  TTurnoTablas(const TTurnoTablas&) = delete;
  TTurnoTablas& operator=(const TTurnoTablas&) = delete;

 private:
  DBConn& base_;
  bool tomado_ = false;
};

// What one registration left: whether the row had no security code before,
// that is whether the answer was a new authorisation.
struct TFilaRegistrada {
  bool Nueva = false;
};

class TRegistroSobre {
 public:
  // The queries are the envelope's (null: no database, nothing is stored or read).
  TRegistroSobre(TImpQuery* cons = nullptr, TImpQuery* consQR = nullptr) : cons_(cons), consQR_(consQR) {}

  // Inserts or updates the document's row with `tipoDoc` as its kind letter,
  // then stores its QR and the digest Huella gives for it (none known: the
  // stored one is removed). What the answer did not bring keeps the value
  // already stored (and goes back into the document). Raises on a refused
  // statement.
  TFilaRegistrada Registro_Fila(_EDocumento& d, const QString& tipoDoc);
  // True when the register holds the document with a security code. Inside
  // a transaction the row read is kept for that document's registration in
  // the same transaction, which then does not read it again.
  bool Autorizado(const QString& tipo, const QString& serie, int numero);
  // The CAE id stored with the document's registration; empty when none.
  QString Cae_Registrado(const QString& tipo, const QString& serie, int numero);
  // The digest stored with the document's registration; empty when none
  // (registered before digests were kept, or with nothing sent known).
  QString Huella_Registrada(const QString& tipo, const QString& serie, int numero);
  // The document a UUID was posted with (DGI00019); none when it never was.
  std::optional<TUsoUuid> Uuid_Usado(const QString& uuid);
  // Records, before the post, that the UUID goes with this document. Raises
  // on a refused statement.
  void Anoto_Uuid(const QString& uuid, const TUsoUuid& uso);
  // The digest of what was sent for a document about to be registered;
  // unset or empty: not known.
  std::function<QString(const _EDocumento&)> Huella;
  // A statement with its values.
  using TSentencia = QPair<QString, QVariantList>;
  // Statements of the envelope's that go with the next registration, ahead
  // of its row (on a server in the same round trip); taken by it, whether or
  // not it succeeds.
  QList<TSentencia> Previas;
  // ---- claims (DGI00020) ----
  // The claim on `clave`; none when no program holds one.
  std::optional<TReclamo> Reclamo(const QString& clave);
  // Writes the claim unless one is there for its key already; true when it
  // was written. `suelto`, a claim of the same program it let go, leaves in
  // the same statement. On a server whose commits other sessions see before
  // they reach its disk, the claim's commit does not wait for the disk: it
  // must be seen at once by the other programs and outlive its own, not the
  // server. Raises on a refused statement.
  bool Anoto_Reclamo(const TReclamo& r, const QString& suelto = {});
  // Gives the claim on `clave` that the program `llaveAnterior` held to the
  // program `llave`; true when it was still the former's and is now the
  // latter's (another program may have taken it first).
  bool Paso_Reclamo(const QString& clave, int llaveAnterior, int llave, const QString& dueno);
  // Removes the claims `claves` the program `llave` holds.
  void Quito_Reclamos(const QStringList& claves, int llave);
  // Whether the engine tells whether the program holding a key lives: the
  // server's session locks, which die with the session (PostgreSQL).
  bool Sabe_Llaves() const;
  // Holds `llave` for this session while it lasts; false when another
  // session holds it.
  bool Tomo_Llave(int llave);
  // Whether a live session (another program) holds `llave`.
  bool Llave_Tomada(int llave);

  // Puts the stored answer (security code, link, CAE, QR) into the document;
  // false when the register does not hold it as authorised.
  bool Leo_Registrado(_EDocumento& Doc);
  // Replaces the stored QR text of a document; an empty text keeps it.
  void salvo_QR(const QString& tipo, const QString& serie, int numero, const QString& qr);
  // The stored QR text (base64); empty when none.
  QString Get_QR(const QString& tipodoc, const QString& serie, int Numero);
  // The stored QR picture, one character per byte.
  QString doy_QR(const QString& tipo, const QString& serie, int numero);

 private:
  // The document's register row as the registration reads it; empty when
  // there is none.
  QList<TField> LeoFila(const QString& tipo, const QString& serie, int numero);
  // Writes the QR rows; `antes` (statements with their values) run first, on
  // a server that takes them together in the same round trip.
  void salvo_QR(const QString& tipo, const QString& serie, int numero, const QString& qr,
                const QList<TSentencia>& antes);

  TImpQuery* cons_;
  TImpQuery* consQR_;
  // The row Autorizado read last, and the transaction and key it was read for.
  struct TFilaLeida {
    quint64 transaccion = 0;
    QString tipo, serie;
    int numero = 0;
    QList<TField> fila;
  };
  std::optional<TFilaLeida> fLeida;
};
