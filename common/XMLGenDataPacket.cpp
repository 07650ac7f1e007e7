#include "common/XMLGenDataPacket.h"

#include "platform/CodePage.h"
#include "platform/Environment.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QSet>

#include <vector>

namespace {

const QString kCrLf = QStringLiteral("\r\n");

QString unknownKind() { return QStringLiteral("Tipo de datos desconocido"); }

bool allowedInXml(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

// Characters outside ASCII as numeric references: the datapacket carries no
// encoding declaration, so it then reads the same as ANSI or as UTF-8.
QString asciiOnly(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (char32_t c : text.toUcs4()) {
    if (c < 0x80)
      out += QChar(char16_t(c));
    else
      out += QStringLiteral("&#%1;").arg(uint(c));
  }
  return out;
}

// A field name is both the FIELD's attrname and the ROW's attribute name, and
// an attribute name cannot carry a character reference: outside ASCII it is
// folded the same way in both places (accents dropped, anything else "_").
QString asciiName(const QString& name) {
  QString out;
  for (QChar c : name.normalized(QString::NormalizationForm_KD)) {
    if (c.unicode() < 0x80)
      out += c;
    else if (c.category() != QChar::Mark_NonSpacing)
      out += u'_';
  }
  return out;
}

bool nameStartChar(char32_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (c >= 0xC0 && c <= 0xD6) ||
         (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) ||
         (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
         (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
         (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool nameChar(char32_t c) {
  return nameStartChar(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
         (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// A field name is an attribute name in every row, and no escape exists
// there: what an XML name cannot hold becomes "_" (the colon too, which would
// make a prefix of it), and a name that cannot start one gets a "_" first.
QString xmlName(const QString& name) {
  QString out;
  for (char32_t c : name.toUcs4()) out += nameChar(c) && c != ':' ? QString::fromUcs4(&c, 1) : QStringLiteral("_");
  // "xmlns" would be read as a namespace declaration, not as a field.
  if (out.isEmpty() || !nameStartChar(out.toUcs4().constFirst()) || out == QLatin1String("xmlns")) out.prepend(u'_');
  return out;
}

QString asciiXmlName(const QString& name) { return xmlName(asciiName(name)); }

// The names of the fields in one file: each as `fold` writes it, made unique,
// for a row holding one attribute twice is no XML. A name that `fold` leaves
// as it is keeps it; a later repeat, or a folded name already taken, gets the
// first suffix "_<n>" that is neither taken nor any field's own name.
QStringList uniqueNames(const TAttributes& fields, QString (*fold)(const QString&)) {
  const int n = fields.count();
  QStringList folded;
  for (int i = 0; i < n; ++i) folded << fold(fields.getitem(i).attname);
  const QSet<QString> wanted(folded.cbegin(), folded.cend());
  QSet<QString> taken;
  QStringList names(n);
  std::vector<bool> named(size_t(n), false);
  auto take = [&](int i, const QString& name) {
    names[i] = name;
    named[size_t(i)] = true;
    taken.insert(name);
  };
  for (int i = 0; i < n; ++i)
    if (folded[i] == fields.getitem(i).attname && !taken.contains(folded[i])) take(i, folded[i]);
  for (int i = 0; i < n; ++i) {
    if (named[size_t(i)]) continue;
    if (!taken.contains(folded[i])) {
      take(i, folded[i]);
      continue;
    }
    for (int k = 1;; ++k) {
      const QString candidate = folded[i] + u'_' + QString::number(k);
      if (!taken.contains(candidate) && !wanted.contains(candidate)) {
        take(i, candidate);
        break;
      }
    }
  }
  return names;
}

QString fieldTypeText(const TAttribute& a) {
  switch (a.atttype) {
    case attint: return QStringLiteral("fieldtype=\"int\"");
    case attfloat: return QStringLiteral("fieldtype=\"float\"");
    case attstring: return QStringLiteral("fieldtype=\"string\" WIDTH=\"%1\"").arg(a.attlenght);
    case attGraphic: return QStringLiteral("fieldtype=\"bin.hex\" SUBTYPE=\"Graphics\"");
  }
  throw DataPacketError(unknownKind());
}

QString rowsetTypeLine(const TAttribute& a) {
  switch (a.atttype) {
    case attint:
      return QStringLiteral("    <s:datatype dt:type='int'    dt:maxLength='4' rs:precision='10' rs:fixedlength='true'/>");
    case attfloat:
      return QStringLiteral("    <s:datatype dt:type='float'  dt:maxLength='8' rs:precision='10' rs:fixedlength='true'/>");
    case attstring:
      return QStringLiteral("    <s:datatype dt:type='string' dt:maxLength='%1' rs:fixedlength='true'/>").arg(a.attlenght);
    case attGraphic:
      return QStringLiteral("    <s:datatype dt:type='bin.hex' SUBTYPE='Graphics' rs:fixedlength='false'/>");
  }
  throw DataPacketError(unknownKind());
}

}  // namespace

QString escape_xml(const QString& text) {
  QString out;
  out.reserve(text.size() + 16);
  for (char32_t c : text.toUcs4()) {
    switch (c) {
      case '&': out += QStringLiteral("&amp;"); break;
      case '"': out += QStringLiteral("&quot;"); break;
      case '\'': out += QStringLiteral("&apos;"); break;
      case '<': out += QStringLiteral("&lt;"); break;
      case '>': out += QStringLiteral("&gt;"); break;
      // A parser turns raw line breaks and tabs inside an attribute into blanks.
      case '\t': out += QStringLiteral("&#9;"); break;
      case '\n': out += QStringLiteral("&#10;"); break;
      case '\r': out += QStringLiteral("&#13;"); break;
      default:
        if (allowedInXml(c)) out += QString::fromUcs4(&c, 1);
    }
  }
  return out;
}

void TXMLGenDataPacket::AddAtribute(const QString& Name, TAttributeTypes AttType, int AttLen) {
  TAttribute& a = Attributes.add();
  a.attname = Name;
  a.atttype = AttType;
  a.attlenght = AttLen;
}

void TXMLGenDataPacket::AddData(const QStringList& DataToAdd) { Data.addRecord(DataToAdd); }

void TXMLGenDataPacket::checkRows() const {
  for (int r = 0; r < Data.count(); ++r) {
    if (Data.getitem(r).data.size() < Attributes.count())
      throw DataPacketError(QStringLiteral("La fila %1 tiene %2 valores para %3 campos")
                                .arg(r + 1)
                                .arg(Data.getitem(r).data.size())
                                .arg(Attributes.count()));
  }
}

static QString rowAttributes(const QStringList& names, const TRecordData& row) {
  QString out;
  for (int i = 0; i < names.size(); ++i)
    out += names[i] + QStringLiteral("=\"") + escape_xml(row.data.at(i)) + QStringLiteral("\" ");
  return out;
}

QString TXMLGenDataPacket::datapacketText() const {
  checkRows();
  const QStringList names = uniqueNames(Attributes, asciiXmlName);
  QString out = QStringLiteral("<?xml version=\"1.0\" standalone=\"yes\"?>") + kCrLf +
                QStringLiteral("<DATAPACKET Version=\"2.0\">") + kCrLf + QStringLiteral("<METADATA>") + kCrLf +
                QStringLiteral("<FIELDS>") + kCrLf;
  for (int i = 0; i < Attributes.count(); ++i) {
    const TAttribute& a = Attributes.getitem(i);
    out += QStringLiteral("<FIELD attrname=\"") + names[i] + QStringLiteral("\" ") + fieldTypeText(a) +
           QStringLiteral("/>") + kCrLf;
  }
  out += QStringLiteral("</FIELDS>") + kCrLf + QStringLiteral("</METADATA>") + kCrLf + QStringLiteral("<ROWDATA>") +
         kCrLf;
  for (int r = 0; r < Data.count(); ++r)
    out += QStringLiteral("<ROW ") + asciiOnly(rowAttributes(names, Data.getitem(r))) + QStringLiteral("/>") + kCrLf;
  out += QStringLiteral("</ROWDATA>") + kCrLf + QStringLiteral("</DATAPACKET>") + kCrLf;
  return out;
}

QString TXMLGenDataPacket::write_Stream(QByteArray* MS, const QString& Datos) {
  const QByteArray bytes = platform::toAnsi(datapacketText());
  if (MS) *MS = bytes;
  return Datos;
}

QString TXMLGenDataPacket::rowsetText() const {
  checkRows();
  const QStringList names = uniqueNames(Attributes, xmlName);
  QString out = QStringLiteral("<xml xmlns:s='uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882'") + kCrLf +
                QStringLiteral("  xmlns:dt='uuid:C2F41010-65B3-11d1-A29F-00AA00C14882'") + kCrLf +
                QStringLiteral("  xmlns:rs='urn:schemas-microsoft-com:rowset'") + kCrLf +
                QStringLiteral("  xmlns:z='#RowsetSchema'>") + kCrLf + QStringLiteral("<s:Schema id='RowsetSchema'>") +
                kCrLf + QStringLiteral("  <s:ElementType name='row' content='eltOnly' rs:updatable='true'>") + kCrLf +
                kCrLf;
  for (int i = 0; i < Attributes.count(); ++i) {
    const TAttribute& a = Attributes.getitem(i);
    const QString& name = names[i];
    out += QStringLiteral("    <s:AttributeType name='%1' rs:number='%2' rs:basecolumn='%1'>").arg(name).arg(i + 1) +
           kCrLf + rowsetTypeLine(a) + kCrLf + QStringLiteral("    </s:AttributeType>") + kCrLf;
  }
  out += kCrLf + QStringLiteral("  </s:ElementType>") + kCrLf + QStringLiteral("</s:Schema>") + kCrLf +
         QStringLiteral("<rs:data>") + kCrLf;
  for (int r = 0; r < Data.count(); ++r)
    out += QStringLiteral("<z:row ") + rowAttributes(names, Data.getitem(r)) + QStringLiteral("/>") + kCrLf;
  out += QStringLiteral("</rs:data>") + kCrLf + QStringLiteral("</xml>") + kCrLf;
  return out;
}

QString TXMLGenDataPacket::write_xml(const QString& filename, const QString& tempdir) {
  const QByteArray bytes = QByteArray("\xEF\xBB\xBF") + rowsetText().toUtf8();
  QString path;
  if (!tempdir.isEmpty()) {
    path = tempdir + filename;
  } else {
    QString dir = platform::tempDir();
    if (!dir.endsWith(u'/')) dir += u'/';
    const double r = QRandomGenerator::global()->generateDouble();
    path = dir + filename + QString::number(r, 'f', 15) +
           QDateTime::currentDateTime().toString(QStringLiteral("hhsszzz")) + QStringLiteral(".ixml");
  }
  QSaveFile f(path);
  if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
    throw DataPacketError(QStringLiteral("No se pudo escribir el archivo %1: %2").arg(path, f.errorString()));
  return path;
}
