/*
 * Reads the branch rows of DGI00011 for a list view, rewrites them from edited rows and loads one
 * branch into the configuration; it also prints stored PDFs and shows issue messages. Every table
 * function takes the configuration's query through consulta, which raises when there is no
 * database. imprimir_PDF builds the path with archivo_PDF_guardado and checks that the file
 * exists. It then either opens the file or has the printer object check it, resolve the printer
 * and print it. TImpresoraPdfLp does its work through two external programs, each waited on for at
 * most espera milliseconds.
 */
#include "cfe/ef_config_sucursales.h"

#include "cfe/ef_config.h"
#include "cfe/efactura_documento.h"
#include "common/Funciones.h"
#include "platform/Dialogs.h"
#include "platform/Shell.h"

#include <QFileInfo>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <stdexcept>

using ef_config::ejecuto;

namespace {

TImpQuery& consulta(__efactConfig& config) {
  // This is a std::logic_error rather than a database error, because it signals a configuration
  // built without a database.
  if (!config.tieneBase() || config.conexion() == nullptr)
    throw std::logic_error("La configuración se creó sin base de datos");
  return *config.cons;
}

void abro(TImpQuery& q, const QStringList& lineas) {
  // The shared query is closed before its SQL is replaced.
  q.Close();
  q.SQL() = lineas;
  q.Open();
}

// The original's StrToInt: blanks around are allowed, anything else raises.
int entero(const QString& texto) {
  bool ok = false;
  // " 12 " gives 12, while "" or "1a" raises.
  const int n = Trim(texto).toInt(&ok);
  if (!ok) throw EConvertError(QStringLiteral("'%1' no es un valor entero válido").arg(texto));
  return n;
}

// The branch fields from the current row.
void tomo_sucursal(__efactConfig& config, const TImpQuery& q) {
  config.sucursal = QString::number(q.FieldByName(QStringLiteral("codsucursal")).AsInteger());
  config.CodTerminal = q.FieldByName(QStringLiteral("codTerminal")).AsString();
  config.Sucursal_Nombre = q.FieldByName(QStringLiteral("nombre")).AsString();
  config.direccionSucursal = q.FieldByName(QStringLiteral("direccion")).AsString();
  config.CodComercio = q.FieldByName(QStringLiteral("codcomercio")).AsString();
}

// A kind or series that could take the stored file out of its folder.
bool parte_segura(const QString& parte) {
  // "../x", "a/b" and a name containing NUL are all rejected.
  return !parte.contains(u'/') && !parte.contains(u'\\') && !parte.contains(QStringLiteral("..")) &&
         !parte.contains(QChar(0));
}

}  // namespace

// ---- branches ----

QList<TFilaLista> filas_sucursales(__efactConfig& config) {
  TImpQuery& q = consulta(config);
  abro(q, {QStringLiteral("select * from DGI00011"), QStringLiteral("order by id")});
  QList<TFilaLista> filas;
  for (; !q.Eof(); q.Next()) {
    const auto txt = [&q](const char* c) { return q.FieldByName(QLatin1String(c)).AsString(); };
    // The columns are id, nombre, codcomercio, codterminal, codsucursal, aliasdatos, aliasfact and
    // direccion. This is the order salvo_filas_sucursales reads back, with the id as the caption.
    filas.append({QStringList{QString::number(q.FieldByName(QStringLiteral("id")).AsInteger()), txt("nombre"),
                              txt("codcomercio"), txt("codterminal"),
                              QString::number(q.FieldByName(QStringLiteral("codsucursal")).AsInteger()),
                              txt("aliasdatos"), txt("aliasfact"), txt("direccion")},
                  {},
                  {}});
  }
  q.Close();
  return filas;
}

void salvo_filas_sucursales(__efactConfig& config, const QList<QStringList>& filas) {
  TImpQuery& q = consulta(config);
  // Delete and rewrite as one: a failure keeps every old branch.
  ef_config::TTransaccion t(*config.conexion());
  ejecuto(q, {QStringLiteral("delete from DGI00011"), QStringLiteral("where 1=1")});
  // Ids are rewritten as 1..n by row position.
  for (int p = 1; p <= filas.size(); ++p) {
    const QStringList& fila = filas.at(p - 1);
    // Sub-item i is column i + 1; the caption (column 0) is the old id.
    const auto sub = [&fila](int i) { return fila.value(i + 1); };
    // A missing column reads as an empty string. An empty or non-numeric branch code makes entero
    // raise, and that undoes the whole save.
    ejecuto(q, {QStringLiteral("insert into DGI00011"),
                QStringLiteral("(Id,Nombre,codcomercio,codTerminal,CodSucursal,AliasDatos,AliasFact,direccion) values ("),
                QString::number(p) + u',', q.StrQuoted(sub(0)) + u',', q.StrQuoted(sub(1)) + u',',
                q.StrQuoted(sub(2)) + u',', QString::number(entero(sub(3))) + u',', q.StrQuoted(sub(4)) + u',',
                q.StrQuoted(sub(5)) + u',', q.StrQuoted(sub(6)) + u')'});
  }
  t.commit();
  q.Close();
}

void seteo_sucursal_por_alias(__efactConfig& config, const QString& AliasDatos, const QString& AliasFact, int IdSuc) {
  TImpQuery& q = consulta(config);
  QStringList sql{QStringLiteral("select * from DGI00011")};
  // With no id, the branch is found by both aliases in upper-case ASCII. Otherwise it is found by
  // id.
  if (IdSuc <= 0)
    sql << QStringLiteral("where aliasdatos=") + q.StrQuoted(UpperAscii(AliasDatos))
        << QStringLiteral("and aliasfact=") + q.StrQuoted(UpperAscii(AliasFact));
  else
    sql << QStringLiteral("where id=") + QString::number(IdSuc);
  abro(q, sql);
  // When nothing matches, the first branch by id is used instead.
  if (q.Eof()) abro(q, {QStringLiteral("select * from DGI00011"), QStringLiteral("order by id")});
  // An empty table leaves the configuration's branch fields unchanged.
  if (!q.Eof()) tomo_sucursal(config, q);
  q.Close();
}

// ---- printing a stored PDF ----

TImpresoraPdfLp::TImpresoraPdfLp(QString programaLp, QString programaPdfinfo)
    : fLp(std::move(programaLp)), fPdfinfo(std::move(programaPdfinfo)) {}

bool TImpresoraPdfLp::carga(const QString& archivo) {
  QProcess p;
  // "--" stops a file name that starts with "-" from being read as an option. A nonzero exit, a
  // crash or a timeout means the file cannot be printed.
  p.start(fPdfinfo, {QStringLiteral("--"), archivo});
  if (!p.waitForStarted(espera)) return false;
  if (!p.waitForFinished(espera)) {
    // After a timeout the process is killed and then reaped for up to one second.
    p.kill();
    p.waitForFinished(1000);
    return false;
  }
  return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QStringList TImpresoraPdfLp::impresoras() { return QPrinterInfo::availablePrinterNames(); }

bool TImpresoraPdfLp::dialogo(QString& impresora, int& copias) {
  // Without a display no dialog can be shown, so printing stops here.
  if (!platform::hasDisplay()) {
    qWarning("Sin pantalla no se muestra el diálogo de impresión: el PDF no se imprime");
    return false;
  }
  QPrinter printer;
  if (!impresora.isEmpty()) printer.setPrinterName(impresora);
  printer.setCopyCount(copias);
  QPrintDialog dialog(&printer);
  if (dialog.exec() != QDialog::Accepted) return false;
  // The in-out arguments change only when the dialog is accepted.
  impresora = printer.printerName();
  copias = printer.copyCount();
  return true;
}

void TImpresoraPdfLp::imprime(const QString& archivo, const QString& impresora, int copias) {
  QStringList args;
  // The -d option is left out when no printer is named, so lp uses its default destination.
  if (!impresora.isEmpty()) args << QStringLiteral("-d") << impresora;
  args << QStringLiteral("-n") << QString::number(copias) << QStringLiteral("--") << archivo;
  QProcess p;
  p.start(fLp, args);
  if (!p.waitForStarted(espera))
    throw ECfeError(QStringLiteral("No se pudo ejecutar %1: %2").arg(fLp, p.errorString()));
  if (!p.waitForFinished(espera)) {
    p.kill();
    p.waitForFinished(1000);
    // The message gives espera in whole seconds, for example 30 for 30000 ms.
    throw ECfeError(QStringLiteral("%1 no terminó en %2 segundos").arg(fLp).arg(espera / 1000));
  }
  // The error text is lp's standard error output, trimmed.
  if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
    throw ECfeError(QStringLiteral("No se pudo imprimir %1: %2")
                        .arg(archivo, Trim(QString::fromLocal8Bit(p.readAllStandardError()))));
}

QString archivo_PDF_guardado(const __efactConfig& config, const QString& TipoDoc, const QString& Serie,
                             const QString& Numero) {
  // This check comes before any path is built, so a kind or series containing a separator raises
  // instead of pointing outside the folder.
  if (!parte_segura(TipoDoc) || !parte_segura(Serie))
    throw ECfeError(QStringLiteral("Nombre de archivo no válido: ") + TipoDoc + Serie);
  const QString carpeta = TipoDoc == u"181" ? config.dirRemitos : config.dirPdf;
  // Type "111", series "A" and number "42" give dirPdf + "/111A0000000042.pdf". Kind 181 uses
  // dirRemitos instead.
  const QString numero = Relleno_Ceros(QStringLiteral("%1").arg(entero(Numero), 10));
  return carpeta + u'/' + TipoDoc + Serie + numero + QStringLiteral(".pdf");
}

bool imprimir_PDF(const __efactConfig& config, TImpresoraPdf& impresora, bool vista_previa, const QString& TipoDoc,
                  const QString& Serie, const QString& Numero, const QString& nombreImpresora, int copias) {
  const QString archivo = archivo_PDF_guardado(config, TipoDoc, Serie, Numero);
  if (!QFileInfo(archivo).isFile()) {
    platform::dialogs().message(platform::DialogKind::Error, QStringLiteral("No se encontro archivo ") + archivo);
    return false;
  }
  // A preview opens the file with the desktop's handler, skipping the PDF check and the printer.
  if (vista_previa) return platform::shell().open(archivo);
  // A file the checker rejects is not printed, and no message is shown.
  if (!impresora.carga(archivo)) return false;

  QString elegida;
  // The name is matched without regard to case but used in its installed spelling. If several
  // names match, the last one wins.
  if (!nombreImpresora.isEmpty())
    for (const QString& nombre : impresora.impresoras())
      if (nombre.compare(nombreImpresora, Qt::CaseInsensitive) == 0) elegida = nombre;
  // A copy count of 0 means one copy.
  int n = copias == 0 ? 1 : copias;
  // The dialog appears only when no installed printer matched the given name.
  if (elegida.isEmpty() && !impresora.dialogo(elegida, n)) return false;
  impresora.imprime(archivo, elegida, n);
  return true;
}

// ---- issue messages ----

namespace {
QString descripcion(const TNombreTipoCFE& doy_Nombre, const QString& tipoCFE, const QString& serie,
                    const QString& numero) {
  // Without a name function the text starts with a space.
  return (doy_Nombre ? doy_Nombre(tipoCFE) : QString()) + u' ' + serie + u' ' + numero;
}
}  // namespace

bool mostrar_Numero_Documento(const TNombreTipoCFE& doy_Nombre, const QString& tipoCFE, const QString& serie,
                              const QString& Numero, bool preguntar) {
  const QString texto = QStringLiteral("Emitido : ") + descripcion(doy_Nombre, tipoCFE, serie, Numero);
  // Only here does the result carry the answer. Without preguntar the message is shown and false
  // is returned.
  if (preguntar)
    return platform::dialogs().question(platform::DialogKind::Information,
                                        texto + QStringLiteral(". ¿Desea imprimir el documento?"));
  platform::dialogs().message(platform::DialogKind::Information, texto);
  return false;
}

void mostrar_Numero_Documento(const TNombreTipoCFE& doy_Nombre, const QString& tipoCFE, const QString& serie,
                              int Numero) {
  // This overload only informs and never asks about printing.
  platform::dialogs().message(platform::DialogKind::Information,
                              QStringLiteral("Emitido : ") +
                                  descripcion(doy_Nombre, tipoCFE, serie, QString::number(Numero)));
}
