#pragma once
// The note of documents going out. Each document is named in it, durably,
// before it is posted, and leaves it once its answer is settled (registered
// and committed, or refused). So whatever a stop (a kill, a power cut) leaves
// in the note names documents in doubt: the service may hold them, even
// authorised, while the register does not.
//
// The note is a text file kept beside the main log. It is only ever appended
// to, one line per change, and emptied when it names nothing: a line cut
// short by a stop is the only damage a stop can do, and it is skipped.

#include <QDateTime>
#include <QList>
#include <QString>

#include <future>
#include <optional>

inline constexpr const char* kArchivoNotaEnvio = "enviando.txt";

class TNotaEnvio {
 public:
  struct TEntrada {
    QString archivo;  // the input file, as the pass found it
    QString tipo, serie;
    int numero = 0;
    int sobre = 0;  // the envelope id; 0 on the XML road
    QDateTime momento;
  };

  TNotaEnvio() = default;
  ~TNotaEnvio();
  TNotaEnvio(const TNotaEnvio&) = delete;
  TNotaEnvio& operator=(const TNotaEnvio&) = delete;

  // Opens the note at `ruta` and reads what a stop left in it; a note already
  // open at that path is kept as it is. False, with Error(), when it cannot be
  // opened for writing.
  bool Abro(const QString& ruta);
  const QString& Ruta() const { return ruta_; }
  const QString& Error() const { return error_; }

  // Names the document of `e.archivo` (replacing what the note said of that
  // file). The line is written at once and made durable on a thread of its
  // own, so the disk's wait overlaps the work before the post; Durable()
  // waits for it. False, with Error(), when the line could not be written.
  bool Anoto(const TEntrada& e);
  // Whether what was noted is on disk, waiting for it; false, with Error(),
  // when it could not be made durable: then nothing may be posted.
  bool Durable();
  // The document of that file is settled: it leaves the note. Not synced: a
  // stop that brings it back leaves a document the register already holds,
  // or one refused, to be looked at again.
  void Quito(const QString& archivo);

  std::optional<TEntrada> Busco(const QString& archivo) const;
  const QList<TEntrada>& Entradas() const { return entradas_; }

 private:
  bool Escribo(const QByteArray& linea);
  void Cierro();

  QString ruta_;
  QString error_;
  int fd_ = -1;
  // The pending sync: 0, or the errno it failed with.
  std::future<int> sincronia_;
  QList<TEntrada> entradas_;
};
