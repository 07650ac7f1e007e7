// Templates kept in database tables (REPORT01 names, REPORT02 base64 text in
// rows of 200 characters), the list of template names, and the loaders that
// fill a dataset from a query or a list view.

#include "common/Base64.h"
#include "common/Funciones.h"
#include "common/ImpQuery.h"
#include "platform/Environment.h"
#include "reports/ReporteFr3.h"

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QTreeWidget>

namespace {

// Must not exceed the varchar(200) of REPORT02.texto created in creoTablas, or a full piece would
// not fit its row.
constexpr int kTrozo = 200;  // characters of base64 text per REPORT02 row

// Every statement of a save, or none.
class Transaccion {
 public:
  // Throws when the transaction cannot begin, so no statement of a save runs outside one.
  explicit Transaccion(DBConn& db) : db_(db) {
    if (!db_.BeginTransaction()) throw EDatabaseError(QStringLiteral("No se pudo iniciar la transaccion"));
  }
  // Any exception between construction and Confirmar reaches here with hecha_ still false, so the
  // deletes and inserts already run are rolled back.
  ~Transaccion() {
    if (!hecha_) db_.RollbackTransaction();
  }
  // hecha_ is set only after EndTransaction succeeds; if the commit fails and throws, the
  // destructor still rolls back.
  void Confirmar() {
    if (!db_.EndTransaction()) throw EDatabaseError(QStringLiteral("No se pudo confirmar la transaccion"));
    hecha_ = true;
  }

 private:
  DBConn& db_;
  bool hecha_ = false;
};

// Closes first because a single query object is reused for every statement; a rejected statement
// throws with its text so the caller's transaction unwinds.
void ejecuto(TImpQuery& q, const QStringList& lineas) {
  q.Close();
  q.SQL() = lineas;
  if (!q.ExecSQL()) throw EDatabaseError(QStringLiteral("Sentencia rechazada: ") + lineas.join(u' '));
}

void abro(TImpQuery& q, const QStringList& lineas) {
  q.Close();
  q.SQL() = lineas;
  q.Open();
}

// Turns any std::exception from opening or executing into false, for steps whose failure is
// expected, as in creoTablas.
bool intento(TImpQuery& q, const QStringList& lineas, bool abrir) {
  try {
    if (abrir)
      abro(q, lineas);
    else
      ejecuto(q, lineas);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Template names are grouped by this upper-cased executable name, so several programs can share
// one list.
QString programa() { return platform::exeBaseName().toUpper(); }

}  // namespace

// ---------------------------------------------------------------- names

TReportTemplateName& TReportTemplateNames::addTemplateName(const QString& Name, const QString& Desc) {
  // Searches newest first and ignores case on both program and name; an existing entry is returned
  // with its Desc unchanged, so adding "Factura" with "x" and then "FACTURA" with "y" keeps "x".
  const QString app = programa();
  for (auto it = items_.rbegin(); it != items_.rend(); ++it)
    if (it->App.compare(app, Qt::CaseInsensitive) == 0 && it->Name.compare(Name, Qt::CaseInsensitive) == 0)
      return *it;
  TReportTemplateName& t = add();
  t.App = app;
  t.Name = Name;
  t.Desc = Desc;
  return t;
}

// Lists only this program's names, in the order they were added.
void TReportTemplateNames::cargo_combo(QComboBox* combo) const {
  combo->clear();
  const QString app = programa();
  for (const TReportTemplateName& t : items_)
    if (t.App.compare(app, Qt::CaseInsensitive) == 0) combo->addItem(t.Name);
}

// ---------------------------------------------------------------- tables

TReporteFr3::TReporteFr3(DBConn& Db) : TReporteFr3() {
  // fDb is kept so Transaccion can be built later; Cons must exist before creoTablas, which runs
  // every statement through it.
  fDb = &Db;
  fPrintScaling = false;
  Cons = std::make_unique<TImpQuery>(Db, true);
  creoTablas();
}

// A failed probe select is taken to mean the table is missing; each create is tried on its own, so
// parts that already exist do not stop the rest.
void TReporteFr3::creoTablas() {
  TImpQuery& q = *Cons;
  // Each step may fail on a database that already has it.
  if (!intento(q, {QStringLiteral("select cod from REPORT01"), QStringLiteral("where cod=0")}, true)) {
    for (const char* sql : {"create table REPORT01 (cod integer, nombre varchar(200), Descripcion varchar(240))",
                            "create unique index REPORT01PX on REPORT01 (cod)",
                            "create index REPORT01X01 on REPORT01 (nombre)",
                            "create table REPORT02 (cod integer, orden integer, texto varchar(200))",
                            "create unique index REPORT02PX on REPORT02 (cod,orden)"})
      intento(q, {QString::fromLatin1(sql)}, false);
  }
  // A REPORT01 without the extension column gets one, and every existing row is marked FR3.
  if (!intento(q, {QStringLiteral("select extension from REPORT01"), QStringLiteral("where cod=0")}, true)) {
    intento(q, {QStringLiteral("alter table REPORT01 add extension varchar(5)")}, false);
    intento(q,
            {QStringLiteral("update REPORT01 set extension=") + q.StrQuoted(QStringLiteral("FR3")),
             QStringLiteral("where 1=1")},
            false);
  }
  q.Close();
}

// Returns -1 without a query, 0 when the name is absent, else the cod; FExtension changes only for
// a positive cod and otherwise keeps its previous value.
int TReporteFr3::TemplateCode(const QString& Name) {
  if (!Cons) return -1;
  TImpQuery& q = *Cons;
  abro(q, {QStringLiteral("select cod,extension from REPORT01"), QStringLiteral("where nombre=") + q.StrQuoted(Name)});
  const int code = q.Eof() ? 0 : q.FieldByName(QStringLiteral("cod")).AsInteger();
  if (code > 0) FExtension = q.FieldByName(QStringLiteral("extension")).AsString();
  q.Close();
  return code;
}

// MsTemplate is cleared before the lookup, so an unknown name or undecodable text leaves it empty.
void TReporteFr3::LoadTemplate(const QString& ReportName) {
  const int code = TemplateCode(ReportName);
  MsTemplate.clear();
  if (code <= 0) return;
  TImpQuery& q = *Cons;
  abro(q, {QStringLiteral("select texto from REPORT02"), QStringLiteral("where cod=") + QString::number(code),
           QStringLiteral("order by orden")});
  QString texto;
  // Rows are joined in orden order, rebuilding the base64 text that SaveTemplateText split.
  for (; !q.Eof(); q.Next()) texto += q.FieldByName(QStringLiteral("texto")).AsString();
  q.Close();
  const std::optional<QByteArray> decoded = Decodifico_Base64(texto);
  if (!decoded) throw ReportError(QStringLiteral("Plantilla danada: ") + ReportName);
  MsTemplate = *decoded;
}

// Returns without a query; otherwise every old row of the code is deleted and rewritten inside one
// transaction.
void TReporteFr3::SaveTemplateText(int Code, const QString& Text) {
  if (!Cons) return;
  TImpQuery& q = *Cons;
  const QString cod = QString::number(Code);
  Transaccion t(*fDb);
  ejecuto(q, {QStringLiteral("delete from REPORT02"), QStringLiteral("where cod=") + cod});
  // Full rows while more than one row's worth remains, then the rest (maybe empty).
  QString resto = Text;
  int orden = 0;
  // The do-while writes at least one row: empty text gives one empty row; 450 characters give rows
  // 1 to 3 of 200, 200 and 50; 400 characters give exactly two rows of 200.
  do {
    const QString trozo = resto.size() > kTrozo ? resto.left(kTrozo) : resto;
    resto = resto.mid(trozo.size());
    ejecuto(q, {QStringLiteral("insert into REPORT02 (cod,orden,texto) values (") + cod + u',' +
                    QString::number(++orden) + u',' + q.StrQuoted(trozo) + u')'});
  } while (!resto.isEmpty());
  t.Confirmar();
}

// Cons is dereferenced before TemplateCode's null check, so it must exist; a missing name (code 0)
// gets a newly reserved code.
void TReporteFr3::guardoDescargada(const QString& Name, const QByteArray& plantilla) {
  TImpQuery& q = *Cons;
  int code = TemplateCode(Name);
  if (code == 0) code = q.ProximoCodigo(QStringLiteral("REPORT01"), 0, QStringLiteral("Cod"));
  if (code <= 0) throw EDatabaseError(QStringLiteral("No se pudo reservar un codigo en REPORT01"));
  // Only an update is issued, so the name and FR3 land only if a REPORT01 row with this code is
  // present.
  ejecuto(q, {QStringLiteral("update REPORT01 set "), QStringLiteral("nombre=") + q.StrQuoted(Name) + u',',
              QStringLiteral("extension=") + q.StrQuoted(QStringLiteral("FR3")),
              QStringLiteral("where cod=") + QString::number(code)});
  SaveTemplateText(code, QString::fromLatin1(plantilla.toBase64()));
}

// Returns false when the file is missing or the name is unknown; with code -1 the file is still
// read into MsTemplate but nothing is stored.
bool TReporteFr3::LoadTemplateFromFile(const QString& ReportName, const QString& Filename) {
  QFile f(Filename);
  if (!f.exists()) return false;
  const int code = TemplateCode(ReportName);
  if (code == 0) return false;
  if (!f.open(QIODevice::ReadOnly)) throw ReportError(QStringLiteral("No se pudo leer: ") + Filename);
  MsTemplate = f.readAll();
  if (code > 0) {
    SaveTemplateText(code, QString::fromLatin1(MsTemplate.toBase64()));
    TImpQuery& q = *Cons;
    // The extension comes from the file's suffix in upper case, e.g. "plantilla.txt" stores TXT,
    // which SaveDoc later uses as the output suffix.
    ejecuto(q, {QStringLiteral("update REPORT01 set "),
                QStringLiteral("extension=") + q.StrQuoted(QFileInfo(Filename).suffix().toUpper()),
                QStringLiteral("where cod=") + QString::number(code)});
  }
  return true;
}

bool TReporteFr3::TemplateNameExists(const QString& Name) {
  if (!Cons) return false;
  TImpQuery& q = *Cons;
  abro(q, {QStringLiteral("select cod from REPORT01"), QStringLiteral("where nombre=") + q.StrQuoted(Name)});
  // A row whose cod is zero or less does not count.
  const bool existe = !q.Eof() && q.Fields(0).AsInteger() > 0;
  q.Close();
  return existe;
}

void TReporteFr3::AddTemplateName(const QString& Name) {
  if (!Cons) return;
  TImpQuery& q = *Cons;
  // Deleting every row with this name first keeps names unique in REPORT01.
  ejecuto(q, {QStringLiteral("delete from REPORT01"), QStringLiteral("where nombre=") + q.StrQuoted(Name)});
  const int code = q.ProximoCodigo(QStringLiteral("REPORT01"), 0, QStringLiteral("cod"));
  if (code <= 0) throw EDatabaseError(QStringLiteral("No se pudo reservar un codigo en REPORT01"));
  ejecuto(q, {QStringLiteral("update REPORT01"), QStringLiteral("set nombre=") + q.StrQuoted(Name),
              QStringLiteral("where cod=") + QString::number(code)});
}

// Confirmation is asked only for a name that exists; detail rows and the name row are deleted in
// one transaction.
void TReporteFr3::DeleteTemplate(const QString& ReportName) {
  const int code = TemplateCode(ReportName);
  if (code <= 0) return;
  if (!Pregunto_Confirmacion(QStringLiteral("Seguro desea eliminar la Plantilla \"") + ReportName +
                             QStringLiteral("\" ?")))
    return;
  TImpQuery& q = *Cons;
  const QString donde = QStringLiteral("where cod=") + QString::number(code);
  Transaccion t(*fDb);
  ejecuto(q, {QStringLiteral("delete from REPORT02"), donde});
  ejecuto(q, {QStringLiteral("delete from REPORT01"), donde});
  t.Confirmar();
}

// The description is kept even when fReportName has no stored template; the database is written
// only for a positive cod.
void TReporteFr3::setReportDescription(const QString& v) {
  fReportDescription = v;
  const int code = TemplateCode(fReportName);
  if (code <= 0) return;
  TImpQuery& q = *Cons;
  ejecuto(q, {QStringLiteral("update REPORT01 set "), QStringLiteral("descripcion=") + q.StrQuoted(v),
              QStringLiteral("where cod=") + QString::number(code)});
}

void TReporteFr3::TemplatesListView(QTreeWidget* l) {
  if (!Cons) return;
  TImpQuery& q = *Cons;
  abro(q, {QStringLiteral("select * from REPORT01"), QStringLiteral("order by cod")});
  // Repainting is suspended while every row is added, then turned back on.
  l->setUpdatesEnabled(false);
  l->clear();
  for (; !q.Eof(); q.Next()) {
    auto* item = new QTreeWidgetItem(l);
    item->setText(0, q.FieldByName(QStringLiteral("nombre")).AsString());
    item->setText(1, q.FieldByName(QStringLiteral("descripcion")).AsString());
    // The cod travels with each item in UserRole, so a selection can be mapped back without a name
    // lookup.
    item->setData(0, Qt::UserRole, q.FieldByName(QStringLiteral("cod")).AsInteger());
  }
  l->setUpdatesEnabled(true);
  q.Close();
}

// ---------------------------------------------------------------- loaders

QString TReportDataSet::FieldNameFromCaption(const QString& Caption) {
  // Copies before replacing; "Fecha/Hora alta" becomes "Fecha_Hora_alta".
  return QString(Caption).replace(u' ', u'_').replace(u'/', u'_');
}

// Field definitions are read first; the query is then closed and reopened to start from its first
// row.
void TReportDataSet::AddDataFromQuery(TImpQuery& Cons) {
  Fields.clear();
  QStringList nombres;
  for (const TFieldDef& d : Cons.FieldDefs()) {
    TReportDataSetsField& f = Fields.add();
    f.Field = d.Name;
    f.FieldType = d.DataType;
    // Float, currency and single fields get two decimals with thousands grouping.
    if (d.DataType == ftFloat || d.DataType == ftCurrency || d.DataType == ftSingle)
      f.Format = QStringLiteral("#,##0.00");
    nombres << d.Name;
  }
  Cons.Close();
  Cons.Open();
  for (; !Cons.Eof(); Cons.Next()) {
    AddRecord();
    // Values are matched by position, so the i-th field definition names the i-th column.
    for (int i = 0; i < nombres.size(); ++i) AddData(nombres.at(i), Cons.Fields(i).AsString(), 0);
  }
}

// Only top-level items are read; their children are ignored.
void TReportDataSet::AddDataFromListView(QTreeWidget* Lista) {
  QStringList captions;
  for (int c = 0; c < Lista->columnCount(); ++c) captions << Lista->headerItem()->text(c);
  QList<QStringList> filas;
  for (int i = 0; i < Lista->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = Lista->topLevelItem(i);
    QStringList fila;
    for (int c = 0; c < captions.size(); ++c) fila << item->text(c);
    filas << fila;
  }
  AddDataFromColumns(captions, filas);
}

// Fields are rebuilt from the captions before any record is added.
void TReportDataSet::AddDataFromColumns(const QStringList& Captions, const QList<QStringList>& Filas) {
  Fields.clear();
  QStringList nombres;
  for (const QString& c : Captions) {
    nombres << FieldNameFromCaption(c);
    AddField(nombres.last());
  }
  for (const QStringList& fila : Filas) {
    AddRecord();
    // value gives an empty string for missing cells, so a two-cell row under three captions leaves
    // the third field empty.
    for (int c = 0; c < nombres.size(); ++c) AddData(nombres.at(c), fila.value(c), 0);
  }
}
