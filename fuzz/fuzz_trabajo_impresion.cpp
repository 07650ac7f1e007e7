// A print job read and rendered inside the program: the job text with its
// attributes (copies, switches, roll paper and its constants) and the data
// sets it names, held in memory (the printed CFE's road) or as rowset files
// on disk (the generic renderer), drawn with a small CFE template to a PDF.
// A job either renders or raises the print-job or the engine's error; nothing
// else may escape.
//
// Input: the job text, then each data set after a NUL byte, in the order
// XMLCABEZAL, XMLLINEAS, XMLPAGOS (a data set left out is not there). A job
// whose text begins with "F" (dropped) is rendered from rowset files by the
// generic renderer; any other from memory by the printed CFE's renderer. In
// the job, "@/" stands for the job's own folder and "@@/" for the folder
// above it, which holds a data set of its own: a job may read it but never
// delete it. A file or picture named anywhere else is never touched, so such
// a job is not run.

#include "fuzz/FuzzSupport.h"
#include "platform/CodePage.h"
#include "reports/MorlaNextPrintXML.h"
#include "reports/engine/FrReport.h"
#include "reports/engine/FrTemplate.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>

namespace {

// Two pages: the first with the bands roll paper measures and the QR, the
// second with none of them (roll paper gives it no height).
const char kPlantilla[] = R"(<?xml version="1.0" encoding="utf-8"?>
<TfrxReport Version="6.9.3" ScriptLanguage="PascalScript">
  <Datasets>
    <item DataSet="XMLCABEZAL" DataSetName="XMLCABEZAL"/>
    <item DataSet="XMLLINEAS" DataSetName="XMLLINEAS"/>
    <item DataSet="XMLPAGOS" DataSetName="XMLPAGOS"/>
  </Datasets>
  <TfrxReportPage Name="Hoja" PaperWidth="80" PaperHeight="200" LeftMargin="2" RightMargin="2" TopMargin="2" BottomMargin="2">
    <TfrxPageHeader Name="PageHeader1" Height="60" Top="0" Width="287">
      <TfrxMemoView Name="Cliente" Left="0" Top="0" Width="180" Height="18" Font.Height="-11" Font.Name="Arial" Text="[XMLCABEZAL.&#34;CLIENTE&#34;] Nº [XMLCABEZAL.&#34;NUMERO&#34;]"/>
      <TfrxMemoView Name="Total" Left="0" Top="20" Width="180" Height="18" Font.Height="-11" Font.Name="Arial" DisplayFormat.FormatStr="#,##0.00" DisplayFormat.Kind="fkNumeric" Text="[XMLCABEZAL.&#34;TOTAL&#34;]"/>
      <TfrxPictureView Name="QR" Left="200" Top="0" Width="56" Height="56" KeepAspectRatio="True" Stretched="True"/>
    </TfrxPageHeader>
    <TfrxMasterData Name="MasterData1" Height="18" Top="80" Width="287" DataSet="XMLLINEAS" DataSetName="XMLLINEAS" Stretched="True">
      <TfrxMemoView Name="Linea" Left="0" Top="0" Width="150" Height="17" Font.Height="-11" Font.Name="Arial" StretchMode="smActualHeight" Text="[XMLLINEAS.&#34;LINEA&#34;]"/>
      <TfrxMemoView Name="Cantidad" Left="150" Top="0" Width="40" Height="17" Font.Height="-11" Font.Name="Arial" HAlign="haRight" DisplayFormat.FormatStr="0.00" DisplayFormat.Kind="fkNumeric" Text="[XMLLINEAS.&#34;CANTIDAD&#34;]"/>
      <TfrxMemoView Name="Importe" Left="190" Top="0" Width="90" Height="17" Font.Height="-11" Font.Name="Arial" HAlign="haRight" Text="[IIF(&lt;XMLLINEAS.&#34;INDFACT&#34;&gt; = &#x27;1&#x27;, &#x27;Exento&#x27;, &lt;XMLLINEAS.&#34;TOTAL_LINEA&#34;&gt;)]"/>
    </TfrxMasterData>
    <TfrxPageFooter Name="Footer1" Height="40" Top="120" Width="287">
      <TfrxMemoView Name="Pago" Left="0" Top="0" Width="280" Height="18" Font.Height="-11" Font.Name="Arial" Text="[XMLPAGOS.&#34;PAGO&#34;]"/>
      <TfrxMemoView Name="Suma" Left="0" Top="20" Width="280" Height="18" Font.Height="-11" Font.Name="Arial" DisplayFormat.FormatStr="#,##0.00" DisplayFormat.Kind="fkNumeric" Text="[SUM(&lt;XMLLINEAS.&#34;TOTAL_LINEA&#34;&gt;,MasterData1)]"/>
    </TfrxPageFooter>
  </TfrxReportPage>
  <TfrxReportPage Name="Copia" PaperWidth="80" PaperHeight="120" LeftMargin="2" RightMargin="2" TopMargin="2" BottomMargin="2">
    <TfrxReportTitle Name="Titulo" Height="20" Top="0" Width="287">
      <TfrxMemoView Name="Copia1" Left="0" Top="0" Width="280" Height="18" Font.Height="-11" Font.Name="Arial" Text="COPIA [XMLCABEZAL.&#34;CLIENTE&#34;]"/>
    </TfrxReportTitle>
  </TfrxReportPage>
</TfrxReport>
)";

// A data set outside the job's folder, which no job may delete.
const char kCentinela[] =
    "<xml xmlns:s='uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882'\r\n"
    "  xmlns:dt='uuid:C2F41010-65B3-11d1-A29F-00AA00C14882'\r\n"
    "  xmlns:rs='urn:schemas-microsoft-com:rowset'\r\n"
    "  xmlns:z='#RowsetSchema'>\r\n"
    "<s:Schema id='RowsetSchema'>\r\n"
    "  <s:ElementType name='row' content='eltOnly' rs:updatable='true'>\r\n"
    "    <s:AttributeType name='CLIENTE' rs:number='1' rs:basecolumn='CLIENTE'>\r\n"
    "    <s:datatype dt:type='string' dt:maxLength='200' rs:fixedlength='true'/>\r\n"
    "    </s:AttributeType>\r\n"
    "  </s:ElementType>\r\n"
    "</s:Schema>\r\n"
    "<rs:data>\r\n"
    "<z:row CLIENTE=\"Centinela\" />\r\n"
    "</rs:data>\r\n"
    "</xml>\r\n";

QByteArray gPlantilla;
QImage gQr;
QString gCarpeta;   // this run's folder: TEMP, the sentinel
QString gTrabajos;  // the job's own folder, inside it
QString gCentinela;

// A name this run may read: empty, or a plain file name inside the job's
// folder or the one above it.
bool seguro(const QString& path) {
  static const QRegularExpression nombre(QStringLiteral("^[A-Za-z0-9_-][A-Za-z0-9_.-]*$"));
  if (path.isEmpty()) return true;
  const QString limpio = QDir::cleanPath(path);  // "@/../x" is x in the folder above
  for (const QString& carpeta : {gTrabajos, gCarpeta}) {
    const QString prefijo = carpeta + u'/';
    if (limpio.startsWith(prefijo) && nombre.match(limpio.mid(prefijo.size())).hasMatch()) return true;
  }
  return false;
}

// Every file the job names, read as the renderers read it (a job that does
// not read as XML names none and is refused by them).
bool soloArchivosPropios(const QByteArray& trabajo) {
  QDomDocument doc;
  if (!doc.setContent(platform::decodeText(trabajo))) return true;
  if (!seguro(doc.documentElement().attribute(QStringLiteral("picture_path")))) return false;
  const QDomNodeList todos = doc.elementsByTagName(QStringLiteral("*"));
  for (int i = 0; i < todos.count(); ++i)
    if (!seguro(todos.at(i).toElement().attribute(QStringLiteral("file")))) return false;
  return true;
}

void limpio() {
  for (const QString& carpeta : {gCarpeta, gTrabajos}) {
    QDir d(carpeta);
    for (const QString& f : d.entryList({QStringLiteral("ReporteMorlaNextP*"), QStringLiteral("*.xml"),
                                         QStringLiteral("*.ixml"), QStringLiteral("*.pdf")},
                                        QDir::Files))
      d.remove(f);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz::inicio(argc, argv);
  gCarpeta = fuzz::carpeta();
  gTrabajos = gCarpeta + QStringLiteral("/trabajos");
  gCentinela = gCarpeta + QStringLiteral("/centinela.datos");
  if (!QDir().mkpath(gTrabajos)) fuzz::falla("no folder for the jobs", gTrabajos);
  QFile centinela(gCentinela);
  if (!centinela.open(QIODevice::WriteOnly) || centinela.write(kCentinela) != qint64(sizeof kCentinela - 1))
    fuzz::falla("cannot write the sentinel", gCentinela);
  gPlantilla = QByteArray(kPlantilla);
  (void)fr::Template::fromBytes(gPlantilla);  // our own: it reads
  gQr = QImage(21, 21, QImage::Format_RGB32);
  gQr.fill(Qt::black);
  QImage fondo(8, 8, QImage::Format_RGB32);
  fondo.fill(Qt::yellow);
  if (!fondo.save(gTrabajos + QStringLiteral("/fondo.png"))) fuzz::falla("no background picture", gTrabajos);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QList<QByteArray> partes = fuzz::bytes(data, size).split('\0');
  QByteArray trabajo = partes.takeFirst();
  const bool archivos = trabajo.startsWith('F');
  if (archivos) trabajo.remove(0, 1);
  trabajo.replace("@@/", (gCarpeta + u'/').toLocal8Bit());
  trabajo.replace("@/", (gTrabajos + u'/').toLocal8Bit());
  if (!soloArchivosPropios(trabajo)) return 0;

  static const char* const kNombres[] = {"XMLCABEZAL", "XMLLINEAS", "XMLPAGOS"};
  TMorlaNextPrintXML job;
  job.EPlantilla = &gPlantilla;
  job.QR = gQr;
  job.sizeCmBase = 7.12;
  job.sizeCmPixelBase = 269.12616;
  job.imprimirReporte = [](const fr::Report&) { return true; };
  QByteArray pdf;
  job.PDFStream = &pdf;
  try {
    if (archivos) {
      for (int i = 0; i < partes.size() && i < 3; ++i) {
        QFile f(gTrabajos + QStringLiteral("/d%1.xml").arg(i + 1));
        if (!f.open(QIODevice::WriteOnly) || f.write(partes.at(i)) != partes.at(i).size())
          fuzz::falla("cannot write a data file", f.fileName());
      }
      const QString archivo = gTrabajos + QStringLiteral("/trabajo.ixml");
      QFile f(archivo);
      if (!f.open(QIODevice::WriteOnly) || f.write(trabajo) != trabajo.size())
        fuzz::falla("cannot write the job", archivo);
      f.close();
      job.pdfIXML(archivo, 0, gTrabajos + QStringLiteral("/salida.pdf"), false);
    } else {
      for (int i = 0; i < partes.size() && i < 3; ++i)
        job.datafiles.addDataStream(QLatin1String(kNombres[i]), partes.at(i));
      job.tempdir = gTrabajos;
      job.pdfEFact(QString(), &trabajo, QString(), false);
    }
  } catch (const PrintJobError&) {
  } catch (const fr::Error&) {
  }
  if (!QFileInfo::exists(gCentinela)) fuzz::falla("a job deleted a file outside its folder", gCentinela);
  limpio();
  return 0;
}
