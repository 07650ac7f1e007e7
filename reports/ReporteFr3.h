#pragma once
// TReporteFr3: the one object through which a report is rendered. It holds
// the template bytes, named datasets filled record by record with text
// values, and the report engine that binds them to the template, prepares the
// pages and writes the PDF.
//
//   TReporteFr3 r;
//   r.Inicializar();
//   r.LoadTemplateFromStream(templateBytes);
//   r.setDestinationDirectory(folder);
//   r.setReportFile("111A0000000001");
//   TReportDataSet& cab = r.DataSets.AddReportDataSet("XMLCABEZAL");
//   cab.AddData("CLIENTE", QStringLiteral("ACME S.A."), 0);
//   cab.AddData("TOTAL", 1220.0, 0);          // "#,##0.00"
//   r.AddReport();                              // raises "Plantilla invalida"
//   QString pdf = r.SaveAsPdf();                // empty when nothing was written
//
// Every value reaches the template as text; numbers and dates are formatted
// when a value is added (AddData) or when the dataset is built (by field type).

#include "common/FieldType.h"
#include "reports/engine/FrReport.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

#include <deque>
#include <memory>
#include <stdexcept>

namespace HttpsClient {
class THttpsClient;
}
class TUnzip;
class DBConn;
class TImpQuery;
class QComboBox;
class QTreeWidget;

// Raised by the holder: "Plantilla invalida", a dataset name that is no
// identifier, a record number out of range, a template that cannot be saved.
class ReportError : public std::runtime_error {
 public:
  explicit ReportError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// Field types (common/FieldType.h): only some of them change how a value is written.

// A list whose items keep their address while others are added.
template <typename T>
class TReportCollection {
 public:
  T& add() { return items_.emplace_back(); }
  // 0-based; std::out_of_range outside the list.
  T& get_item(int index) { return items_.at(size_t(index)); }
  const T& get_item(int index) const { return items_.at(size_t(index)); }
  int count() const { return int(items_.size()); }
  void clear() { items_.clear(); }

  auto begin() { return items_.begin(); }
  auto end() { return items_.end(); }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

 protected:
  std::deque<T> items_;
};

struct TReportDataSetsDatum {
  QString Field;
  QString ValueStr;        // as passed in
  QString ValueFormatted;  // as written into the datapacket
};

class TReportDataSetsData : public TReportCollection<TReportDataSetsDatum> {
 public:
  // The entry of that name (ignoring case, the last one) or a new one; its ValueStr becomes Value.
  TReportDataSetsDatum& addData(const QString& Field, const QString& Value);
  QString Get_Data(const QString& Field) const;
  QString Get_DataFormatted(const QString& Field) const;
  // Sets ValueFormatted of the last entry of that name; nothing when there is none.
  void Set_Data(const QString& Field, const QString& Value);
  const TReportDataSetsDatum* find(const QString& Field) const;
};

struct TReportRecord {
  TReportDataSetsData Data;

  void addData(const QString& Field, const QString& Value) { Data.addData(Field, Value); }
  QString GetValue(const QString& Field) const { return Data.Get_Data(Field); }
  // Name of the value at that 0-based position; empty past the end.
  QString GetFieldName(int Index) const;
};

using TReportRecords = TReportCollection<TReportRecord>;

struct TReportDataSetsField {
  QString Field;
  TFieldType FieldType = ftUnknown;
  int FielSize = 0;    // width declared in the datapacket
  QString Format;      // display pattern
  QString FormatIN;    // input pattern of date fields ("YYYYMMDD")
};

class TReportDataSetsFields : public TReportCollection<TReportDataSetsField> {
 public:
  // A new field of size 200.
  TReportDataSetsField& add();
};

// The dataset as the report reads it: text columns in field order.
struct TClientDataSet {
  QString Name;
  QStringList FieldNames;
  QList<QStringList> Rows;
};

// What the template binds to: UserName is the name the template refers to.
struct TfrxDBDataset {
  QString Name;
  QString UserName;
  const TClientDataSet* DataSet = nullptr;  // none: the template sees no data
};

class TReportDataSet {
 public:
  TReportDataSetsFields Fields;
  QByteArray Data;  // the datapacket
  QString FFileName;  // the rowset file, when one was written
  QString FHtmlFile;
  QStringList Html;
  QStringList HtmlOriginal;
  QString fHtmlTag;
  std::unique_ptr<TClientDataSet> ClientDataSet;
  std::unique_ptr<TfrxDBDataset> FrDataSet;
  QString FFilter;
  QString DataSetName;
  TReportRecords Records;

  QString HtmlFile() const { return FHtmlFile; }
  void setHtmlFile(const QString& v) { FHtmlFile = v; }
  QString HtmlTag() const { return fHtmlTag; }
  void setHtmlTag(const QString& v);
  QString Filter() const { return FFilter; }
  void setFilter(const QString& v) { FFilter = v; }

  // The field of that name (ignoring case, the last one) or a new ftString field of size 200.
  TReportDataSetsField& AddField(const QString& FieldName);
  TReportDataSetsField* Get_Field(const QString& FieldName);
  TReportRecord& AddRecord();

  // RecordNum 0: the last record (one is made when there is none); n: the
  // n-th record. The text variant appends one record for a number past the
  // end; the others raise ReportError then.
  void AddData(const QString& FieldName, const QString& Value, int RecordNum);
  void AddData(const QString& FieldName, int Value, int RecordNum);
  void AddData(const QString& FieldName, double Value, int RecordNum);

  // Writes the datapacket into Data and binds the dataset (when it has
  // fields); without UseStream also the rowset file NAME.xml in DestinationDirectory.
  // With UseStream and Packet false only the dataset is bound: Data stays empty.
  void BuildDataPacket(const QString& DestinationDirectory, bool UseStream, bool Packet = true);
  // Frees the datapacket and the bound datasets, clears fields and records.
  void Clear();

  // Html := a copy of HtmlOriginal per record, "<#FIELD>" (any case) replaced
  // by the record's formatted values, trimmed. With a FilterField only the
  // records whose value of that field equals FilterValue (case counts).
  void BuildHtml(const QString& FilterValue, const QString& FilterField);

  // Loaders: the field definitions are replaced, the records already there stay.
  // One field per query field (name and type; float types print "#,##0.00"),
  // then one record per row of the query, opened again, values as text.
  void AddDataFromQuery(TImpQuery& Cons);
  // One field per column, named by its caption (FieldNameFromCaption); one
  // record per top-level item: column 0 its text, column j its j-th text.
  void AddDataFromListView(QTreeWidget* Lista);
  // The same from an extended list view (app/ListViewEx.h): column 0 the
  // item's caption, column j its (j-1)-th sub-item, which it must have.
  template <class ListViewEx>
  void AddDataFromListViewEx(ListViewEx& Lista) {
    QStringList captions;
    for (int c = 0; c < Lista.Columns().Count(); ++c) captions << Lista.Columns()[c]->Caption();
    QList<QStringList> filas;
    for (int i = 0; i < Lista.Items().Count(); ++i) {
      const auto* item = Lista.Items()[i];
      QStringList fila{item->Caption()};
      for (int j = 1; j < captions.size(); ++j) fila << item->SubItems().Strings(j - 1);
      filas << fila;
    }
    AddDataFromColumns(captions, filas);
  }
  // A caption with every blank and "/" made "_".
  static QString FieldNameFromCaption(const QString& Caption);

 private:
  void AddDataFromColumns(const QStringList& Captions, const QList<QStringList>& Filas);
  TReportDataSetsField& fieldForValue(const QString& FieldName, bool real);
  TReportRecord& recordFor(int RecordNum, bool mayAppend);
};

class TReportDataSets : public TReportCollection<TReportDataSet> {
 public:
  // The dataset of that name (ignoring case, the last one) or a new one. The
  // name must be an identifier (letters, digits, "_", not starting with a digit).
  TReportDataSet& AddReportDataSet(const QString& DataSetName);
  TReportDataSet* get_DataSetName(const QString& DataSetName);
};

// Tags of a text template: "[name]" places, filled from the dataset that has a field of that name.
struct TReportTagItem {
  int Inicio = 0;      // 1-based position of "["
  int Fin = 0;         // position just after "]"
  int linea = 0;       // 0-based line
  int Alineacion = 0;  // 0 left, 1 right, 2 centre
};

struct TReportTag {
  QString Nombre;  // lower case
  TReportDataSet* Dataset = nullptr;
  TReportCollection<TReportTagItem> Items;
};

class TReportTags : public TReportCollection<TReportTag> {
 public:
  // The tag of that name ignoring case (the last one), or a new one named in lower case.
  TReportTag& get_Tag(const QString& TagName);
};

// Template names by program; nothing in the program fills it but addTemplateName.
struct TReportTemplateName {
  QString App;  // the program's name, upper case
  QString Name;
  QString Desc;
};

class TReportTemplateNames : public TReportCollection<TReportTemplateName> {
 public:
  // This program's entry of that name (ignoring case, the last one), else a new one.
  TReportTemplateName& addTemplateName(const QString& Name, const QString& Desc);
  // The combo's items become the names of this program's entries, in order.
  void cargo_combo(QComboBox* combo) const;
};

class TReporteFr3 {
 public:
  TReporteFr3();
  // Templates kept in the tables REPORT01 (names) and REPORT02 (base64 text
  // in rows of 200 characters) of Db, created when missing; PrintScaling off.
  explicit TReporteFr3(DBConn& Db);
  ~TReporteFr3();
  TReporteFr3(const TReporteFr3&) = delete;
  TReporteFr3& operator=(const TReporteFr3&) = delete;

  // Where the template download goes ("http://host[:port]"); empty (the
  // default): downloads fail. The path is /templates/<program>/<name>.fr3.
  static void setTemplateServer(const QString& baseUrl);
  static QString TemplateServer();

  // ---- properties ----
  QString PrinterName() const { return FPrinter; }
  void setPrinterName(const QString& v) { FPrinter = v; }
  QString Extension() const { return FExtension; }
  void setExtension(const QString& v) { FExtension = v; }
  int Copies() const { return fcopies; }
  void setCopies(int v) { fcopies = v; }
  QString ReportName() const { return fReportName; }
  // Then, with no template loaded: NAME.fr3 of the current folder, else a
  // download saved under that name. Always empties the datasets.
  void setReportName(const QString& v);
  QString ReportFile() const { return fReportFileName; }
  void setReportFile(const QString& v) { fReportFileName = v; }
  QString ReportDescription() const { return fReportDescription; }
  // With the template tables also stored in the row of ReportName.
  void setReportDescription(const QString& v);
  QString TemplateFile() const { return fTemplateFile; }
  // Loads the template from that file when it exists.
  void setTemplateFile(const QString& v);
  QString DestinationDirectory() const { return FDestinationDirectory; }
  void setDestinationDirectory(const QString& v) { FDestinationDirectory = withSeparator(v); }
  QString SourceDirectory() const { return fSourceDirectory; }
  void setSourceDirectory(const QString& v) { fSourceDirectory = withSeparator(v); }
  bool OpenResult() const { return fOpenResult; }
  void setOpenResult(bool v) { fOpenResult = v; }
  bool AddFonts() const { return fAddFonts; }
  void setAddFonts(bool v) { fAddFonts = v; }
  bool PrintScaling() const { return fPrintScaling; }
  void setPrintScaling(bool v) { fPrintScaling = v; }
  bool UseStream() const { return fUseStream; }
  void setUseStream(bool v) { fUseStream = v; }
  // Whether the datasets' XML datapackets are written into their Data streams
  // (a rowset file, without UseStream, is always written).
  bool DataPacket() const { return fDataPacket; }
  void setDataPacket(bool v) { fDataPacket = v; }
  bool Ixml() const { return fIxml; }
  void setIxml(bool v) { fIxml = v; }
  bool PdfDocument() const { return fDocument; }
  void setPdfDocument(bool v) { fDocument = v; }
  bool PrintDocument() const { return fPrint; }
  void setPrintDocument(bool v) { fPrint = v; }
  bool HtmlDocument() const { return fHtml; }
  void setHtmlDocument(bool v) { fHtml = v; }
  bool XlsDocument() const { return fXlsDocument; }
  void setXlsDocument(bool v) { fXlsDocument = v; }

  // ---- preparation ----
  // Readies the holder for a new report: no template, datasets, pages or picture.
  void Inicializar();
  void Inicializar_DataSets();
  void ClearDataSets();

  // ---- template ----
  // False (and no template) for empty bytes.
  bool LoadTemplateFromStream(const QByteArray& Ms);
  // GET of "/templates/<program>/<Name>.fr3" on the template server; the
  // answer is the template in base64. False, said in the log, when no
  // template came: no server, another status than 200, a body that is not
  // base64 or decodes to no template. Then nothing is kept or stored.
  bool DownloadTemplate(const QString& Name);
  bool TemplateLoaded() const { return !MsTemplate.isEmpty(); }
  // Raises ReportError when the file cannot be written.
  void SaveTemplate(const QString& Filename) const;
  // The picture for the objects named "QR", read from image bytes (made when none is set).
  void LoadQRStream(const QByteArray& Source);

  // ---- rendering ----
  // Builds the datasets and prepares the pages, after those prepared since
  // Inicializar. Raises ReportError("Plantilla invalida") without a template,
  // fr::TemplateError for one the engine cannot read.
  void AddReport();
  // Writes DestinationDirectory + ReportFile + ".pdf" (or into PdfStream when
  // set) and returns that path; empty text when nothing was written.
  QString SaveAsPdf();
  // The prepared pages as a PDF into Ms (replacing its content); false when not written.
  bool SaveAsPdfStream(QByteArray& Ms);

  // ---- other outputs (each on a filled, prepared holder) ----
  // Prints the prepared pages on PrinterName (Copies, at least 1), or on the
  // printer chosen in the printer dialog. False when nothing was printed.
  bool Print();
  // The installed printers' names.
  void PrintList(QStringList& l) const;
  // HTML: the datasets' HTML files merged (when one exists) into the file
  // ReportFile (else ReportName) names, else the prepared pages as the PDF
  // shows them, centred one under another, in one file DestinationDirectory +
  // that name + ".html" (no second ".html" for a name that ends in it). The
  // path written; empty when nothing was (a file that cannot be replaced
  // gives the PDF's message).
  QString SaveAsHtml();
  // Lines of the first dataset's HTML file with the detail tags filled.
  QStringList MergeHtml();
  // The rowset files and a print-job file DestinationDirectory + Filename +
  // ".ixml" naming them and the template; its path, empty when not written.
  // The template is checked first as AddReport checks it (and raises alike).
  QString SaveAsIXml(const QString& Filename);
  // Spreadsheets are not written: empty text.
  QString SaveAsXls();
  // The path a Word document would get; writes nothing.
  QString SaveAsDoc(const QString& Filename);
  // SourceDirectory + Filename + ".docx" with each "DATASET.FIELD" filled, the
  // n-th occurrence from the n-th record, written as DestinationDirectory +
  // Filename + ".docx" (every byte outside the placeholders as it was); that
  // path. Raises ReportError for a missing or unreadable source.
  QString SaveAsDocX(const QString& Filename);
  // A text template (Extension not "FR3") filled into DestinationDirectory +
  // Filename + "." + Extension; that path, empty when nothing was written.
  QString SaveDoc(const QString& Filename);
  void ParseTextTags();
  void FillTextTemplate();
  // The destination dialog, then the chosen output. True when that output
  // was written or printed.
  bool Execute(bool abrir);

  TReportTags Tags;

  // Engine warnings and the holder's own notes (without one: qWarning).
  void setLogger(fr::Logger logger);

  // ---- the holder's parts ----
  QByteArray MsTemplate;
  QByteArray MsResult;
  std::unique_ptr<fr::Report> Reporte;
  // ---- templates in tables (only with a database) ----
  // The code of that name; 0 when there is none, -1 without a database. A
  // positive code also sets Extension from its row.
  int TemplateCode(const QString& Name);
  // MsTemplate := the stored template of that name (empty when it has no rows).
  void LoadTemplate(const QString& ReportName);
  // Replaces the rows of a code by text in pieces of 200, in one transaction.
  void SaveTemplateText(int Code, const QString& Text);
  // Loads a file as the template of a name that has a row, and stores it
  // with the file's extension. False for a missing file or an unknown name.
  bool LoadTemplateFromFile(const QString& ReportName, const QString& Filename);
  bool TemplateNameExists(const QString& Name);
  // (Re)creates the row of a name under a new code.
  void AddTemplateName(const QString& Name);
  // After the user confirms: the rows of that name's template.
  void DeleteTemplate(const QString& ReportName);
  // One item per template by code: caption the name, column 1 the
  // description, the code in Qt::UserRole.
  void TemplatesListView(QTreeWidget* l);

  std::unique_ptr<TImpQuery> Cons;  // forward-only, on the holder's database
  TReportTemplateNames TemplateNames;
  std::unique_ptr<TUnzip> Unzip;  // kept for callers; the holder does not use it
  std::unique_ptr<QImage> QR;     // shown in the objects named "QR"; owned, freed by Inicializar
  TReportDataSets DataSets;
  QByteArray* PdfStream = nullptr;  // caller's: when set, PDF output goes there and no file is written

 private:
  static QString withSeparator(const QString& dir);
  void log(const QString& line) const;
  void newReport();
  HttpsClient::THttpsClient& Pag();

  QString fTemplateFile;
  QString fReportName;
  QString fReportFileName;
  QString fReportDescription;
  QString FDestinationDirectory;
  QString fSourceDirectory;
  QString FPrinter;
  // Until Inicializar: no template kind, datasets also written as files.
  QString FExtension;
  int fcopies = 0;
  bool fOpenResult = false;
  bool fAddFonts = true;
  bool fPrintScaling = true;
  bool fUseStream = false;
  bool fDataPacket = true;
  bool fIxml = false;
  bool fDocument = false;
  bool fPrint = false;
  bool fHtml = false;
  bool fXlsDocument = false;
  void creoTablas();
  // SaveAsHtml; `compuesto`: ReportFile already holds the whole path the
  // pages go to (the destination dialog's choice composes it).
  QString guardoHtml(bool compuesto);
  // Deletes an existing output file; false (and the error dialog) when it cannot.
  bool quitoDestino(const QString& target) const;
  // Stores a downloaded template's bytes as the template Name of the tables.
  void guardoDescargada(const QString& Name, const QByteArray& plantilla);
  // The template as the engine reads it (kept while MsTemplate stays the same).
  // Raises ReportError("Plantilla invalida") when there is none, the engine's
  // fr::TemplateError when it cannot be read.
  const fr::Template& plantillaLeida();

  DBConn* fDb = nullptr;
  fr::Logger logger_;
  std::unique_ptr<HttpsClient::THttpsClient> pag_;  // made on the first download
  QByteArray parsedBytes_;                  // the template bytes parsed_ was read from
  std::unique_ptr<fr::Template> parsed_;
};
