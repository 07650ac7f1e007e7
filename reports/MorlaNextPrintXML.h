#pragma once
// A print job: the ".ixml" file that tells the maker's print helper what to
// print (copies, printer, export file, background picture, template and the
// named data files that feed it), the start of that helper, the template
// catalogue the print-parameters dialog lists, and the rendering of a job
// inside this program (MorlaNextPrintRender.cpp).

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

class TLogFile;
namespace fr {
class Report;
struct Page;
}  // namespace fr

// A job or data file that cannot be written or read, a catalogue or job that
// is not XML, a missing attribute, an output that did not happen.
class PrintJobError : public std::runtime_error {
 public:
  explicit PrintJobError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// One named data set of a job: a rowset file on disk, or a datapacket held in
// memory (then pathtofile is empty).
struct TDataFile {
  QString name;
  QString pathtofile;
  QByteArray StreamData;
};

class TDataFiles {
 public:
  TDataFile& add();
  int count() const { return int(items_.size()); }
  // Null outside 0..count()-1.
  TDataFile* get_item(int i);
  const TDataFile* get_item(int i) const;
  // Keeps a copy of the whole stream.
  TDataFile& addDataStream(const QString& name, const QByteArray& Stream);
  TDataFile& addDataFile(const QString& name, const QString& pathtofile);
  void Clear() { items_.clear(); }
  // The last item of exactly that name (letter case included); null when none.
  TDataFile* Get_Data_File(const QString& DataName);

 private:
  std::vector<std::unique_ptr<TDataFile>> items_;
};

// One entry of the template catalogue.
struct TTemplate {
  QString filename;
  QString image;  // background picture; may be empty
};

struct TTemplateEntry {
  QString name;  // the text the list shows
  TTemplate plantilla;
};

// What the print-parameters dialog hands back after OK.
struct TOpcionesImpresion {
  TTemplate plantilla;      // of the selected entry
  bool impresion = true;    // "Impresión" ticked
  int copias = 1;           // "Cant. Copias", already checked as a whole number
  bool vistaPrevia = false; // "Vista Previa" ticked
  int impresoraIndex = 0;   // 0: the empty entry, the default printer
  QString impresora;
  bool exportacion = false; // "Exportación" ticked
  int tipoIndex = -1;       // -1: no export type selected
  QString tipo;             // "PDF", "HTML", ...
  QString archivo;
  bool enviarMail = false;
};

// Shows the dialog for templates of kind stype; nothing after Cancel.
using TSelectorParametros = std::function<std::optional<TOpcionesImpresion>(const QString& stype)>;

// The process-wide dialog of the jobs that name none (the program installs the
// Qt form); returns the previous one. Until one is installed nobody can
// answer: see ParametrosSinPantalla.
TSelectorParametros setSelectorParametros(TSelectorParametros selector);
// Nobody can answer the dialog: taken as Cancel, and said.
std::optional<TOpcionesImpresion> ParametrosSinPantalla();

class TMorlaNextPrintXML {
 public:
  TMorlaNextPrintXML();
  ~TMorlaNextPrintXML();
  TMorlaNextPrintXML(const TMorlaNextPrintXML&) = delete;
  TMorlaNextPrintXML& operator=(const TMorlaNextPrintXML&) = delete;

  QString template_;                     // template file (".fr3") named in the job
  const QByteArray* EPlantilla = nullptr;  // template content, not owned
  QString backPicture;                   // written as picture_path
  int copies = 0;
  QString printer;                       // "-2" preview, "0" default printer, else a name
  QString savetofile;
  QString tempdir;                       // empty: the TEMP folder
  bool send_mail = false;
  bool deleteafterprint = false;
  QImage QR;
  TDataFiles datafiles;
  int anchoRenglon = 0;                  // > 0: roll paper whose height follows the lines
  double sizeCmBase = 0;
  double sizeCmPixelBase = 0;
  QByteArray* PDFStream = nullptr;       // not owned
  TLogFile* Log = nullptr;               // not owned
  bool AddFonts = false;

  // The helper is waited for this long, then killed.
  int esperaSegundos = 60;
  // The print-parameters dialog; by default the process-wide one.
  TSelectorParametros selectorParametros;
  // The report library's print step; by default the system's default printer.
  // Returns false when nothing was printed.
  std::function<bool(const fr::Report&)> imprimirReporte;

  // The job text (all nine attributes) into Ms, replacing what it held.
  void generoIXMLStream(QByteArray& Ms) const;
  // Writes the job file (in tempdir, else TEMP) and returns its full name.
  // Raises PrintJobError when it cannot be written.
  QString generoIXML(const QString& stype, bool ShowCustomizationForm, bool Esperar);
  // Writes the job in TEMP and starts the print helper, waiting for it when
  // Esperar is set. False when the helper could not be started, failed, or
  // had to be killed after the wait. Raises as generoIXML.
  bool print(const QString& stype, bool ShowCustomizationForm, bool Esperar);

  // Renders the job read from the file; functionality 1 would open the
  // report designer, which this program does not have (logged).
  void pdfIXML(const QString& filename, int functionality, const QString& ArchivoDestino, bool AgregarFonts);
  // Renders the job (the stream wins over the file) with this object's data
  // files: to ArchivoDestino when it ends in ".pdf", else into PDFStream when
  // ArchivoDestino is empty; imprimirDoc also prints it.
  void pdfEFact(const QString& filename, const QByteArray* FileStream, const QString& ArchivoDestino,
                bool imprimirDoc);

  // The dialog's choices, as the job writers take them.
  void tomoOpciones(const TOpcionesImpresion& o);

 private:
  enum class Atributos { Todos, Imprimir };
  QString textoIXML(Atributos set) const;
  QString escriboIXML(const QString& folder, Atributos set) const;
  void pidoParametros(const QString& stype);
  void log(const QString& text) const;
};

// Height, in centimetres, of the page's band or object of that name: its
// height in report units times sizeCmBase over sizeCmPixelBase; 0 when there
// is none, or sizeCmPixelBase is not positive, or either is no finite number.
double doy_alto_cm(const fr::Page& page, const QString& name, double sizeCmBase, double sizeCmPixelBase);
// The roll paper's height in millimetres for L lines.
double doy_alto_rollo_mm(const fr::Page& page, qsizetype L, double sizeCmBase, double sizeCmPixelBase);

// The helper's program name and the folder its catalogue and default install
// live in ("MorlaNextPrint.ini", section TEMPLATES, FOLDER).
QString doy_nombre_impresor();
QString doy_carpeta_plantillas();
// The template catalogue file of this executable.
QString doy_archivo_catalogo();
// The entries of kind stype, in file order. Empty when the catalogue does not
// exist; raises PrintJobError when it is not XML.
QList<TTemplateEntry> leo_catalogo_plantillas(const QString& stype);

// Starts program with its arguments in folder (empty: the current one) and
// waits up to seconds for it. True only when it ended in time with exit code
// 0; a program still running then is killed. `show` has no meaning here: the
// helper opens no console.
bool Ejecuto_y_Espero(const QString& program, const QStringList& arguments, bool show, int seconds,
                      const QString& folder);

// A file name in folder made of prefix, a random number and suffix that no
// file holds yet; the file is created empty so no one else takes it.
QString creo_archivo_unico(const QString& folder, const QString& prefix, const QString& suffix);
