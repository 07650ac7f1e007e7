#pragma once
// What the print data step (_EDocumento::armo_PDF) asks of the rest of the
// engine: the kind names of the document-kind catalogue, the template of a
// kind, the envelope's stored QR picture and three configuration values. An
// envelope carries the set its owner fills (_ESobre::ServiciosImpr) and hands
// it to the step; tests hand the step their own.
//
//   Conecto_ServiciosImpresion(sobre.ServiciosImpr, tipos, plantillas, config);

#include <QByteArray>
#include <QString>

#include <functional>

class __efactConfig;
class _Tipos_Doc_DGI;
class TPlantillas;

struct TServiciosImpresion {
  // The printed name of a kind and its plain name (the references' text); empty when unknown.
  std::function<QString(const QString& TipoCFE)> doy_Nombre_Impr;
  std::function<QString(const QString& TipoCFE)> doy_Nombre;
  // The template of a kind, the default one when the kind has none; null when
  // there is none at all. The bytes are copied before anything else runs.
  std::function<const QByteArray*(const QString& TipoCFE)> plantilla;
  // The stored QR picture of a document (decoded bytes); empty when none.
  // Asked only when the document holds no QR of its own. Unset: the QR store
  // of the document's envelope, when it has one.
  std::function<QByteArray(const QString& tipo, const QString& serie, int numero)> doy_QR;
  // TextoProforma, Agregar_Fuentes and ixml come from here; none: empty text and false.
  const __efactConfig* configuracion = nullptr;
};

// A rendering put off: while one is open on a thread, the print data step
// (_EDocumento::armo_PDF) fills the printed CFE and hands its rendering to
// the opener (who renders that snapshot elsewhere, e.g. on a worker thread)
// instead of writing the PDF itself. Output chosen in the destination dialog
// (ixml) is never put off.
class TRenderDiferido {
 public:
  TRenderDiferido();
  ~TRenderDiferido();
  TRenderDiferido(const TRenderDiferido&) = delete;
  TRenderDiferido& operator=(const TRenderDiferido&) = delete;
  // The one open on this thread, or null.
  static TRenderDiferido* Activo();
  // Whether the step put its rendering off, and where the PDF goes.
  bool Tomado = false;
  QString Archivo;

 private:
  TRenderDiferido* fAnterior;
};

// The set of a document printed with none handed in (empty until someone
// fills it: no kind names, no template, so no PDF). The program itself never
// fills it.
TServiciosImpresion& ServiciosImpresion();

// Connects the kind names, the templates and the configuration of the
// process's catalogues (each must outlive the set).
void Conecto_ServiciosImpresion(TServiciosImpresion& s, _Tipos_Doc_DGI& tipos, TPlantillas& plantillas,
                                const __efactConfig& config);
