#pragma once
// The note of documents going out. Each document is named in it, durably,
// before it is posted, and leaves it once its answer is settled (registered
// and committed, or refused). So whatever a stop (a kill, a power cut) leaves
// in the note names documents in doubt: the service may hold them, even
// authorised, while the register does not.
//
// The note is a file beside the main log made of two slots of one size, each
// holding the whole note with a sequence number and a digest. A change is
// written over the older slot in place, which makes it durable at the cost of
// one data block; a write cut short by a power cut spoils only that slot, and
// the other one still holds the note as it was before.
//
// Each process writes a note of its own, which it holds locked while it
// lives ("enviando.txt", or "enviando_1.txt" and on when another process
// holds that): two copies of the program on one working folder never write
// over each other's. The lock dies with its process, so the note of one that
// stopped is found free, and what it names is adopted by the next process
// that polls those files. A note is known by what it holds, never by its
// name alone: a new one bears its name only once it is whole.

#include <QDateTime>
#include <QList>
#include <QString>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

inline constexpr const char* kArchivoNotaEnvio = "enviando.txt";

class TNotaEnvio {
 public:
  struct TEntrada {
    QString archivo;  // the input file, as the pass found it
    QString tipo, serie;
    int numero = 0;
    int sobre = 0;  // the envelope id; 0 on the XML road
    QDateTime momento;
    // Read from a note on disk when the process took it over: posted by a
    // process that stopped. Not written to the note.
    bool previa = false;
    // The issuer's RUT the CFE was posted with: the service knows the
    // document only under it.
    QString rut{};
    // What tells the document from another when its file is gone: issue
    // date, receiver, amounts, as its listing says them.
    QString datos{};
  };

  TNotaEnvio() = default;
  ~TNotaEnvio();
  TNotaEnvio(const TNotaEnvio&) = delete;
  TNotaEnvio& operator=(const TNotaEnvio&) = delete;

  // Opens and holds the note at `ruta`, or when another process holds that,
  // the first free one named after it, and reads what a stop left in it; a
  // note already opened for that path is kept as it is. A file of one of
  // those names that is not a note is never written, taken or removed: the
  // next name is tried. False, with Error(), when none can be opened for
  // writing.
  bool Abro(const QString& ruta);
  // Whether the file at `ruta` is a note as this program writes them (one of
  // its slots whole), whoever holds it: a file merely named like one is not.
  static bool EsNota(const QString& ruta);
  // The notes beside this one that no process holds: the documents `mia`
  // accepts move into this note, durably, then leave the other; an emptied
  // note is removed. False, with Error(), when this note could not take some.
  bool Adopto(const std::function<bool(const TEntrada&)>& mia);
  const QString& Ruta() const { return ruta_; }
  const QString& Error() const { return error_; }

  // Names the document of `e.archivo` (replacing what the note said of that
  // file). The change is written at once and made durable on a thread of the
  // note's own, so the disk's wait runs beside the work before the post;
  // Durable() waits for it. Without `durable` it is made durable all the
  // same, but Durable() does not wait for it (what the note said before
  // stays durable in the other slot, and the next change waits for it): for
  // what only describes a document already named. False, with Error(), when
  // it could not be written, or an earlier change could not be made durable.
  bool Anoto(const TEntrada& e, bool durable = true);
  // Whether every change Anoto made durable is on disk, waiting for it.
  // False, with Error(), when it could not be made durable: then nothing may
  // be posted.
  bool Durable();
  // The document of that file is settled: it leaves the note. Not synced: a
  // stop that brings it back leaves a document the register already holds,
  // or one refused, to be looked at again.
  void Quito(const QString& archivo);

  std::optional<TEntrada> Busco(const QString& archivo) const;
  const QList<TEntrada>& Entradas() const { return entradas_; }

 private:
  // Holds the existing note at `ruta` and reads it; false when another
  // process holds it, it is gone, or it is not a note.
  bool Tomo(const QString& ruta);
  // Takes the note open and locked on `fd` when it reads as one; false, and
  // nothing taken or written, when it does not.
  bool Leo(int fd);
  // Writes the whole note over the older slot; with `sincronizo`, on disk
  // before returning.
  // `requerida`: Durable() waits for its sync.
  bool Escribo(bool sincronizo, bool requerida = true);
  // Waits for the syncs Durable() waits for, or with `todas` for every one
  // asked; false, with Error(), when one failed.
  bool Espero(bool todas);
  // A note that outgrew its slots is written anew, whole, with larger ones.
  bool Agrando(const QByteArray& slot);
  void Cierro();

  QString ruta_;
  // The path asked for; ruta_ is the note held for it.
  QString base_;
  QString error_;
  int fd_ = -1;
  qint64 tamanoSlot_ = 0;
  // The sync thread: changes asked to be durable and made durable so far,
  // counted, and the error of the last sync (0 when it held).
  void Sincronizo();
  std::thread hilo_;
  std::mutex mutex_;
  std::condition_variable cambio_;
  quint64 pedidas_ = 0, hechas_ = 0;
  // The syncs Durable() waits for: those asked up to this count.
  quint64 requeridas_ = 0;
  int errorSync_ = 0;
  bool fin_ = false;
  quint64 secuencia_ = 0;
  QList<TEntrada> entradas_;
};
