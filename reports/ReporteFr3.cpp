/*
 * Holds a report's template bytes and its named datasets, and drives the engine from them. Values
 * are added to records as text under field names that match ignoring case. BuildDataPacket then
 * converts each record's values by field type, writes the XML datapacket and builds the text rows
 * the engine binds. AddReport builds every dataset, reads the template (parsed once per byte
 * content), binds the datasets and the QR picture, and prepares the pages. SaveAsPdf then exports
 * them to a file or to the caller's stream. Templates come from bytes, a file, NAME.fr3 in the
 * current folder, the template tables or the template server, and a download is checked to decode
 * and parse before it is kept.
 */
#include "reports/ReporteFr3.h"

#include "common/Base64.h"
#include "common/Funciones.h"
#include "common/HttpsClient.h"
#include "common/ImpQuery.h"
#include "common/Obj_Zip.h"
#include "common/XMLGenDataPacket.h"
#include "platform/Environment.h"
#include "platform/Shell.h"
#include "reports/ReportFormats.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>
#include <QtDebug>

namespace {

// Names equal ignoring case have the same length: most others are told apart
// without comparing. ASCII names (all of them, in practice) are folded here
// letter by letter: Qt's case-insensitive compare costs many times more, and
// filling a dataset looks every value's name up among its fields.
bool sameName(const QString& a, const QString& b) {
  // Equal length is checked first, so most different names are rejected without looking at a
  // character.
  const qsizetype n = a.size();
  if (n != b.size()) return false;
  const QChar* x = a.constData();
  const QChar* y = b.constData();
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t c = x[i].unicode(), d = y[i].unicode();
    if (c == d) continue;
    // Any character outside ASCII hands the whole pair to Qt's case-insensitive compare, so such
    // names are still folded.
    if (c >= 0x80 || d >= 0x80) return a.compare(b, Qt::CaseInsensitive) == 0;
    // Setting bit 0x20 lowers an ASCII capital: 'O' (0x4F) and 'o' (0x6F) both give 0x6F. The
    // range check stops pairs such as '[' (0x5B) and '{' (0x7B) from counting as equal, since they
    // also meet at 0x7B.
    const char16_t lower = c | 0x20;
    if (lower != (d | 0x20) || lower < u'a' || lower > u'z') return false;
  }
  return true;
}

QString& templateServer() {
  // A function-local static: one server address shared by every holder in the process. It is empty
  // until setTemplateServer sets it.
  static QString url;
  return url;
}

// A name that may become a file name in the current folder: no folders, no "..".
bool safeFileName(const QString& name) {
  // Blank names, either slash, a drive colon, "." and any name containing "..", even "a..b", are
  // refused, so NAME.fr3 stays in the current folder.
  return !name.trimmed().isEmpty() && !name.contains(u'/') && !name.contains(u'\\') && !name.contains(u':') &&
         name != QLatin1String(".") && !name.contains(QLatin1String(".."));
}

}  // namespace

// ---------------------------------------------------------------- values

TReportDataSetsDatum& TReportDataSetsData::addData(const QString& Field, const QString& Value) {
  // find is const but returns an entry of this object's own list. An existing entry is reused:
  // adding "Total" after "TOTAL" changes TOTAL's value and keeps its spelling.
  TReportDataSetsDatum* d = const_cast<TReportDataSetsDatum*>(find(Field));
  if (!d) {
    d = &add();
    d->Field = Field;
  }
  d->ValueStr = Value;
  return *d;
}

const TReportDataSetsDatum* TReportDataSetsData::find(const QString& Field) const {
  // Searching from the end makes the latest entry of a name win when several exist.
  for (auto it = items_.rbegin(); it != items_.rend(); ++it)
    if (sameName(it->Field, Field)) return &*it;
  return nullptr;
}

QString TReportDataSetsData::Get_Data(const QString& Field) const {
  const TReportDataSetsDatum* d = find(Field);
  return d ? d->ValueStr : QString();
}

QString TReportDataSetsData::Get_DataFormatted(const QString& Field) const {
  const TReportDataSetsDatum* d = find(Field);
  return d ? d->ValueFormatted : QString();
}

void TReportDataSetsData::Set_Data(const QString& Field, const QString& Value) {
  // BuildDataPacket writes ValueFormatted again for every field it finds, so a value set here
  // lasts only until the next build.
  if (auto* d = const_cast<TReportDataSetsDatum*>(find(Field))) d->ValueFormatted = Value;
}

QString TReportRecord::GetFieldName(int Index) const {
  // An index out of range gives empty text instead of the out_of_range that get_item raises.
  return Index >= 0 && Index < Data.count() ? Data.get_item(Index).Field : QString();
}

TReportDataSetsField& TReportDataSetsFields::add() {
  TReportDataSetsField& f = TReportCollection::add();
  // Every field made through this add is declared to the datapacket 200 wide, including those made
  // by AddField and fieldForValue.
  f.FielSize = 200;
  return f;
}

// ---------------------------------------------------------------- one dataset

void TReportDataSet::setHtmlTag(const QString& v) { fHtmlTag = v.toUpper(); }

TReportDataSetsField* TReportDataSet::Get_Field(const QString& FieldName) {
  // Walks backwards, so the last field of the name is found, as find does for values.
  for (auto it = Fields.end(); it != Fields.begin();) {
    --it;
    if (sameName(it->Field, FieldName)) return &*it;
  }
  return nullptr;
}

TReportDataSetsField& TReportDataSet::AddField(const QString& FieldName) {
  // An existing field is returned unchanged; its type and formats stay what they were.
  if (TReportDataSetsField* f = Get_Field(FieldName)) return *f;
  TReportDataSetsField& f = Fields.add();
  f.Field = FieldName;
  f.FieldType = ftString;
  return f;
}

TReportRecord& TReportDataSet::AddRecord() { return Records.add(); }

TReportDataSetsField& TReportDataSet::fieldForValue(const QString& FieldName, bool real) {
  // Unlike Get_Field, this looks from the front: with two fields of one name, the first one is
  // used.
  for (TReportDataSetsField& f : Fields)
    if (sameName(f.Field, FieldName)) return f;
  TReportDataSetsField& f = Fields.add();
  f.Field = FieldName;
  // A field first made for a double is text with pattern "#,##0.00". The number is formatted here,
  // so convert then passes it through unchanged, e.g. 1220.0 gives "1,220.00" under C-locale
  // settings.
  if (real) {
    f.FieldType = ftString;
    f.Format = QStringLiteral("#,##0.00");
  } else {
    // A field first made for a text or an int has no pattern: an int is then written in the
    // general format (42 gives "42"), while a field that already has "#,##0.00" gives "42.00".
    f.FieldType = ftUnknown;
  }
  return f;
}

TReportRecord& TReportDataSet::recordFor(int RecordNum, bool mayAppend) {
  // With no records, any number, even a negative one, makes the first record.
  if (Records.count() == 0) return Records.add();
  if (RecordNum == 0) return Records.get_item(Records.count() - 1);
  // Only one record is appended however large the number is: with 3 records, both 4 and 7 make the
  // fourth.
  if (RecordNum > Records.count() && mayAppend) return Records.add();
  if (RecordNum < 0 || RecordNum > Records.count())
    throw ReportError(QStringLiteral("Registro %1 fuera de rango en %2 (hay %3)")
                          .arg(RecordNum)
                          .arg(DataSetName)
                          .arg(Records.count()));
  // Numbers are 1-based: with 3 records, 2 gives the item at index 1.
  return Records.get_item(RecordNum - 1);
}

void TReportDataSet::AddData(const QString& FieldName, const QString& Value, int RecordNum) {
  // The field is registered before the value so that BuildDataPacket makes a column for it.
  fieldForValue(FieldName, false);
  recordFor(RecordNum, true).addData(FieldName, Value);
}

void TReportDataSet::AddData(const QString& FieldName, int Value, int RecordNum) {
  const TReportDataSetsField& f = fieldForValue(FieldName, false);
  // Formatted now with the field's current pattern; a number past the end raises instead of
  // appending.
  recordFor(RecordNum, false).addData(FieldName, rptfmt::FormatFloat(f.Format, Value));
}

void TReportDataSet::AddData(const QString& FieldName, double Value, int RecordNum) {
  const TReportDataSetsField& f = fieldForValue(FieldName, true);
  recordFor(RecordNum, false).addData(FieldName, rptfmt::FormatFloat(f.Format, Value));
}

namespace {

// A value as the field's type writes it.
QString convert(TReportDataSetsField& f, const QString& value) {
  switch (f.FieldType) {
    case ftInteger:
    case ftSmallint:
      // Only the leading whole number counts: "12abc" gives 12, and text with no number gives 0.
      return rptfmt::FormatFloat(f.Format, double(rptfmt::LeadingInt(value)));
    case ftFloat:
    case ftCurrency:
    case ftSingle:
      // The default pattern is stored in the field, so later values and later builds use it as
      // well.
      if (f.Format.isEmpty()) f.Format = QStringLiteral("#,##0.00");
      // Read with the separator the value was written with (the process's).
      return rptfmt::FormatFloat(f.Format, rptfmt::LeadingFloat(value));
    case ftDate:
    case ftDateTime:
    case ftTimeStamp: {
      QString text = value;
      if (f.FieldType != ftTimeStamp && UpperAscii(f.FormatIN) == QLatin1String("YYYYMMDD"))
        text = value.mid(6, 2) + u'/' + value.mid(4, 2) + u'/' + value.mid(0, 4);
      const auto parsed = rptfmt::ParseDateTime(text);
      // The default pattern is set even when the text is not a date.
      if (f.Format.isEmpty())
        f.Format = f.FieldType == ftTimeStamp ? QStringLiteral("dd/MM/yyyy hh:nn:ss") : QStringLiteral("dd/MM/yyyy");
      // A text that is no date is shown as it came.
      if (!parsed) return value;
      return rptfmt::FormatDateTime(f.Format, *parsed);
    }
    default:
      return value;
  }
}

}  // namespace

void TReportDataSet::BuildDataPacket(const QString& DestinationDirectory, bool UseStream, bool Packet) {
  // A rowset file is written from the packet, so without UseStream the packet is built even when
  // Packet is false.
  const bool writePacket = Packet || !UseStream;
  TXMLGenDataPacket packet;
  QStringList names;
  for (const TReportDataSetsField& f : Fields) {
    // Only ftGraphic fields are declared as graphics; every other type is declared as a string of
    // the field's size.
    if (writePacket) packet.AddAtribute(f.Field, f.FieldType == ftGraphic ? attGraphic : attstring, f.FielSize);
    names.append(f.Field);
  }
  auto client = std::make_unique<TClientDataSet>();
  client->Name = DataSetName;
  client->FieldNames = names;
  // Records are filled alike: where each field's value stands (the last entry
  // of its name, as find gives it) is looked up once for records whose entries
  // bear the same names in the same order, instead of by name for every value.
  const TReportRecord* shape = nullptr;
  std::vector<int> where;  // by field: the index of its value in records like shape, -1 for none
  // Names are compared exactly here, so records whose names differ only in case get their own
  // lookup.
  auto likeShape = [&shape](const TReportRecord& r) {
    if (!shape || shape->Data.count() != r.Data.count()) return false;
    for (int k = 0; k < r.Data.count(); ++k)
      if (shape->Data.get_item(k).Field != r.Data.get_item(k).Field) return false;
    return true;
  };
  for (TReportRecord& r : Records) {
    QStringList row;
    QStringList shown;
    row.reserve(Fields.count());
    // The first record always misses, since shape starts null, so where is filled before it is
    // first read.
    if (!likeShape(r)) {
      shape = &r;
      where.assign(size_t(Fields.count()), -1);
      int k = 0;
      for (const TReportDataSetsField& f : Fields) {
        // Scanning from the last entry picks the same entry find would pick.
        for (int e = r.Data.count() - 1; e >= 0; --e)
          if (sameName(r.Data.get_item(e).Field, f.Field)) {
            where[size_t(k)] = e;
            break;
          }
        ++k;
      }
    }
    int i = 0;
    for (TReportDataSetsField& f : Fields) {
      const int at = where[size_t(i)];
      TReportDataSetsDatum* d = at < 0 ? nullptr : &r.Data.get_item(at);
      ++i;
      // A field the record lacks converts empty text: a float field then shows "0.00" under the
      // default pattern, and a date field shows nothing.
      const QString value = convert(f, d ? d->ValueStr : QString());
      // Kept on the entry, so Get_DataFormatted and the HTML output read the text that was
      // written.
      if (d) d->ValueFormatted = value;
      if (writePacket) row.append(value);
      // The printed lines carry a double quote as "&quot;"; the report shows the quote.
      shown.append(value.contains(QLatin1String("&quot;")) ? QString(value).replace(QLatin1String("&quot;"), QStringLiteral("\""))
                                                        : value);
    }
    if (writePacket) packet.AddData(row);
    client->Rows.append(shown);
  }
  // Without a packet Data is emptied, so no packet from an earlier build remains.
  if (writePacket) packet.write_Stream(&Data, QString());
  else Data.clear();

  // Both bindings are dropped first, so a dataset that now has no fields leaves nothing bound and
  // AddReport skips it.
  ClientDataSet.reset();
  FrDataSet.reset();
  if (Fields.count() == 0) return;  // nothing to bind: the template sees no data
  ClientDataSet = std::move(client);
  FrDataSet = std::make_unique<TfrxDBDataset>();
  FrDataSet->Name = DataSetName;
  FrDataSet->UserName = DataSetName;
  FrDataSet->DataSet = ClientDataSet.get();
  // FFileName takes the path write_xml returns; with UseStream it keeps whatever it held before.
  if (!UseStream) FFileName = packet.write_xml(DataSetName + QStringLiteral(".xml"), DestinationDirectory);
}

void TReportDataSet::Clear() {
  Fields.clear();
  Records.clear();
  Data.clear();
  ClientDataSet.reset();
  FrDataSet.reset();
}

TReportDataSet& TReportDataSets::AddReportDataSet(const QString& DataSetName) {
  if (TReportDataSet* ds = get_DataSetName(DataSetName)) return *ds;
  // Compiled once and checked only for a new name; a refused name raises before any dataset is
  // added. "XMLCABEZAL" passes, "Detalle 1" does not.
  static const QRegularExpression identifier(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
  if (!identifier.match(DataSetName).hasMatch())
    throw ReportError(QStringLiteral("Nombre de dataset invalido: \"%1\"").arg(DataSetName));
  TReportDataSet& ds = add();
  ds.DataSetName = DataSetName;
  return ds;
}

TReportDataSet* TReportDataSets::get_DataSetName(const QString& DataSetName) {
  // The last dataset of the name, compared ignoring case, wins.
  for (auto it = items_.rbegin(); it != items_.rend(); ++it)
    if (sameName(it->DataSetName, DataSetName)) return &*it;
  return nullptr;
}

// ---------------------------------------------------------------- the holder

TReporteFr3::TReporteFr3() : Unzip(std::make_unique<TUnzip>()) { newReport(); }

// Defined here, where the types held by unique_ptr members are complete.
TReporteFr3::~TReporteFr3() = default;

void TReporteFr3::setTemplateServer(const QString& baseUrl) { templateServer() = baseUrl; }
QString TReporteFr3::TemplateServer() { return templateServer(); }

void TReporteFr3::setLogger(fr::Logger logger) {
  logger_ = std::move(logger);
  // The caller's logger goes straight to the engine. newReport later puts the holder's log back
  // there, and log forwards to this same logger.
  Reporte->setLogger(logger_);
}

void TReporteFr3::log(const QString& line) const {
  if (logger_) logger_(line);
  else qWarning().noquote() << line;
}

void TReporteFr3::newReport() {
  Reporte = std::make_unique<fr::Report>();
  // The lambda keeps this; it lives in Reporte, which the holder owns.
  Reporte->setLogger([this](const QString& line) { log(line); });
}

QString TReporteFr3::withSeparator(const QString& dir) {
  // Empty stays empty, so output paths are then relative to the current folder.
  if (dir.isEmpty() || dir.endsWith(u'/') || dir.endsWith(u'\\')) return dir;
  return dir + u'/';
}

HttpsClient::THttpsClient& TReporteFr3::Pag() {
  // The client is made on first use and then reused for every later download.
  if (!pag_) pag_ = std::make_unique<HttpsClient::THttpsClient>();
  return *pag_;
}

void TReporteFr3::Inicializar() {
  newReport();  // no template, no datasets, no prepared pages
  ClearDataSets();
  fTemplateFile.clear();
  fUseStream = true;
  fDataPacket = true;
  // The parsed template is kept. plantillaLeida compares bytes, so it reads the template again
  // only when new bytes differ.
  MsTemplate.clear();
  FExtension = QStringLiteral("FR3");
  fDocument = true;
  fPrint = true;
  fReportFileName.clear();
  QR.reset();
}

void TReporteFr3::Inicializar_DataSets() {
  // The engine's bindings are dropped as well, which ClearDataSets alone does not do.
  Reporte->clearDatasets();
  ClearDataSets();
}

void TReporteFr3::ClearDataSets() {
  for (TReportDataSet& ds : DataSets) ds.Clear();
  DataSets.clear();
}

bool TReporteFr3::LoadTemplateFromStream(const QByteArray& Ms) {
  // Empty bytes still replace any previous template, so false also leaves the holder without one.
  MsTemplate = Ms;
  return !MsTemplate.isEmpty();
}

void TReporteFr3::setTemplateFile(const QString& v) {
  fTemplateFile = v;
  QFile f(v);
  // When the file cannot be opened the previous template stays, yet the name is recorded.
  if (!v.isEmpty() && f.exists() && f.open(QIODevice::ReadOnly)) MsTemplate = f.readAll();
}

void TReporteFr3::setReportName(const QString& v) {
  fReportName = v;
  if (Cons) {
    // With the template tables the template comes from them, fetched first when missing.
    if (TemplateCode(v) == 0) DownloadTemplate(v);
    LoadTemplate(v);
    ClearDataSets();
    return;
  }
  // Only when no template is loaded yet.
  if (MsTemplate.isEmpty() && safeFileName(v)) {
    const QString file = v + QStringLiteral(".fr3");
    QFile f(file);
    if (f.exists()) {
      // A file that exists but cannot be opened leaves the holder without a template, and nothing
      // is logged.
      if (f.open(QIODevice::ReadOnly)) MsTemplate = f.readAll();
    } else if (DownloadTemplate(v)) {
      try {
        // Without tables the download set MsTemplate; saving it lets the next run read the file
        // instead of downloading again.
        SaveTemplate(file);
      } catch (const ReportError& e) {
        log(QString::fromStdString(e.what()));  // the template is loaded all the same
      }
    }
  }
  ClearDataSets();
}

bool TReporteFr3::DownloadTemplate(const QString& Name) {
  QString server = templateServer().trimmed();
  while (server.endsWith(u'/')) server.chop(1);
  if (server.isEmpty()) {
    log(QStringLiteral("Plantilla %1: no hay servidor de plantillas").arg(Name));
    return false;
  }
  // Percent-encoding keeps each name one path segment: "Factura A" becomes "Factura%20A.fr3".
  const QString url = server + QStringLiteral("/templates/") +
                      QString::fromLatin1(QUrl::toPercentEncoding(platform::exeBaseName())) + u'/' +
                      QString::fromLatin1(QUrl::toPercentEncoding(Name)) + QStringLiteral(".fr3");
  QByteArray body;
  try {
    body = Pag().GetStream(url);
    if (Pag().httpRes != 200) {
      log(QStringLiteral("Plantilla %1: el servidor respondio %2").arg(Name).arg(Pag().httpRes));
      return false;
    }
  } catch (const std::exception& e) {
    log(QStringLiteral("Plantilla %1: %2").arg(Name, QString::fromStdString(e.what())));
    return false;
  }
  // The server sends the template in base64. What does not decode, or
  // decodes to no template, is refused before anything keeps it: kept, it
  // would fail every report, and a file of it would be read on every run.
  const std::optional<QByteArray> plantilla = Decodifico_Base64(body);
  if (!plantilla) {
    log(QStringLiteral("Plantilla %1: el servidor no la envio en base64").arg(Name));
    return false;
  }
  try {
    (void)fr::Template::fromBytes(*plantilla);
  } catch (const std::exception& e) {
    log(QStringLiteral("Plantilla %1: lo que envio el servidor no es una plantilla (%2)")
            .arg(Name, QString::fromUtf8(e.what())));
    return false;
  }
  // The tables' statements raise to the caller.
  if (Cons)
    guardoDescargada(Name, *plantilla);
  else
    MsTemplate = *plantilla;
  return true;
}

void TReporteFr3::SaveTemplate(const QString& Filename) const {
  QFile f(Filename);
  // A short write or a failed flush raises as well, with the file's error text.
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(MsTemplate) != MsTemplate.size() || !f.flush())
    throw ReportError(QStringLiteral("No se pudo guardar la plantilla %1: %2").arg(Filename, f.errorString()));
}

void TReporteFr3::LoadQRStream(const QByteArray& Source) {
  if (!QR) QR = std::make_unique<QImage>();
  // The image is made once and reused; new bytes replace its content.
  QR->loadFromData(Source);
}

void TReporteFr3::AddReport() {
  // Every dataset is built before the extension check, so text templates also get formatted
  // values.
  for (TReportDataSet& ds : DataSets) ds.BuildDataPacket(FDestinationDirectory, fUseStream, fDataPacket);
  if (FExtension != QLatin1String("FR3")) return;  // text templates end here
  // Read before the engine's datasets are cleared: a missing or unreadable template raises and
  // leaves the previous bindings in place.
  const fr::Template& plantilla = plantillaLeida();

  Reporte->clearDatasets();
  for (const TReportDataSet& ds : DataSets)
    if (ds.FrDataSet && ds.FrDataSet->DataSet)
      Reporte->setDataset(ds.FrDataSet->UserName, ds.FrDataSet->DataSet->FieldNames, ds.FrDataSet->DataSet->Rows);
  Reporte->setTemplate(plantilla);
  // The values were written with these settings, so the engine reads numbers back with the same
  // separators.
  Reporte->setFormatSettings(rptfmt::EngineSettings());  // the datasets were written with them
  Reporte->clearPictures();
  if (QR) Reporte->setPicture(QStringLiteral("QR"), *QR);
  Reporte->prepare(fr::PrepareMode::Append);
}

const fr::Template& TReporteFr3::plantillaLeida() {
  if (MsTemplate.isEmpty()) throw ReportError(QStringLiteral("Plantilla invalida"));
  // Documents of one kind share their template: it is read once while the bytes stay the same.
  if (!parsed_ || parsedBytes_ != MsTemplate) {
    // Reset before parsing: if fromBytes raises, parsed_ stays empty and the next call tries
    // again.
    parsed_.reset();
    parsed_ = std::make_unique<fr::Template>(fr::Template::fromBytes(MsTemplate));
    parsedBytes_ = MsTemplate;
  }
  return *parsed_;
}

QString TReporteFr3::SaveAsPdf() {
  // ReportName stands in for a missing ReportFile, and is stored as ReportFile from then on.
  if (fReportFileName.isEmpty()) fReportFileName = fReportName;
  if (fReportFileName.isEmpty()) return {};
  const QString target = FDestinationDirectory + fReportFileName + QStringLiteral(".pdf");

  if (PdfStream) {
    // Into the caller's stream: a file of that name is none of this export's business.
    return SaveAsPdfStream(*PdfStream) ? target : QString();
  }
  // An existing file is removed first; when it cannot be, the dialog is shown and nothing is
  // exported.
  if (!quitoDestino(target)) return {};
  Reporte->setPdfOptions({fAddFonts, fPrintScaling});
  if (!Reporte->exportPdf(target)) return {};
  // Opened only after a successful export.
  if (fOpenResult) platform::shell().open(target);
  return target;
}

bool TReporteFr3::quitoDestino(const QString& target) const {
  // True when there is no file or it was removed.
  if (!QFileInfo::exists(target) || QFile::remove(target)) return true;
  Mensaje_Error(QStringLiteral("Archivo Destino ya existe y no pudo ser eliminado\r"
                               "Probablemente este abierto por alguna aplicacion\r"
                               "Archivo: ") +
                target);
  return false;
}

bool TReporteFr3::SaveAsPdfStream(QByteArray& Ms) {
  QByteArray out;
  QBuffer buffer(&out);
  buffer.open(QIODevice::WriteOnly);
  Reporte->setPdfOptions({fAddFonts, fPrintScaling});
  if (!Reporte->exportPdf(buffer)) return false;
  // Ms is replaced only after a successful export; on failure the caller's bytes are left
  // untouched.
  Ms = std::move(out);
  return true;
}
