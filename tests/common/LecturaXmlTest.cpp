// XML from outside: its bytes read as the text they were written as, or
// refused; that text held to the bounds before any tree is built, whatever
// the text hides its width or depth in.

#include "common/LecturaXml.h"

#include <gtest/gtest.h>
#include <QDomDocument>
#include <QStringEncoder>

#include <optional>

namespace {

// Encodes `t` with no byte order mark; the cases that want a mark prepend it through conMarca, so
// "utf-32le sin marca" gets the bare bytes.
QByteArray en(QStringConverter::Encoding e, const QString& t) { return QByteArray(QStringEncoder(e)(t)); }

// `n` attributes a0="" a1="" ... (with `prefijo`, declarations of namespaces).
QString atributos(int n, const QString& prefijo = QStringLiteral("a")) {
  QString r;
  // Each attribute gets its own index, so the names never repeat. For example, atributos(2) gives
  // ` a0="u" a1="u"`, and atributos(2, "xmlns:p") gives two separate namespace declarations, `
  // xmlns:p0="u" xmlns:p1="u"`.
  for (int i = 0; i < n; ++i) r += QStringLiteral(" %1%2=\"u\"").arg(prefijo).arg(i);
  return r;
}

// All `n` opening tags come before any closing one, so the depth reaches `n`. For example,
// anidado(3) is "<a><a><a></a></a></a>".
QString anidado(int n) { return QString("<a>").repeated(n) + QString("</a>").repeated(n); }

}  // namespace

TEST(LecturaXml, BytesAreTheTextTheyWereWrittenAsOrNone) {
  // The sample mixes two-byte UTF-8 letters with a four-byte character. That character needs a
  // surrogate pair in UTF-16, so every encoding below is tested on a pair as well as on single
  // units.
  const QString texto = QString::fromUtf8(
      "<a>Ferreter\xC3\xAD"
      "a \xC3\x91"
      "and\xC3\xBA \xF0\x9F\x98\x80</a>");
  const auto conMarca = [&texto](QStringConverter::Encoding e, const QByteArray& marca) {
    // The mark goes in front of bytes that `en` wrote without one, so each case controls exactly
    // which mark is present.
    return marca + en(e, texto);
  };
  // UTF-16LE "<a>", then half of a surrogate pair, then "</a>".
  const auto conUnidad = [](char16_t u) {
    // The unit is written low byte first to match the FF FE mark. For example, 0xD800 becomes the
    // bytes 00 D8. With no partner unit, the bytes are not valid UTF-16, so these cases expect a
    // refusal.
    return "\xFF\xFE" + en(QStringConverter::Utf16LE, "<a>") + QByteArray(1, char(u & 0xFF)) +
           QByteArray(1, char(u >> 8)) + en(QStringConverter::Utf16LE, "</a>");
  };
  const auto utf32le = [](std::initializer_list<char32_t> puntos) {
    // The length 4 is given explicitly because the mark contains NUL bytes, and the plain char*
    // constructor would stop at the first one.
    QByteArray b("\xFF\xFE\0\0", 4);
    // Writing the raw 32-bit values directly, rather than going through an encoder, allows values
    // no encoder would produce, such as surrogates or anything past U+10FFFF. For example,
    // 0x110000 becomes the bytes 00 00 11 00.
    for (const char32_t p : puntos)
      for (int i = 0; i < 4; ++i) b.append(char((p >> (8 * i)) & 0xFF));
    return b;
  };
  struct Caso {
    const char* nombre;
    // `charset` is the second argument to Texto_Xml and is left empty when the case has none.
    QByteArray bytes, charset;
    // No value means the bytes must be refused, and the loop then also requires a non-empty error.
    std::optional<QString> texto;
  } casos[] = {
      {"utf-8 sin declaracion", texto.toUtf8(), {}, texto},
      {"utf-16le con marca", conMarca(QStringConverter::Utf16LE, "\xFF\xFE"), {}, texto},
      {"utf-16be con marca", conMarca(QStringConverter::Utf16BE, "\xFE\xFF"), {}, texto},
      {"utf-32le con marca", conMarca(QStringConverter::Utf32LE, QByteArray("\xFF\xFE\0\0", 4)), {}, texto},
      {"utf-32be con marca", conMarca(QStringConverter::Utf32BE, QByteArray("\0\0\xFE\xFF", 4)), {}, texto},
      {"utf-32le sin marca", en(QStringConverter::Utf32LE, texto), {}, texto},
      {"utf-16le, sustituto alto solo", conUnidad(0xD800), {}, std::nullopt},
      {"utf-16le, sustituto bajo solo", conUnidad(0xDC00), {}, std::nullopt},
      {"utf-16le, sustituto alto al final",
       "\xFF\xFE" + en(QStringConverter::Utf16LE, "<a/>") + "\x3D\xD8",
       {},
       std::nullopt},
      {"utf-16be con charset utf-16 y un sustituto solo",
       "\xFE\xFF" + en(QStringConverter::Utf16BE, "<a>") + "\xDC\x00" + en(QStringConverter::Utf16BE, "</a>"), "utf-16",
       std::nullopt},
      {"utf-32, mas alla de U+10FFFF", utf32le({'<', 'a', '/', '>', 0x110000}), {}, std::nullopt},
      {"utf-32, un valor que Qt leeria como otro caracter",
       utf32le({'<', 'a', '>', 0x04010000, '<', '/', 'a', '>'}),
       {},
       std::nullopt},
      {"utf-32, un sustituto", utf32le({'<', 'a', '>', 0xD800, '<', '/', 'a', '>'}), {}, std::nullopt},
      {"utf-32 cortado", utf32le({'<', 'a', '/', '>'}).chopped(1), {}, std::nullopt},
      {"charset utf-8 y bytes que no lo son", "<a>\xE9</a>", "utf-8", std::nullopt},
      {"declaracion windows-1252",
       "<?xml version=\"1.0\" encoding=\"windows-1252\"?><a>\x80</a>",
       {},
       QString::fromUtf8("<?xml version=\"1.0\" encoding=\"windows-1252\"?><a>\xE2\x82\xAC</a>")},
      {"declaracion utf-8 y bytes que no lo son",
       "<?xml version=\"1.0\" encoding=\"utf-8\"?><a>\xE9</a>",
       {},
       std::nullopt},
      {"sin nada y no es utf-8", "<a>\xE9</a>", {}, QString::fromUtf8("<a>\xC3\xA9</a>")},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    QString error;
    EXPECT_EQ(Texto_Xml(c.bytes, c.charset, &error), c.texto);
    // The error must be filled exactly when the text is refused, and left empty whenever a text
    // comes back.
    EXPECT_EQ(error.isEmpty(), c.texto.has_value()) << error.toStdString();
  }
  // A mark that contradicts the declaration: the text is read by the mark,
  // and the tree is built from that text, whatever the declaration says.
  const QString declarado = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>\u00D1</a>");
  // The UTF-16BE mark contradicts the UTF-8 declaration, and the expected text is the one the mark
  // gives.
  const std::optional<QString> leido = Texto_Xml("\xFE\xFF" + en(QStringConverter::Utf16BE, declarado));
  ASSERT_EQ(leido, declarado);
  QDomDocument xml;
  // The decoded text still carries its UTF-8 declaration, yet Leo_Xml must build the tree from it
  // as it stands.
  ASSERT_TRUE(Leo_Xml(xml, *leido));
  EXPECT_EQ(xml.documentElement().text(), QStringLiteral("\u00D1"));

  // An input file: what does not fit the encoding its declaration names is
  // read in the ANSI code page, as it always was; after a mark, refused.
  EXPECT_EQ(Texto_Archivo_Xml("<?xml version=\"1.0\" encoding=\"utf-8\"?><a>\xE9</a>"),
            QString::fromUtf8("<?xml version=\"1.0\" encoding=\"utf-8\"?><a>\xC3\xA9</a>"));
  // Valid UTF-8 with no declaration comes back unchanged.
  EXPECT_EQ(Texto_Archivo_Xml(texto.toUtf8()), texto);
  // E9 is not valid UTF-8 here, so it is read through the fallback and comes back as é.
  EXPECT_EQ(Texto_Archivo_Xml("<a>\xE9</a>"), QString::fromUtf8("<a>\xC3\xA9</a>"));
  // After a mark there is no fallback: a lone surrogate in UTF-16 is refused.
  EXPECT_EQ(Texto_Archivo_Xml(conUnidad(0xD800)), std::nullopt);
  // A UTF-8 mark followed by the invalid byte E9 is likewise refused, not reread in another code
  // page.
  EXPECT_EQ(Texto_Archivo_Xml("\xEF\xBB\xBF<a>\xE9</a>"), std::nullopt);
}

// What the parser would spend minutes on, or recurse into without end, is
// refused from the text before any tree is built; what a CFE, an answer or
// a service description holds is taken.
TEST(LecturaXml, TextsPastTheBoundsAreRefusedWhereverTheyHideIt) {
  const QString dtdAtributos = [] {
    QString a;
    // This builds 33 attribute declarations, x0 to x32, one more than the per-element bound of 32.
    for (int i = 0; i < 33; ++i) a += QStringLiteral(" x%1 CDATA 'v'").arg(i);
    return a;
  }();
  // Entities each inside the next, each bringing `niveles` levels.
  const auto cadena = [](int entidades, int niveles) {
    // e0 is the innermost entity and brings the single empty element <a/>.
    QString d = QStringLiteral("<!DOCTYPE r [<!ENTITY e0 '<a/>'>");
    for (int i = 1; i < entidades; ++i)
      d += QStringLiteral("<!ENTITY e%1 '%2&e%3;%4'>")
               .arg(i)
               .arg(QString("<a>").repeated(niveles))
               .arg(i - 1)
               .arg(QString("</a>").repeated(niveles));
    // The root references only the last entity, so the text itself nests shallowly while the
    // expansion nests deeply. For example, cadena(150, 2) gives r, plus 149×2 levels from the
    // entities, plus <a/>, which is 300 levels and past 200. cadena(100, 1) gives 1 + 99 + 1 = 101
    // levels, so it is taken.
    return d + QStringLiteral("]><r>&e%1;</r>").arg(entidades - 1);
  };
  struct Caso {
    const char* nombre;
    QString texto;
    // When not null, this is a fragment that must appear in the reason Excede_Xml gives, not the
    // whole reason.
    const char* motivo;  // null: taken
  } casos[] = {
      {"200 niveles", anidado(200), nullptr},
      {"201 niveles", anidado(201), "anida mas de 200 niveles"},
      {"300.000 niveles sin cerrar", QString("<a>").repeated(300000), "anida mas de 200 niveles"},
      {"niveles que traen las entidades", cadena(150, 2), "anida mas de 200 niveles"},
      {"entidades dentro de entidades, 300", cadena(300, 1), "anida entidades mas de 200 niveles"},
      {"entidades dentro de entidades, 100", cadena(100, 1), nullptr},
      {"'<' en comentarios, instrucciones, CDATA y valores",
       "<r a=\"x>y\"><!--" + QString("<a>").repeated(300) + "--><?p " + QString("<a>").repeated(300) + "?><![CDATA[" +
           QString("<a>").repeated(300) + "]]></r>",
       nullptr},
      {"32 atributos", "<r" + atributos(32) + "/>", nullptr},
      {"33 atributos", "<r>\n <e" + atributos(33) + "/></r>",
       "tiene un elemento con mas de 32 atributos (linea 2, columna 2)"},
      {"240.000 atributos", "<r" + atributos(240000) + "/>", "mas de 32 atributos"},
      {"atributos junto a un anidamiento hondo", "<r" + atributos(100) + ">" + anidado(150) + "</r>",
       "mas de 32 atributos"},
      {"32 espacios de nombres y 32 atributos", "<r" + atributos(32, "xmlns:p") + atributos(32) + "/>", nullptr},
      {"33 espacios de nombres", "<r" + atributos(33, "xmlns:p") + "/>", "mas de 32 espacios de nombres en alcance"},
      {"60.000 espacios de nombres", "<r" + atributos(60000, "xmlns:p") + "/>", "mas de 32 espacios de nombres"},
      {"espacios de nombres de padre e hijo",
       "<r" + atributos(20, "xmlns:p") + "><e" + atributos(13, "xmlns:q") + "/></r>",
       "mas de 32 espacios de nombres en alcance"},
      {"espacios de nombres de hermanos",
       "<r" + atributos(20, "xmlns:p") + ">" + QString("<e" + atributos(12, "xmlns:q") + "/>").repeated(100) + "</r>",
       nullptr},
      {"atributos declarados en el DTD", "<!DOCTYPE r [<!ATTLIST r" + dtdAtributos + ">]><r/>",
       "declara en su DTD mas de 32 atributos"},
      {"atributos declarados en una entidad parametro",
       "<!DOCTYPE r [<!ENTITY % p \"<!ATTLIST r a CDATA 'v' b NOTATION (n) #REQUIRED c CDATA #FIXED 'f'>\">" +
           QString("%p;").repeated(11) + "]><r/>",
       "declara en su DTD mas de 32 atributos"},
      {"20.000 elementos de 2 atributos", "<r>" + QString("<e" + atributos(2) + "/>").repeated(20000) + "</r>",
       nullptr},
      {"40.000 elementos de 3 atributos", "<r>" + QString("<e" + atributos(3) + "/>").repeated(40000) + "</r>",
       "tiene mas de 100000 atributos en total"},
      {"los que el DTD da a cada elemento",
       "<!DOCTYPE r [<!ATTLIST s a CDATA 'v' b CDATA #FIXED 'w' c (x|y) 'x' d CDATA 'v' e CDATA #IMPLIED>]><r>" +
           QString("<s/>").repeated(30000) + "</r>",
       "tiene mas de 100000 atributos en total"},
      {"los que trae una entidad",
       "<!DOCTYPE r [<!ENTITY e \"<b" + atributos(30).replace('"', '\'') + "/>\">]><r>" +
           QString("&e;").repeated(4000) + "</r>",
       "tiene mas de 100000 atributos en total"},
      {"pocos atributos en el DTD", "<!DOCTYPE r [<!ATTLIST r a CDATA 'v' b (x|y) 'x' c CDATA #IMPLIED>]><r/>",
       nullptr},
      {"un elemento ancho dentro de una entidad",
       "<!DOCTYPE r [<!ENTITY e \"<b" + atributos(40).replace('"', '\'') + "/>\">]><r>&e;</r>",
       "tiene un elemento con mas de 32 atributos (linea 1, columna"},
      {"espacios de nombres dentro de una entidad",
       "<!DOCTYPE r [<!ENTITY e \"<b" + atributos(20, "xmlns:q").replace('"', '\'') + "/>\">]><r" +
           atributos(20, "xmlns:p") + ">&e;</r>",
       "mas de 32 espacios de nombres"},
      {"una entidad repetida hasta mas de un millon de caracteres",
       "<!DOCTYPE r [<!ENTITY e '" + QString(4000, u'x') + "'>]><r>" + QString("&e;").repeated(300) + "</r>",
       "usa entidades que suman mas de 1048576 caracteres"},
      {"entidades en un atributo",
       "<!DOCTYPE r [<!ENTITY e '" + QString(4000, u'x') + "'>]><r a='" + QString("&e;").repeated(300) + "'/>",
       "usa entidades que suman mas de"},
      {"entidades dentro de entidades",
       "<!DOCTYPE r [<!ENTITY a '" + QString(1000, u'x') + "'><!ENTITY b '" + QString("&a;").repeated(30) +
           "'><!ENTITY c '" + QString("&b;").repeated(30) + "'>]><r>&c;&c;</r>",
       "usa entidades que suman mas de"},
      {"una entidad pequena muchas veces",
       "<!DOCTYPE r [<!ENTITY e 'Ferreteria'>]><r>" + QString("&e;").repeated(1000) + "</r>", nullptr},
      {"una entidad que se nombra a si misma", "<!DOCTYPE r [<!ENTITY e '&e;'>]><r>&e;</r>", nullptr},
      {"no es XML", "texto plano <", nullptr},
      {"vacio", "", nullptr},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    const QString motivo = Excede_Xml(c.texto);
    if (!c.motivo) {
      // A text within the bounds must produce no reason at all, not even for text that is not XML
      // or is empty. Those cases are left for the parser to reject.
      EXPECT_EQ(motivo, QString());
      continue;
    }
    EXPECT_TRUE(motivo.contains(QString::fromUtf8(c.motivo))) << motivo.toStdString();
    QDomDocument xml;
    QString error;
    // Leo_Xml, called with `false` as its third argument, must fail for every refused text. Its
    // error must be "El XML " followed by exactly the reason Excede_Xml gave, so the check before
    // parsing and the parser's report agree.
    EXPECT_FALSE(Leo_Xml(xml, c.texto, false, &error));
    EXPECT_EQ(error, "El XML " + motivo);
  }
}
