#include "SobreFixture.h"

#include "support/SmtpSink.h"

#include <QDir>
#include <QFile>
#include <QXmlStreamWriter>

namespace sobretest {

QString cfeXml(const QString& tipo, const QString& serie, int numero, const QString& extra) {
  return QStringLiteral("<CFE version=\"1.0\"><eFact><Encabezado><IdDoc><TipoCFE>%1</TipoCFE><Serie>%2</Serie>"
                        "<Nro>%3</Nro><FchEmis>2024-01-31</FchEmis></IdDoc><Emisor><RUCEmisor>210000000012"
                        "</RUCEmisor><RznSoc>%4</RznSoc></Emisor><Totales><MntPagar>122.00</MntPagar></Totales>"
                        "</Encabezado></eFact></CFE>")
      .arg(tipo, serie)
      .arg(numero)
      .arg(extra);
}

QStringList sobreTexto(_ESobre& sobre, const QStringList& cfes) {
  QStringList l{QStringLiteral("<?xml version = \"1.0\" encoding = \"utf-8\"?>"),
                QStringLiteral("<EnvioCFE xmlns=\"http://cfe.dgi.gub.uy\" version=\"1.0\">"),
                sobre.Xml_Caratula(nullptr, 0, false)};
  l << cfes << QStringLiteral("</EnvioCFE>");
  return l;
}

QString respuesta(const QList<Entrada>& entradas) {
  QString out;
  QXmlStreamWriter w(&out);
  w.writeStartDocument();
  w.writeStartElement(QStringLiteral("Respuesta"));
  w.writeStartElement(QStringLiteral("Docs"));
  for (const Entrada& e : entradas) {
    w.writeStartElement(QStringLiteral("Doc"));
    w.writeTextElement(QStringLiteral("TipoDoc"), e.tipo);
    w.writeTextElement(QStringLiteral("SerieDoc"), e.serie);
    w.writeTextElement(QStringLiteral("NumeroDoc"), QString::number(e.numero));
    w.writeTextElement(QStringLiteral("Link"), e.link);
    w.writeTextElement(QStringLiteral("QR"), e.qr);
    w.writeTextElement(QStringLiteral("CodigoSeguridad"), e.codSeg);
    if (e.conCae) {
      w.writeTextElement(QStringLiteral("CaeID"), e.caeId);
      w.writeTextElement(QStringLiteral("CaeDesde"), QString::number(e.caeDesde));
      w.writeTextElement(QStringLiteral("CaeHasta"), QString::number(e.caeHasta));
      w.writeTextElement(QStringLiteral("CaeVenc"), e.caeVenc);
    }
    w.writeEndElement();
  }
  w.writeEndDocument();
  return out;
}

Fila fila(DBConn& db, const QString& tipo, const QString& serie, int numero) {
  TImpQuery q(db);
  q.SQL() << QStringLiteral("select * from DGI00002 where tipocfe=") + q.StrQuoted(tipo) +
                 QStringLiteral(" and serie=") + q.StrQuoted(serie) + QStringLiteral(" and numero=") +
                 QString::number(numero);
  q.Open();
  Fila f;
  if (q.Eof()) return f;
  f.existe = true;
  f.estado = q.FieldByName(QStringLiteral("estado")).AsString();
  f.codSeg = q.FieldByName(QStringLiteral("CodSeg")).AsString();
  f.link = q.FieldByName(QStringLiteral("Link")).AsString();
  f.caeId = q.FieldByName(QStringLiteral("CaeId")).AsString();
  f.caeVenc = q.FieldByName(QStringLiteral("caeVenc")).AsString();
  f.fecha = q.FieldByName(QStringLiteral("fecha")).AsString();
  f.tipoDoc = q.FieldByName(QStringLiteral("TipoDoc")).AsString();
  f.caeDesde = q.FieldByName(QStringLiteral("CaeDesde")).AsInteger();
  f.caeHasta = q.FieldByName(QStringLiteral("CaeHasta")).AsInteger();
  f.codigoDoc = q.FieldByName(QStringLiteral("CodigoDoc")).AsInteger();
  return f;
}

int cuenta(DBConn& db, const QString& sql) {
  TImpQuery q(db);
  q.SQL() << QStringLiteral("select count(*) as n from (") + sql + QStringLiteral(") t");
  q.Open();
  return q.FieldByName(QStringLiteral("n")).AsInteger();
}

}  // namespace sobretest

void SobreDbBase::SetUp() {
  testenv::DbTest::SetUp();
  if (IsSkipped() || HasFatalFailure()) return;
  ASSERT_TRUE(servicio.start());
  testenv::dialogs().clear();
  sobre = std::make_unique<_ESobre>(&db());
  sobre->setHost(servicio.baseUrl());
  dirPdf = QDir(testenv::tempDir()).filePath(QStringLiteral("pdf"));
  QDir().mkpath(dirPdf);
  sobre->DirPdf = dirPdf;
  sobre->DirDebug = QDir(testenv::tempDir()).filePath(QStringLiteral("dgi"));
  sobre->Reloj = [] { return QDateTime(QDate(2024, 1, 31), QTime(14, 5, 9)); };
  sobre->doy_tipo = [](const QString& t) { return t.startsWith(u'1') ? QStringLiteral("F") : QStringLiteral("X"); };
  sobre->enviar_Email = [this](TDatos_para_Mail& d) {
    correos.append(d);
    return true;
  };
  sobre->armo_PDF = [this](_EDocumento& d, const QString& archivo, _PdfEFact&, bool, int, bool) {
    pdfs.append(archivo);
    QFile f(archivo);
    if (!f.open(QIODevice::WriteOnly)) return false;
    f.write(makePdf(d.TipoCFE + d.Serie + QString::number(d.Numero) + u' ' + d.CodSeg));
    return true;
  };
}

void SobreDbBase::TearDown() {
  sobre.reset();
  servicio.stop();
  testenv::DbTest::TearDown();
}

_EDocumento& SobreDbBase::documento(const QString& tipo, const QString& serie, int numero) {
  _EDocumento& d = sobre->add();
  d.TipoCFE = tipo;
  d.Serie = serie;
  d.Numero = numero;
  d.fecha = QDate(2024, 1, 31);
  d.Codigo = 4711;
  d.DireccionMail = QStringLiteral("cliente@receptor.test");
  return d;
}
