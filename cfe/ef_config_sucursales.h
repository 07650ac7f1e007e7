#pragma once
// Further operations of the configuration: the issuer's branches (table
// DGI00011) in a list view and the choice of the current branch, printing or
// previewing a document's stored PDF, and the messages that say which
// document was issued.
//
// The branch operations need a configuration made with a database (they
// raise std::logic_error otherwise); database errors raise EDatabaseError.

#include "common/FilaLista.h"

#include <QString>
#include <QStringList>
#include <functional>

class __efactConfig;

// ---- branches ----

// The rows of the branch list view (`cargo_sucursales`, app/Llenadores), one
// per branch, by id: caption the id, then nombre, codcomercio, codterminal,
// codsucursal, aliasdatos, aliasfact and direccion.
QList<TFilaLista> filas_sucursales(__efactConfig& config);
// Replaces the table by the rows (the texts of each list item, in the order
// of `filas_sucursales`), in list order, with the ids renumbered from 1
// (captions are not read). One transaction: a failed statement, or a branch
// number that is not an integer, raises and leaves the old rows.
void salvo_filas_sucursales(__efactConfig& config, const QList<QStringList>& filas);
// Sets the branch fields of the configuration (sucursal, CodTerminal,
// Sucursal_Nombre, direccionSucursal, CodComercio) from the branch with both
// aliases (IdSuc <= 0) or with that id; when none matches, from the branch
// with the lowest id; an empty table leaves them unchanged.
void seteo_sucursal_por_alias(__efactConfig& config, const QString& AliasDatos, const QString& AliasFact, int IdSuc);

// ---- printing a stored PDF ----

// The platform's PDF printing: what a print of a stored PDF needs of it.
class TImpresoraPdf {
 public:
  virtual ~TImpresoraPdf() = default;
  // True when the file is a PDF that can be read.
  virtual bool carga(const QString& archivo) = 0;
  // The names of the printers the system offers.
  virtual QStringList impresoras() = 0;
  // The print setup dialog, starting from `impresora` and `copias` and
  // leaving the user's choice in them; false when it was cancelled or cannot
  // be shown.
  virtual bool dialogo(QString& impresora, int& copias) = 0;
  // Prints the file; an empty printer name means the system's default.
  // Raises ECfeError when the printing system refuses or does not answer.
  virtual void imprime(const QString& archivo, const QString& impresora, int copias) = 0;
};

// Printing through CUPS: `pdfinfo` tells whether a file loads, the printers
// come from Qt's print support, the setup dialog is QPrintDialog (only with a
// display), and the job goes to `lp`. The two programs may be replaced.
class TImpresoraPdfLp : public TImpresoraPdf {
 public:
  explicit TImpresoraPdfLp(QString programaLp = QStringLiteral("lp"),
                           QString programaPdfinfo = QStringLiteral("pdfinfo"));
  bool carga(const QString& archivo) override;
  QStringList impresoras() override;
  bool dialogo(QString& impresora, int& copias) override;
  void imprime(const QString& archivo, const QString& impresora, int copias) override;
  // Longest wait for either program, in milliseconds.
  int espera = 60000;

 private:
  QString fLp;
  QString fPdfinfo;
};

// The stored PDF of a document: dirRemitos for kind "181", else dirPdf, then
// TipoDoc + Serie + the number in ten digits + ".pdf". Raises ECfeError for a
// kind or series that could leave the folder, EConvertError for a number that
// is not an integer.
QString archivo_PDF_guardado(const __efactConfig& config, const QString& TipoDoc, const QString& Serie,
                             const QString& Numero);

// Opens the stored PDF with the desktop (vista_previa) or prints it: on the
// printer named `impresora` when there is one of that name, else after the
// setup dialog; `copias` 0 prints one. A missing file shows "No se encontro
// archivo " + the path. True when the file was opened or printed; false when
// it is missing, does not load, could not be opened or the dialog was
// cancelled. A printing failure raises ECfeError.
bool imprimir_PDF(const __efactConfig& config, TImpresoraPdf& impresora, bool vista_previa, const QString& TipoDoc,
                  const QString& Serie, const QString& Numero, const QString& nombreImpresora, int copias);

// ---- issue messages ----

// The kind's name of a CFE type (the document-kind catalogue's doy_Nombre).
using TNombreTipoCFE = std::function<QString(const QString& tipoCFE)>;

// "Emitido : " + name + " " + serie + " " + Numero; with `preguntar` as a
// question ". ¿Desea imprimir el documento?" (buttons No and OK): true when
// OK was pressed. Without it one OK button, and false.
bool mostrar_Numero_Documento(const TNombreTipoCFE& doy_Nombre, const QString& tipoCFE, const QString& serie,
                              const QString& Numero, bool preguntar);
void mostrar_Numero_Documento(const TNombreTipoCFE& doy_Nombre, const QString& tipoCFE, const QString& serie,
                              int Numero);
