#pragma once
// The envelope's PDF step: a registered document's PDF in the envelope's PDF
// folder, rendered here or handed to the worker pool, and then, for a new
// authorisation, its mail. It reads the envelope's print settings and
// connections and notes on the envelope what it missed (PdfNoGenerados,
// Avisos); it never touches the register.
//
//   TPasoPdf paso(sobre);
//   paso.Pdf_y_Mail(doc, fila.Nueva, {abrir_pdf, ajustarAdenda});

#include <QList>
#include <QString>

class _EDocumento;
class _ESobre;
class _PdfEFact;
struct TPdfTerminado;

struct TOpcionesPdf {
  bool abrir_pdf = false;      // the shell opens the PDF once written (never with the pool)
  bool ajustarAdenda = false;  // the addendum is fitted to the template
};

class TPasoPdf {
 public:
  explicit TPasoPdf(_ESobre& sobre) : sobre_(sobre) {}

  // The document's PDF, then its mail when `nuevo`. A PDF or a mail that
  // fails is noted, never raised.
  void Pdf_y_Mail(_EDocumento& d, bool nuevo, const TOpcionesPdf& opciones);
  // Renders the document's PDF into `pdf` and writes it in the PDF folder;
  // true when written.
  bool Genero(_EDocumento& Doc, const TOpcionesPdf& opciones, _PdfEFact& pdf);
  // Collects the pool's PDFs done so far (all of them with `esperar`) and
  // runs the mail of each new authorisation.
  void Recojo(bool esperar);

 private:
  void termino(QList<TPdfTerminado> terminados);

  _ESobre& sobre_;
};
