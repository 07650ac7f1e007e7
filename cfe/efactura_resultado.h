#pragma once
// What a step that builds a CFE hands the send pass: the document's text, or
// why there is none, told by kind so the pass never reads a message to decide.

#include <QString>

enum class TErrorCfe {
  Ninguno,
  // The minimum amount in pesos could not be had from the service: not the
  // document's fault, it may go through on a later try.
  MontoMinimo,
  // The document's data would be refused; it never goes as it is.
  Rechazado
};

struct TResultadoCfe {
  QString texto;  // the CFE XML when there is no error
  TErrorCfe error = TErrorCfe::Ninguno;
  QString mensaje;  // the refusal as the builder words it ("Error: ...")

  bool ok() const { return error == TErrorCfe::Ninguno; }
  static TResultadoCfe Cfe(QString xml) { return {std::move(xml), TErrorCfe::Ninguno, {}}; }
  static TResultadoCfe Falla(TErrorCfe error, QString mensaje) { return {{}, error, std::move(mensaje)}; }
};
