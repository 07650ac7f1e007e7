#pragma once
// Claims on documents going out, for programs that share one register on a
// server and poll one input folder (two machines on one share), each with a
// working folder of its own, whose notes the other never sees.
//
// Before anything goes out for an input file, the program claims its
// document in the register (DGI00020) and commits the claim: a second
// program that reads the same file finds it claimed and leaves it alone
// while the first lives. The claim names what is about to be posted, and it
// stays while the claiming program's note names the document (its answer
// not settled); it goes once the file took its final name. A program's key
// is held by its server session, which ends with the program: a claim whose
// program is gone is taken over, and its document is then one in doubt,
// which the state query settles before anything goes out for it again.
//
// On the SQLite file the register is one machine's, and nothing is claimed.

#include "app/NotaEnvio.h"

#include <QByteArray>
#include <QMultiHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class TPrograma;
class TImpQuery;
class TRegistroSobre;
struct TReclamo;

class TReclamos {
 public:
  explicit TReclamos(TPrograma& programa);
  ~TReclamos();
  TReclamos(const TReclamos&) = delete;
  TReclamos& operator=(const TReclamos&) = delete;

  // A pass begins: the program's key is made sure of at its first claim.
  void Inicio();

  enum class TEstado {
    Propio,  // this program's to send
    Ajeno,   // another live program is sending it: left to it
    Fallo,   // the register could not be read or written
  };
  struct TResultado {
    TEstado estado = TEstado::Propio;
    // Taken over from a program that stopped: what it was about to post, a
    // document in doubt.
    std::optional<TNotaEnvio::TEntrada> duda;
    // Why it is another's, or what failed.
    QString texto;
  };
  // Claims the document `que` of the input file `ruta`, read as `bytes`,
  // and makes the claim durable through `confirmo` (which raises when it
  // cannot). A claim this program holds already stands.
  TResultado Reclamo(const QString& ruta, const QByteArray& bytes, const TNotaEnvio::TEntrada& que,
                     const std::function<void()>& confirmo);
  // The file took its final name: its claims go with the next claim's
  // commit, or at the end of the pass.
  void Libero(const QString& ruta);
  // The pass ends: the claims let go leave the register now. False, with
  // Error(), when they could not.
  bool Fin();
  const QString& Error() const { return error_; }

 private:
  bool Activo() const;
  TRegistroSobre& Registro();
  // Whether the program that holds `r` lives (unknown counts as living).
  bool Vive(const TReclamo& r);
  // The program `dueno` names, as the log says it.
  static QString Describo(const QString& dueno);

  TPrograma& programa_;
  std::unique_ptr<TImpQuery> consulta_;
  std::unique_ptr<TRegistroSobre> registro_;
  // This program: its key and how it names itself.
  int llave_ = 0;
  bool llaveTomada_ = false;
  QString dueno_;
  // The claims this program holds, by input file, and those let go.
  QMultiHash<QString, QString> tengo_;
  QStringList liberados_;
  QString error_;
};
