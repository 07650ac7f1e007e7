#include "common/LecturaXml.h"

#include "platform/CodePage.h"

#include <QDomDocument>
#include <QHash>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QXmlStreamReader>

#include <algorithm>
#include <vector>

namespace {

// ---- the text of the bytes ----

QString nombreDe(QStringConverter::Encoding e) { return QString::fromLatin1(QStringConverter::nameForEncoding(e)); }

// A text in the encoding named by a charset or a declaration: a Unicode one
// read strictly, any other as Qt's decoder reads it. Nothing when the name is
// not known, so the next rule decides.
std::optional<std::optional<QString>> enNombrada(const QByteArray& bytes, const QByteArray& nombre) {
  if (nombre.isEmpty()) return std::nullopt;
  if (const auto e = QStringConverter::encodingForName(nombre.constData())) return platform::decodeStrict(bytes, *e);
  QStringDecoder dec(nombre.constData(), QStringConverter::Flag::Stateless);
  if (!dec.isValid()) return std::nullopt;
  QString texto = dec.decode(bytes);
  if (dec.hasError()) return std::optional<QString>();
  return std::optional<QString>(std::move(texto));
}

std::optional<QString> texto(const QByteArray& bytes, const QByteArray& charset, bool ansiSiNoCabe, QString* error) {
  const auto noEs = [error](const QString& nombre) -> std::optional<QString> {
    if (error) *error = QStringLiteral("no es texto en ") + nombre;
    return std::nullopt;
  };
  if (const auto marca = QStringConverter::encodingForData(bytes, u'<')) {
    // The mark is no part of the text; a layout without one starts it.
    qsizetype largo = 0;
    if (bytes.startsWith("\xEF\xBB\xBF"))
      largo = 3;
    else if (bytes.startsWith(QByteArray("\xFF\xFE\0\0", 4)) || bytes.startsWith(QByteArray("\0\0\xFE\xFF", 4)))
      largo = *marca == QStringConverter::Utf32LE || *marca == QStringConverter::Utf32BE ? 4 : 2;
    else if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF"))
      largo = 2;
    if (std::optional<QString> t = platform::decodeStrict(bytes.mid(largo), *marca)) return t;
    return noEs(nombreDe(*marca));
  }
  if (const auto t = enNombrada(bytes, charset)) return *t ? *t : noEs(QString::fromLatin1(charset));
  // Read as ASCII, a declaration cannot be right in saying UTF-16 or UTF-32.
  QString declarada = Codificacion_Declarada(QString::fromLatin1(bytes.left(256)));
  if (declarada.startsWith(QLatin1String("UTF-16"), Qt::CaseInsensitive) ||
      declarada.startsWith(QLatin1String("UTF-32"), Qt::CaseInsensitive))
    declarada.clear();
  if (const auto t = enNombrada(bytes, declarada.toLatin1())) {
    if (*t) return *t;
    if (!ansiSiNoCabe) return noEs(declarada);
    return platform::fromAnsi(bytes);
  }
  return platform::decodeAsWritten(bytes).text;
}

// ---- the bounds ----

bool blanco(QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

// Where a name (of an element, an attribute, an entity) ends.
bool finDeNombre(QChar c) {
  switch (c.unicode()) {
    case u' ':
    case u'\t':
    case u'\n':
    case u'\r':
    case u'=':
    case u'>':
    case u'/':
    case u'<':
    case u'"':
    case u'\'':
    case u'&':
    case u';':
    case u'[':
    case u'(':
    case u'%': return true;
    default: return false;
  }
}

qsizetype suma(qsizetype a, qsizetype b) { return std::min(a + b, kMaxExpansionXml + 1); }
qsizetype sumaAtributos(qsizetype a, qsizetype b) { return std::min(a + b, kMaxAtributosTotalXml + 1); }

QString demasiadosAtributos() {
  return QStringLiteral("tiene mas de %1 atributos en total").arg(kMaxAtributosTotalXml);
}

// One pass over the text, as a reader without a tree would make it, and over
// each entity's text once: what each element, the DTD and the entity
// references would make the parser do.
class TRevisorXml {
 public:
  explicit TRevisorXml(QStringView texto) : t_(texto) {}

  QString Reviso() {
    Medida m;
    Recorro(t_, true, m);
    return motivo_;
  }

 private:
  struct Medida {
    qsizetype expansion = 0;  // characters its references stand for
    int espacios = 0;         // most namespace declarations in scope at once
    qsizetype atributos = 0;  // attributes of all its elements
  };
  struct Entidad {
    QStringView valor;
    qsizetype expansion = -1;
    int espacios = 0;
    qsizetype atributos = 0;
    qint64 atributosDtd = -1;  // of a parameter entity
    bool enCurso = false;
  };

  bool Falla(qsizetype lugar, const QString& que) {
    if (!motivo_.isEmpty()) return false;
    motivo_ = que;
    if (lugar >= 0) {
      const QStringView antes = t_.left(lugar);
      motivo_ += QStringLiteral(" (linea %1, columna %2)")
                     .arg(antes.count(u'\n') + 1)
                     .arg(lugar - (antes.lastIndexOf(u'\n') + 1) + 1);
    }
    return false;
  }
  // An entity's text inside another's, the parser's own recursion: past
  // the bound, the text is refused rather than read that deep.
  bool Entro() {
    if (++anidadas_ <= kMaxProfundidadXml) return true;
    return Falla(referencia_, QStringLiteral("anida entidades mas de %1 niveles").arg(kMaxProfundidadXml));
  }

  static qsizetype Tras(QStringView v, qsizetype i, QStringView fin) {
    const qsizetype en = v.indexOf(fin, i);
    return en < 0 ? v.size() : en + fin.size();
  }
  static qsizetype Nombre(QStringView v, qsizetype i) {
    while (i < v.size() && !finDeNombre(v[i])) ++i;
    return i;
  }
  static qsizetype Blancos(QStringView v, qsizetype i) {
    while (i < v.size() && blanco(v[i])) ++i;
    return i;
  }
  // Past a literal that starts at i (its quote).
  static qsizetype Literal(QStringView v, qsizetype i) {
    const qsizetype fin = v.indexOf(v[i], i + 1);
    return fin < 0 ? v.size() : fin + 1;
  }
  // Past the '>' that ends a declaration, quotes respected.
  static qsizetype Declaracion(QStringView v, qsizetype i) {
    while (i < v.size() && v[i] != u'>') i = v[i] == u'"' || v[i] == u'\'' ? Literal(v, i) : i + 1;
    return std::min(i + 1, v.size());
  }

  Entidad* General(QStringView nombre) {
    const auto e = entidades_.find(nombre.toString());
    return e == entidades_.end() ? nullptr : &*e;
  }

  // What an entity's text makes the parser do, measured once.
  bool Mido(Entidad& e) {
    if (e.expansion >= 0 || e.enCurso) return true;  // a recursive one the parser refuses
    if (!Entro()) return false;
    e.enCurso = true;
    Medida m;
    const bool bien = Recorro(e.valor, false, m);
    e.expansion = suma(e.valor.size(), m.expansion);
    e.espacios = m.espacios;
    e.atributos = m.atributos;
    e.enCurso = false;
    --anidadas_;
    return bien;
  }

  // A reference at v[i] ('&'); where it ends. In content, the namespaces
  // its elements declare count over those in scope (`enAlcance`).
  bool Referencia(QStringView v, qsizetype& i, bool principal, std::optional<int> enAlcance, Medida& m) {
    const qsizetype inicio = i;
    const qsizetype fin = Nombre(v, i + 1);
    i = fin < v.size() && v[fin] == u';' ? fin + 1 : fin;
    if (fin == inicio + 1 || v[inicio + 1] == u'#') return true;
    Entidad* e = General(v.mid(inicio + 1, fin - inicio - 1));
    if (!e) return true;
    if (principal) referencia_ = inicio;
    if (!Mido(*e)) return false;
    m.expansion = suma(m.expansion, e->expansion);
    m.atributos = sumaAtributos(m.atributos, e->atributos);
    if (enAlcance) m.espacios = std::max(m.espacios, *enAlcance + e->espacios);
    if (!principal) return true;
    if (m.expansion > kMaxExpansionXml)
      return Falla(inicio, QStringLiteral("usa entidades que suman mas de %1 caracteres").arg(kMaxExpansionXml));
    if (m.atributos > kMaxAtributosTotalXml) return Falla(inicio, demasiadosAtributos());
    if (m.espacios > kMaxEspaciosNombresXml)
      return Falla(inicio,
                   QStringLiteral("declara mas de %1 espacios de nombres en alcance").arg(kMaxEspaciosNombresXml));
    return true;
  }

  // Content, elements and references; in the text itself also its DTD.
  bool Recorro(QStringView v, bool principal, Medida& m) {
    std::vector<int> pila;
    int enAlcance = 0;
    const qsizetype n = v.size();
    qsizetype i = 0;
    while (i < n) {
      const QChar c = v[i];
      if (c == u'&') {
        if (!Referencia(v, i, principal, enAlcance, m)) return false;
        continue;
      }
      if (c != u'<') {
        ++i;
        continue;
      }
      const QStringView resto = v.mid(i);
      if (resto.startsWith(u"<!--")) {
        i = Tras(v, i + 4, u"-->");
      } else if (resto.startsWith(u"<?")) {
        i = Tras(v, i + 2, u"?>");
      } else if (resto.startsWith(u"<![CDATA[")) {
        i = Tras(v, i + 9, u"]]>");
      } else if (resto.startsWith(u"<!DOCTYPE") && principal) {
        if (!Doctype(v, i)) return false;
      } else if (resto.startsWith(u"<!")) {
        i = Declaracion(v, i + 2);
      } else if (resto.startsWith(u"</")) {
        if (!pila.empty()) {
          enAlcance -= pila.back();
          pila.pop_back();
        }
        i = Tras(v, i + 2, u">");
      } else if (!Etiqueta(v, i, principal, pila, enAlcance, m)) {
        return false;
      }
    }
    return true;
  }

  // A start tag at v[i].
  bool Etiqueta(QStringView v, qsizetype& i, bool principal, std::vector<int>& pila, int& enAlcance, Medida& m) {
    const qsizetype inicio = i;
    const qsizetype n = v.size();
    int atributos = 0, espacios = 0;
    bool vacio = false;
    i = Nombre(v, i + 1);
    // What the DTD gives this element by default, on every one of them.
    const int dados = porDefecto_.isEmpty() ? 0 : porDefecto_.value(v.mid(inicio + 1, i - inicio - 1).toString());
    while (i < n) {
      i = Blancos(v, i);
      if (i >= n || v[i] == u'<') break;  // not XML: the parser says so
      if (v[i] == u'>') {
        ++i;
        break;
      }
      if (v[i] == u'/' && i + 1 < n && v[i + 1] == u'>') {
        vacio = true;
        i += 2;
        break;
      }
      const qsizetype a = i;
      i = Nombre(v, i);
      if (i == a) {
        ++i;
        continue;
      }
      const QStringView nombre = v.mid(a, i - a);
      if (nombre == u"xmlns" || nombre.startsWith(u"xmlns:"))
        ++espacios;
      else
        ++atributos;
      i = Blancos(v, i);
      if (i >= n || v[i] != u'=') continue;
      i = Blancos(v, i + 1);
      if (i >= n || (v[i] != u'"' && v[i] != u'\'')) continue;
      const qsizetype fin = Literal(v, i);
      for (qsizetype j = i + 1; j < fin;) {
        if (v[j] != u'&') {
          ++j;
          continue;
        }
        if (!Referencia(v, j, principal, std::nullopt, m)) return false;
      }
      i = fin;
    }
    if (atributos > kMaxAtributosXml)
      return Falla(principal ? inicio : referencia_,
                   QStringLiteral("tiene un elemento con mas de %1 atributos").arg(kMaxAtributosXml));
    m.espacios = std::max(m.espacios, enAlcance + espacios);
    if (principal && enAlcance + espacios > kMaxEspaciosNombresXml)
      return Falla(inicio,
                   QStringLiteral("declara mas de %1 espacios de nombres en alcance").arg(kMaxEspaciosNombresXml));
    m.atributos = sumaAtributos(m.atributos, atributos + espacios + dados);
    if (principal && m.atributos > kMaxAtributosTotalXml) return Falla(inicio, demasiadosAtributos());
    if (vacio) return true;
    pila.push_back(espacios);
    enAlcance += espacios;
    if (principal && int(pila.size()) > kMaxProfundidadXml)
      return Falla(-1, QStringLiteral("anida mas de %1 niveles").arg(kMaxProfundidadXml));
    return true;
  }

  // The document type declaration at v[i]: its internal subset's entities
  // are kept for their references, its attribute declarations counted.
  bool Doctype(QStringView v, qsizetype& i) {
    const qsizetype inicio = i;
    const qsizetype n = v.size();
    i += 9;
    while (i < n && v[i] != u'[' && v[i] != u'>') i = v[i] == u'"' || v[i] == u'\'' ? Literal(v, i) : i + 1;
    if (i < n && v[i] == u'[') {
      ++i;
      const qint64 atributos = Subconjunto(v, i, true);
      if (!motivo_.isEmpty()) return false;
      if (atributos > kMaxAtributosDtdXml)
        return Falla(inicio, QStringLiteral("declara en su DTD mas de %1 atributos").arg(kMaxAtributosDtdXml));
    }
    i = Declaracion(v, i);
    return true;
  }

  // Declarations of an internal subset (up to its ']'), or of a parameter
  // entity's text (to its end): the attribute declarations they make, those
  // of the parameter entities they name included.
  qint64 Subconjunto(QStringView v, qsizetype& i, bool principal) {
    const qsizetype n = v.size();
    qint64 atributos = 0;
    while (i < n) {
      const QChar c = v[i];
      if (blanco(c)) {
        ++i;
        continue;
      }
      if (c == u']' && principal) {
        ++i;
        break;
      }
      const QStringView resto = v.mid(i);
      if (c == u'%') {
        const qsizetype fin = Nombre(v, i + 1);
        const QString nombre = v.mid(i + 1, fin - i - 1).toString();
        i = fin < n && v[fin] == u';' ? fin + 1 : std::max(fin, i + 1);
        auto pe = parametros_.find(nombre);
        if (pe != parametros_.end() && !pe->enCurso) {
          if (pe->atributosDtd < 0) {
            if (!Entro()) return kMaxAtributosDtdXml + 1;
            pe->enCurso = true;
            const QStringView valor = pe->valor;
            qsizetype j = 0;
            const qint64 suyos = Subconjunto(valor, j, false);
            pe = parametros_.find(nombre);  // its text may have declared more
            pe->atributosDtd = suyos;
            pe->enCurso = false;
            --anidadas_;
          }
          atributos += pe->atributosDtd;
        }
      } else if (resto.startsWith(u"<!--")) {
        i = Tras(v, i + 4, u"-->");
      } else if (resto.startsWith(u"<?")) {
        i = Tras(v, i + 2, u"?>");
      } else if (resto.startsWith(u"<!ENTITY")) {
        i = DeclaroEntidad(v, i + 8);
      } else if (resto.startsWith(u"<!ATTLIST")) {
        atributos += Atributos(v, i, porDefecto_);
      } else if (resto.startsWith(u"<!")) {
        i = Declaracion(v, i + 2);
      } else {
        ++i;
      }
      // Past any bound: no need to go on counting.
      atributos = std::min<qint64>(atributos, kMaxAtributosDtdXml + 1);
    }
    return atributos;
  }

  qsizetype DeclaroEntidad(QStringView v, qsizetype i) {
    i = Blancos(v, i);
    const bool parametro = i < v.size() && v[i] == u'%';
    if (parametro) i = Blancos(v, i + 1);
    const qsizetype a = i;
    i = Nombre(v, i);
    const QString nombre = v.mid(a, i - a).toString();
    i = Blancos(v, i);
    if (i < v.size() && (v[i] == u'"' || v[i] == u'\'')) {
      const qsizetype fin = Literal(v, i);
      QHash<QString, Entidad>& tabla = parametro ? parametros_ : entidades_;
      // The first declaration of a name binds.
      if (!tabla.contains(nombre)) tabla.insert(nombre, Entidad{v.mid(i + 1, std::max<qsizetype>(fin - i - 2, 0))});
      i = fin;
    }
    return Declaracion(v, i);
  }

  // The attribute definitions of the attribute-list declaration at v[i];
  // i goes past it. Those with a default value are added to the element's
  // in `porDefecto`.
  static qint64 Atributos(QStringView v, qsizetype& i, QHash<QString, int>& porDefecto) {
    const qsizetype n = v.size();
    const qsizetype elemento = Blancos(v, i + 9);
    i = Nombre(v, elemento);
    int& dados = porDefecto[v.mid(elemento, i - elemento).toString()];
    enum { Nombre_, Tipo, Defecto } espero = Nombre_;
    qint64 cuenta = 0;
    while (i < n && v[i] != u'>') {
      const QChar c = v[i];
      if (blanco(c)) {
        ++i;
      } else if (c == u'"' || c == u'\'') {
        i = Literal(v, i);
        if (espero == Defecto && dados <= kMaxAtributosDtdXml) ++dados;
        espero = Nombre_;  // a default value ends a definition
      } else if (c == u'(') {
        const qsizetype fin = v.indexOf(u')', i);
        i = fin < 0 ? n : fin + 1;
        if (espero == Tipo) espero = Defecto;
      } else {
        const qsizetype a = i;
        i = std::max(Nombre(v, i), i + 1);
        const QStringView palabra = v.mid(a, i - a);
        if (espero == Nombre_) {
          ++cuenta;
          espero = Tipo;
        } else if (espero == Tipo) {
          if (palabra != u"NOTATION") espero = Defecto;  // a NOTATION type's names follow in parentheses
        } else if (palabra != u"#FIXED") {
          espero = Nombre_;
        }
      }
    }
    i = std::min(i + 1, n);
    return cuenta;
  }

  QStringView t_;
  QString motivo_;
  qsizetype referencia_ = -1;
  int anidadas_ = 0;
  QHash<QString, Entidad> entidades_, parametros_;
  QHash<QString, int> porDefecto_;
};

}  // namespace

QString Codificacion_Declarada(const QString& texto) {
  static const QRegularExpression declaracion(QStringLiteral(R"(^\s*<\?xml\s[^>]*?encoding\s*=\s*["']([^"']*)["'])"));
  return declaracion.match(texto).captured(1);
}

std::optional<QString> Texto_Xml(const QByteArray& bytes, const QByteArray& charset, QString* error) {
  return texto(bytes, charset, false, error);
}

std::optional<QString> Texto_Archivo_Xml(const QByteArray& bytes, QString* error) {
  return texto(bytes, {}, true, error);
}

QString Excede_Xml(QStringView texto) {
  if (QString motivo = TRevisorXml(texto).Reviso(); !motivo.isEmpty()) return motivo;
  // What its entities bring is measured by a reader that expands them.
  if (Anida_Demasiado_Xml(texto)) return QStringLiteral("anida mas de %1 niveles").arg(kMaxProfundidadXml);
  return {};
}

bool Anida_Demasiado_Xml(QStringView texto) {
  // Every level opens with a '<': a text with no more has no more levels,
  // and is not read for it.
  return texto.count(u'<') > kMaxProfundidadXml && Profundidad_Xml(texto) > kMaxProfundidadXml;
}

int Profundidad_Xml(QStringView texto, int tope) {
  QXmlStreamReader r(texto.toString());
  int nivel = 0, maximo = 0;
  while (!r.atEnd()) {
    const QXmlStreamReader::TokenType t = r.readNext();
    if (t == QXmlStreamReader::StartElement) {
      maximo = std::max(maximo, ++nivel);
      if (maximo > tope) return maximo;
    } else if (t == QXmlStreamReader::EndElement) {
      --nivel;
    }
  }
  return maximo;
}

bool Leo_Xml(QDomDocument& xml, const QString& texto, bool namespaces, QString* error, int* linea, int* columna) {
  if (const QString motivo = Excede_Xml(texto); !motivo.isEmpty()) {
    if (error) *error = QStringLiteral("El XML ") + motivo;
    return false;
  }
  return xml.setContent(texto, namespaces, error, linea, columna);
}
