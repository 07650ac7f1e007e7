// The CFE writer: golden texts per kind family, its refusals, and the
// variants of numbering, prefixes and signing.
//
// The golden files live in tests/data/cfe. After a deliberate change of the
// format, run the binary once with TRELVANO_ACTUALIZAR_CFE=1 to rewrite them,
// then read the differences before committing.

#include "DocumentoConCalculos.h"
#include "DocumentoPrueba.h"

#include "cfe/efactura_checks.h"
#include "cfe/efactura_xml_efactura.h"
#include "common/x509cert.h"
#include "common/x509signer.h"
#include "support/TestCerts.h"
#include "support/TestEnv.h"

#include <QDomDocument>
#include <QFile>
#include <QMap>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

// Every kind the writer produces, with the element its catalogue names.
const std::pair<const char*, const char*> kTodosLosTipos[] = {
    {"101", "eTck"},      {"102", "eTck"},      {"103", "eTck"},      {"131", "eTck"},     {"132", "eTck"},
    {"133", "eTck"},      {"201", "eTck"},      {"111", "eFact"},     {"112", "eFact"},    {"113", "eFact"},
    {"141", "eFact"},     {"142", "eFact"},     {"143", "eFact"},     {"211", "eFact"},    {"121", "eFact_Exp"},
    {"122", "eFact_Exp"}, {"123", "eFact_Exp"}, {"221", "eFact_Exp"}, {"124", "eRem_Exp"}, {"224", "eRem_Exp"},
    {"181", "eRem"},      {"281", "eRem"},      {"182", "eResg"},     {"282", "eResg"}};

QString tagDe(const QString& tipo) {
  for (const auto& [codigo, tag] : kTodosLosTipos)
    if (tipo == QLatin1String(codigo)) return QString::fromLatin1(tag);
  return {};
}

// The services of the writer, with a minimum amount the test sets.
struct Servicios {
  double minimo = 30000;
  QStringList tagsPedidos;
  TServiciosXmlEFactura s;
  Servicios() {
    s.monto_minimo_pesos = [this](const QDate& fecha) {
      EXPECT_FALSE(fecha.isValid());  // always the amount of today
      return minimo;
    };
    s.doy_Tag = [this](const QString& tipo) {
      tagsPedidos << tipo;
      return tagDe(tipo);
    };
    s.reloj = [] { return QDateTime(QDate(2024, 5, 10), QTime(14, 5, 9)); };
  }
};

// A document with its own calculators and a complete issuer.
struct Doc : DocumentoConCalculos {
  _EDocumento& d = doc;

  explicit Doc(const char* tipo) : DocumentoConCalculos(tipo) {
    d.fecha = QDate(2024, 5, 10);
    d.Tipo_moneda = "UYU";
    d.Tasa_basica_iva = Fixed4::fromRaw(220000);
    d.Tasa_minima_iva = Fixed4::fromRaw(100000);
    d.Rut_Emisor = "214844360018";
    d.Nombre_Emisor = "Ferreteria del Puerto S.A.";
    d.Nombre_Comercial_Emisor = "El Puerto";
    d.Sucursal_Nombre = "Casa central";
    d.Sucursal_Codigo = "1";
    d.Domicilio_Fiscal = "Rambla 25 de Agosto 123";
    d.Ciudad = "Montevideo";
    d.Departamento = "Montevideo";
  }

  _ELinea& linea(int indicador, const char* nombre, double cantidad, double precio) {
    _ELinea& l = d.Lineas.add();
    l.Indicador_de_facturacion = indicador;
    l.nombre_del_producto = QString::fromUtf8(nombre);
    l.cantidad = cantidad;
    l.precio_unitario = precio;
    l.Monto_Item = cantidad * precio;
    l.unidad_de_medida = "Unid";
    return l;
  }
  void numerado(const char* serie, int numero) {
    d.Serie = serie;
    d.Numero = numero;
    d.Cae_Id = "90240012345";
    d.CaeNroDesde = 1;
    d.CaeNroHasta = 5000;
    d.CaeFechaVenc = "2025-12-31";
  }
  void receptorRut() { ::receptorRut(d); }
  void pago(double valor) {
    _MedioDePago& m = d.MediosDePago.add();
    m.CodigoMedioPago = 1;
    m.Glosa = "Efectivo";
    m.Orden = 1;
    m.Valor = valor;
  }
};

struct Golden {
  const char* archivo;
  std::function<void(Doc&, Servicios&)> prepara;
  const char* tipoFinal;
  bool adenda = false;
};

const Golden kGoldens[] = {
    {"eticket_pesos_bajo_minimo.xml",
     [](Doc& x, Servicios&) {
       x.d.Indic_Montos_Brutos = 1;
       x.d.Forma_Pago = 1;
       x.linea(3, "Tornillos & tuercas <M6>", 10, 12.2);
       x.linea(2, "Pan", 2, 55);
       x.pago(232);
     },
     "101"},
    {"eticket_pesos_sobre_minimo.xml",
     [](Doc& x, Servicios&) {
       x.numerado("A", 15);
       x.d.Indic_Montos_Brutos = 1;
       x.d.Forma_Pago = 1;
       receptor(x.d, 3, "UY", "1.234.567-2", "Ana Perez", "Bvar. Artigas 1020", "Montevideo");
       x.d.Info_adicional_receptor = "Piso 3\r\nApto 2";
       x.d.Nro_Identificador_Compra = "OC-77";
       x.linea(3, "Heladera", 1, 36600);
     },
     "101"},
    {"efactura_dolares.xml",
     [](Doc& x, Servicios&) {
       x.numerado("A", 1203);
       x.receptorRut();
       x.d.Tipo_moneda = "USD";
       x.d.Tipo_cambio = Fixed4::fromRaw(385000);
       x.d.Forma_Pago = 2;
       x.d.Fecha_Vencimiento = QDate(2024, 6, 9);
       x.d.Nombre_Pais_Receptor = "Uruguay";
       x.d.cod_postal_receptor = "CP 11.300";
       x.d.Info_adicional_receptor = "Entrega & retiro en deposito";
       x.d.Lugar_destino_o_entrega = "Deposito Sur";
       _ELinea& a = x.linea(3, "Taladro", 2, 150);
       a.codigo_producto = "TAL-01";
       a.tipo_codigo_producto = "INT1";
       x.linea(2, "Libro tecnico", 1, 40);
       x.linea(1, "Flete exento", 1, 25);
       descuento(x.d, "D", 1, 10, 3).Glosa = "Pronto pago";
       x.d.Adenda.add_adenda("Gracias por su compra");
     },
     "111", true},
    {"nota_credito_referencias.xml",
     [](Doc& x, Servicios&) {
       x.d.TipoCFE = "C01";  // paper credit note of a company: e-Factura credit note
       x.numerado("A", 88);
       x.receptorRut();
       x.d.Forma_Pago = 1;
       x.linea(3, "Devolucion taladro", 1, 150);
       _Referencia& r = x.d.Referencias.add();
       r.TipoDoc = "111";
       r.Serie = "A";
       r.Numero = 1203;
       _Referencia& g = x.d.Referencias.add();
       g.Ref_Global = true;
       g.texto = "Bonificacion por volumen";
     },
     "112"},
    {"eremito.xml",
     [](Doc& x, Servicios&) {
       x.numerado("R", 7);
       x.receptorRut();
       x.d.Tipo_Traslado = 1;
       x.d.Tipo_moneda = "USD";  // no currency and no rate on a delivery note
       x.linea(3, "Cemento portland 25 kg", 40, 9.5);
       x.linea(3, "Arena", 2, 30);
     },
     "181"},
    {"eresguardo_retenciones.xml",
     [](Doc& x, Servicios&) {
       x.numerado("A", 31);
       x.receptorRut();
       _ELinea& l = x.d.Lineas.add();
       l.Indicador_de_facturacion = 3;
       retencion(l, "2183110", 7, 10000, 700);
       _ELinea& m = x.d.Lineas.add();
       m.Indicador_de_facturacion = 3;
       retencion(m, "2183114", 60, 500, 300);
     },
     "182"},
    {"exportacion.xml",
     [](Doc& x, Servicios&) {
       x.numerado("A", 5);
       receptor(x.d, 4, "AR", "30-71234567-9/SUCURSAL-OESTE", "Importadora Andina SA", "Av. Corrientes 1234",
                "Buenos Aires");
       x.d.Nombre_Pais_Receptor = "Argentina";
       x.d.Tipo_moneda = "USD";
       x.d.Tipo_cambio = Fixed4::fromRaw(385000);
       x.d.Forma_Pago = 2;
       x.d.Fecha_Vencimiento = QDate(2024, 7, 10);
       x.d.Clausula_Venta = "FOB";
       x.d.ModVenta = 1;
       x.d.Via_Transp = 1;
       x.linea(10, "Lana lavada", 1000, 4.25);
       x.pago(4250);
     },
     "121"},
    {"remito_exportacion.xml",
     [](Doc& x, Servicios&) {
       x.numerado("E", 3);
       receptor(x.d, 4, "AR", "30-71234567-9", "Importadora Andina SA", "Av. Corrientes 1234", "Buenos Aires");
       x.d.Tipo_moneda = "USD";
       x.d.Tipo_cambio = Fixed4::fromRaw(385000);
       x.d.Forma_Pago = 1;  // an export delivery note has no payment form
       x.d.Tipo_Traslado = 1;
       x.d.Clausula_Venta = "FOB";
       x.d.ModVenta = 1;
       x.d.Via_Transp = 1;
       x.linea(10, "Lana lavada", 1000, 4.25);
     },
     "124"},
    {"eresguardo_montos.xml",
     [](Doc& x, Servicios&) {
       // As the shipped sample: lines with amounts, which the retention
       // document's totals do not carry.
       x.numerado("A", 32);
       x.receptorRut();
       x.d.Forma_Pago = 1;
       retencion(x.linea(3, "Servicios profesionales", 1, 10000), "2183110", 7, 10000, 700);
       retencion(x.linea(3, "Honorarios", 1, 500), "2183114", 60, 500, 300);
     },
     "182"},
};

// The text of a golden file, rewritten first when asked.
QString golden(const QString& archivo, const QString& actual) {
  const QString ruta = testenv::dataPath(QStringLiteral("cfe/") + archivo);
  if (qEnvironmentVariableIntValue("TRELVANO_ACTUALIZAR_CFE") == 1) testenv::writeFile(ruta, actual.toUtf8() + '\n');
  QFile f(ruta);
  if (!f.open(QIODevice::ReadOnly)) return QStringLiteral("(missing ") + ruta + u')';
  return QString::fromUtf8(f.readAll()).trimmed();
}

// Parses the writer's text the way the envelope carries it; the first CFE.
QDomElement parseo(const QString& xml, QDomDocument& doc) {
  QString error;
  int linea = 0, columna = 0;
  const bool ok = doc.setContent(QStringLiteral("<EnvioCFE>") + xml + QStringLiteral("</EnvioCFE>"), true, &error,
                                 &linea, &columna);
  EXPECT_TRUE(ok) << error.toStdString() << " at column " << columna << " of " << xml.toStdString();
  return doc.documentElement().firstChildElement();
}

// The first element of that local name below raiz, in document order.
QDomElement busco(const QDomElement& raiz, const QString& nombre) {
  for (QDomElement e = raiz.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
    if (e.localName() == nombre) return e;
    const QDomElement hallado = busco(e, nombre);
    if (!hallado.isNull()) return hallado;
  }
  return {};
}
QString texto(const QDomElement& raiz, const QString& nombre) { return busco(raiz, nombre).text(); }
bool tiene(const QDomElement& raiz, const QString& nombre) { return !busco(raiz, nombre).isNull(); }

TEST(XmlEFactura, GoldenTextsOfEachKindFamily) {
  for (const Golden& g : kGoldens) {
    SCOPED_TRACE(g.archivo);
    Doc x("101");
    Servicios s;
    x.d.TipoCFE = g.tipoFinal;
    g.prepara(x, s);
    const QString xml = x.d.Xml_EFactura(nullptr, false, false, g.adenda, &s.s);
    EXPECT_EQ(xml, golden(QString::fromLatin1(g.archivo), xml));
    EXPECT_FALSE(xml.contains(u'\n') || xml.contains(u'\r') || xml.contains(u'\t'));
    QDomDocument doc;
    const QDomElement cfe = parseo(xml, doc);
    EXPECT_EQ(cfe.namespaceURI(), "http://cfe.dgi.gub.uy");
    EXPECT_EQ(texto(cfe, "TipoCFE"), g.tipoFinal);
    EXPECT_EQ(cfe.firstChildElement().localName(), tagDe(g.tipoFinal));
    EXPECT_EQ(x.d.TipoCFE, g.tipoFinal);
  }
}

// What the golden texts show, read back as values.
TEST(XmlEFactura, WhatEachFamilyCarries) {
  QDomDocument d1, d2, d3, d4, d5, d6, d7, d8;
  auto escribo = [](int i, QDomDocument& doc) {
    Doc x("101");
    Servicios s;
    x.d.TipoCFE = kGoldens[i].tipoFinal;
    kGoldens[i].prepara(x, s);
    return parseo(x.d.Xml_EFactura(nullptr, false, false, kGoldens[i].adenda, &s.s), doc);
  };

  // Below the minimum an e-Ticket has no receiver; the "&" of a name survives.
  const QDomElement bajo = escribo(0, d1);
  EXPECT_FALSE(tiene(bajo, "Receptor"));
  EXPECT_EQ(texto(bajo, "NomItem"), "Tornillos & tuercas <M6>");
  EXPECT_FALSE(tiene(bajo, "Nro") || tiene(bajo, "CAEData"));

  // Above it: the identity card cleaned, the stored line break gone.
  const QDomElement sobre = escribo(1, d2);
  EXPECT_EQ(texto(sobre, "DocRecep"), "12345672");
  EXPECT_EQ(texto(sobre, "InfoAdicional"), "Piso 3Apto 2");
  EXPECT_EQ(texto(sobre, "CompraID"), "OC-77");

  const QDomElement dolares = escribo(2, d3);
  EXPECT_EQ(texto(dolares, "TpoCambio"), "38.500");
  EXPECT_EQ(texto(dolares, "FchVenc"), "2024-06-09");
  EXPECT_EQ(texto(dolares, "CP"), "11300");
  EXPECT_EQ(texto(dolares, "InfoAdicional"), "Entrega & retiro en deposito");
  EXPECT_EQ(d3.documentElement().lastChildElement().tagName(), "Adenda");

  const QDomElement remito = escribo(4, d4);
  for (const char* ausente : {"TpoMoneda", "TpoCambio", "MntTotal", "MntPagar", "RetencPercep", "MntIVATasaBasica"})
    EXPECT_FALSE(tiene(remito, ausente)) << ausente;
  EXPECT_EQ(texto(remito, "CantLinDet"), "2");

  const QDomElement resguardo = escribo(5, d5);
  EXPECT_EQ(texto(resguardo, "MntTotRetenido"), "1000.00");
  for (const char* ausente : {"MntTotal", "MontoNF", "MntPagar", "IVATasaBasica"})
    EXPECT_FALSE(tiene(resguardo, ausente)) << ausente;

  const QDomElement expo = escribo(6, d6);
  EXPECT_EQ(texto(expo, "DocRecepExt"), "30-71234567-9/SUCURS");
  for (const char* ausente : {"FchVenc", "IVATasaMin", "IVATasaBasica", "MntIVATasaMin", "MntIVATasaBasica"})
    EXPECT_FALSE(tiene(expo, ausente)) << ausente;

  // An export delivery note has no payment form, as no delivery note has.
  const QDomElement remitoExpo = escribo(7, d7);
  EXPECT_FALSE(tiene(remitoExpo, "FmaPago"));
  EXPECT_EQ(texto(remitoExpo, "MntExpoyAsim"), "4250.00");

  // A retention document whose lines hold amounts still declares only its
  // retentions.
  const QDomElement resguardoMontos = escribo(8, d8);
  EXPECT_EQ(texto(resguardoMontos, "MntTotRetenido"), "1000.00");
  for (const char* ausente :
       {"FmaPago", "MntNoGrv", "MntNetoIVATasaBasica", "MntIVATasaBasica", "MntTotal", "MntPagar", "MontoItem"})
    EXPECT_FALSE(tiene(resguardoMontos, ausente)) << ausente;
}

TEST(XmlEFactura, RefusalsAndTheirTexts) {
  struct Caso {
    const char* nombre;
    std::function<void(Doc&, Servicios&)> prepara;
    const char* error;
  };
  const Caso casos[] = {
      {"e-Ticket while the minimum amount is unknown", [](Doc&, Servicios& s) { s.minimo = 0; },
       "Error: No se pudo obtener Monto minimo en pesos"},
      {"paper invoice to a person while the minimum is unknown",
       [](Doc& x, Servicios& s) {
         x.d.TipoCFE = "F01";
         x.d.Tipo_doc_Receptor = 3;
         s.minimo = 0;
       },
       "Error: No se pudo obtener Monto minimo en pesos"},
      {"receiver RUT with a wrong check digit",
       [](Doc& x, Servicios&) {
         x.receptorRut();
         x.d.TipoCFE = "111";
         x.d.Nro_doc_Receptor_Uruguayo = "219999830018";
       },
       "Error: Rut del destinatario Invalido"},
      {"a kind without an element name", [](Doc& x, Servicios&) { x.d.TipoCFE = "999"; },
       "Error: No se encontro tag de documento en base de datos."},
      {"receiver without country code",
       [](Doc& x, Servicios&) {
         x.receptorRut();
         x.d.TipoCFE = "111";
         x.d.Pais_Receptor = "";
       },
       "Error: Pais del Receptor Invalido"},
      {"foreign receiver without document",
       [](Doc& x, Servicios&) {
         x.d.TipoCFE = "121";
         x.d.Tipo_doc_Receptor = 4;
         x.d.Pais_Receptor = "AR";
       },
       "Error: Nro de Documento de Receptor Extranjero invalido"},
      {"no issue date", [](Doc& x, Servicios&) { x.d.fecha = QDate(); }, "Error: Fecha de emision invalida"},
      {"an issue date that does not exist",
       [](Doc& x, Servicios&) {
         x.receptorRut();
         x.d.TipoCFE = "111";
         x.d.fecha = QDate(2024, 2, 30);
       },
       "Error: Fecha de emision invalida"},
      {"dollars without exchange rate",
       [](Doc& x, Servicios&) {
         x.receptorRut();
         x.d.TipoCFE = "111";
         x.d.Tipo_moneda = "USD";
       },
       "Error: No se ingreso tipo de Cambio del dia 10/05/2024"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    Doc x("101");
    Servicios s;
    x.linea(3, "Articulo", 1, 100);
    c.prepara(x, s);
    EXPECT_EQ(x.d.Xml_EFactura(nullptr, false, false, true, &s.s), c.error);
  }
}

TEST(XmlEFactura, KindAliasesAndWhatStopsOnlyTheETicket) {
  struct Caso {
    const char* tipo;
    int receptor;
    double minimo;
    const char* escrito;
  };
  const Caso casos[] = {{"F01", 2, 30000, "111"}, {"F01", 3, 30000, "101"}, {"C01", 3, 30000, "102"},
                        {"C01", 2, 30000, "112"}, {"F01", 2, 0, "111"},     {"111", 2, 0, "111"},
                        {"181", 2, 0, "181"}};
  for (const Caso& c : casos) {
    SCOPED_TRACE(std::string(c.tipo) + " to receiver " + std::to_string(c.receptor));
    Doc x(c.tipo);
    Servicios s;
    s.minimo = c.minimo;
    x.receptorRut();
    x.d.Tipo_doc_Receptor = c.receptor;
    if (c.receptor == 3) x.d.Nro_doc_Receptor_Uruguayo = "1.234.567-2";
    x.linea(3, "Articulo", 1, 100);
    QDomDocument doc;
    const QString xml = x.d.Xml_EFactura(nullptr, false, false, false, &s.s);
    EXPECT_EQ(texto(parseo(xml, doc), "TipoCFE"), c.escrito);
    EXPECT_EQ(s.tagsPedidos, QStringList{c.escrito});
  }
}

// The typed outcome tells a document that waits for the minimum amount from
// one the service would refuse, and carries the very text the writer gives.
TEST(XmlEFactura, TheTypedOutcomeTellsWaitingFromRefusedWithTheWritersText) {
  struct Caso {
    const char* nombre;
    std::function<void(Doc&, Servicios&)> prepara;
    TErrorCfe error;
  };
  const Caso casos[] = {
      {"written", [](Doc& x, Servicios&) { x.receptorRut(); }, TErrorCfe::Ninguno},
      {"minimum amount unknown", [](Doc&, Servicios& s) { s.minimo = 0; }, TErrorCfe::MontoMinimo},
      {"no issue date", [](Doc& x, Servicios&) { x.d.fecha = QDate(); }, TErrorCfe::Rechazado},
      {"a kind without an element name", [](Doc& x, Servicios&) { x.d.TipoCFE = "999"; }, TErrorCfe::Rechazado},
      {"dollars without exchange rate",
       [](Doc& x, Servicios&) {
         x.receptorRut();
         x.d.TipoCFE = "111";
         x.d.Tipo_moneda = "USD";
       },
       TErrorCfe::Rechazado},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    Doc tipado("101"), texto("101");
    Servicios s;
    for (Doc* x : {&tipado, &texto}) {
      x->linea(3, "Articulo", 1, 100);
      c.prepara(*x, s);
    }
    const TResultadoCfe r = tipado.d.Escribo_CFE(nullptr, false, false, true, s.s);
    const QString esperado = texto.d.Xml_EFactura(nullptr, false, false, true, &s.s);
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(r.ok(), c.error == TErrorCfe::Ninguno);
    EXPECT_EQ(r.ok() ? r.texto : r.mensaje, esperado);
    EXPECT_TRUE(r.ok() ? r.mensaje.isEmpty() : r.texto.isEmpty());
  }
}

// While the service cannot tell the minimum amount, every e-Ticket kind
// waits (its receiver rule depends on that amount); other kinds are written.
TEST(XmlEFactura, EveryKindWhoseReceiverRuleNeedsTheMinimumWaitsForIt) {
  struct Caso {
    const char* tipo;
    bool siempreReceptor;
    bool espera;
    int receptor = 3;
  };
  // A paper credit note ("C01") to a person is an e-Ticket credit note.
  const Caso casos[] = {{"101", false, true},    {"102", false, true}, {"103", false, true},  {"131", false, true},
                        {"132", false, true},    {"133", false, true}, {"111", false, false}, {"112", false, false},
                        {"182", false, false},   {"102", true, false}, {"C01", false, true},  {"C01", true, false},
                        {"C01", false, false, 2}};
  for (const Caso& c : casos) {
    SCOPED_TRACE(std::string(c.tipo) + (c.siempreReceptor ? " always with receiver" : "") + " to receiver " +
                 std::to_string(c.receptor));
    Doc x(c.tipo);
    Servicios s;
    s.minimo = 0;
    x.receptorRut();
    x.d.Pais_Receptor = "";  // the receiver rule would refuse it
    x.d.Tipo_doc_Receptor = c.receptor;
    if (c.receptor == 3) x.d.Nro_doc_Receptor_Uruguayo = "1.234.567-2";
    x.d.Siempre_Envia_Receptor = c.siempreReceptor;
    x.linea(3, "Articulo", 1, 100);
    const QString xml = x.d.Xml_EFactura(nullptr, false, false, false, &s.s);
    if (c.espera) EXPECT_EQ(xml, kErrorMontoMinimo);
    else EXPECT_NE(xml, kErrorMontoMinimo);
  }
}

// The authority's schema has no payment form and no due date for an
// e-Resguardo or an e-Remito (the export one too); an export invoice has a
// payment form only.
TEST(XmlEFactura, PaymentFormAndDueDateOnlyForTheKindsWhoseSchemaHasThem) {
  struct Caso {
    const char* tipo;
    int formaPago;
    bool fmaPago, fchVenc;
  };
  const Caso casos[] = {{"111", 1, true, false},  {"111", 2, true, true},   {"101", 2, true, true},
                        {"182", 1, false, false}, {"182", 2, false, false}, {"121", 2, true, false},
                        {"181", 1, false, false}, {"181", 2, false, false}, {"124", 1, false, false},
                        {"124", 2, false, false}};
  for (const Caso& c : casos) {
    SCOPED_TRACE(std::string(c.tipo) + " paid " + std::to_string(c.formaPago));
    Doc x(c.tipo);
    Servicios s;
    x.receptorRut();
    if (QByteArray(c.tipo) == "121") {
      x.d.Tipo_doc_Receptor = 4;
      x.d.Nro_doc_Receptor_Extranjero = "30-71234567-9";
    }
    x.d.Forma_Pago = c.formaPago;
    if (QByteArray(c.tipo) != "182") x.d.Fecha_Vencimiento = QDate(2024, 6, 9);
    // An export's lines are exports.
    x.linea(Es_Exportacion(c.tipo) || Es_Remito_Exportacion(c.tipo) ? 10 : 3, "Articulo", 1, 100);
    QDomDocument doc;
    const QDomElement cfe = parseo(x.d.Xml_EFactura(nullptr, false, false, false, &s.s), doc);
    ASSERT_EQ(texto(cfe, "TipoCFE"), c.tipo);
    EXPECT_EQ(tiene(cfe, "FmaPago"), c.fmaPago);
    EXPECT_EQ(tiene(cfe, "FchVenc"), c.fchVenc);
    if (c.fchVenc) {
      EXPECT_EQ(texto(cfe, "FchVenc"), "2024-06-09");
    }
  }
}

// Every stored text goes through the escaper, also those the format carries
// as they are (codes, numbers kept as text, the series).
TEST(XmlEFactura, ReservedCharactersInAnyStoredTextKeepTheCfeWellFormed) {
  const QString raro = "A&B<C>\"D'";
  Doc x("111");
  Servicios s;
  x.numerado("A", 9);
  x.receptorRut();
  for (QString* campo : {&x.d.Rut_Emisor, &x.d.Nombre_Emisor, &x.d.Sucursal_Nombre, &x.d.Sucursal_Codigo,
                         &x.d.Domicilio_Fiscal, &x.d.Nombre_Pais_Receptor, &x.d.Info_adicional_receptor,
                         &x.d.Lugar_destino_o_entrega, &x.d.Nro_Identificador_Compra, &x.d.Clausula_Venta,
                         &x.d.Pais_Receptor, &x.d.Serie, &x.d.Cae_Id, &x.d.CaeFechaVenc, &x.d.Tipo_moneda})
    *campo = raro;
  x.d.Tipo_cambio = Fixed4::fromRaw(10000);
  x.linea(3, "A&B<C>\"D'", 1, 100);
  QDomDocument doc;
  const QDomElement cfe = parseo(x.d.Xml_EFactura(nullptr, false, false, true, &s.s), doc);
  for (const char* e : {"RUCEmisor", "RznSoc", "EmiSucursal", "CdgDGISucur", "DomFiscal", "PaisRecep",
                        "InfoAdicional", "LugarDestEnt", "CompraID", "ClauVenta", "CodPaisRecep", "Serie", "CAE_ID",
                        "FecVenc", "TpoMoneda"})
    EXPECT_EQ(texto(cfe, e), raro) << e;
  EXPECT_EQ(texto(cfe, "NomItem"), raro);
}

TEST(XmlEFactura, ServiceVariantsAndPrefix) {
  // A service that numbers itself: empty numbering and CAE elements.
  {
    Doc x("111");
    Servicios s;
    x.numerado("A", 9);
    x.receptorRut();
    x.linea(3, "Articulo", 1, 100);
    QDomDocument doc;
    const QDomElement cfe = parseo(x.d.Xml_EFactura(nullptr, false, true, false, &s.s), doc);
    EXPECT_EQ(x.d.Numero, 0);
    for (const char* e : {"Serie", "Nro", "CAE_ID", "DNro", "HNro", "FecVenc"}) {
      EXPECT_TRUE(tiene(cfe, e)) << e;
      EXPECT_EQ(texto(cfe, e), "") << e;
    }
  }
  // The other kind of such service: schema namespaces, no numbering at all.
  {
    Doc x("111");
    Servicios s;
    x.numerado("A", 9);
    x.receptorRut();
    x.linea(3, "Articulo", 1, 100);
    const QString xml = x.d.Xml_EFactura(nullptr, true, false, false, &s.s);
    EXPECT_TRUE(xml.startsWith(
        "<CFE xmlns=\"http://cfe.dgi.gub.uy\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" version=\"1.0\"><eFact><Encabezado>"))
        << xml.toStdString();
    QDomDocument doc;
    const QDomElement cfe = parseo(xml, doc);
    EXPECT_FALSE(tiene(cfe, "Nro") || tiene(cfe, "CAEData"));
  }
  // A namespace prefix on every element but the two the format leaves bare.
  {
    Doc x("111");
    Servicios s;
    x.d.NS = "ns0";
    x.receptorRut();
    x.d.Lugar_destino_o_entrega = "Puerto";
    x.linea(3, "Articulo", 1, 100);
    x.d.Adenda.add_adenda("nota");
    const QString xml = x.d.Xml_EFactura(nullptr, false, false, true, &s.s);
    EXPECT_TRUE(xml.startsWith("<ns0:CFE version=\"1.0\" xmlns:ns0=\"http://cfe.dgi.gub.uy\"><ns0:eFact>"));
    EXPECT_TRUE(xml.contains("<LugarDestEnt>Puerto</LugarDestEnt>"));
    EXPECT_TRUE(xml.endsWith("</ns0:CFE><ns0:Adenda><ns0:Texto>nota</ns0:Texto></ns0:Adenda>")) << xml.toStdString();
    // The addendum's prefix is declared by whatever carries it; the CFE
    // itself stands alone.
    QDomDocument doc;
    parseo(xml.left(xml.indexOf("</ns0:CFE>") + 10), doc);
  }
}

// A PKCS#12 file with a fresh key and its self-signed certificate.
QString pfxDePrueba() {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_RSA_gen(2048), &EVP_PKEY_free);
  const QDateTime ahora = QDateTime::currentDateTimeUtc();
  const auto x = testcerts::makeCert({{{"CN", "Firma CFE"}}, {}, "07", ahora, ahora.addDays(365)}, key.get());
  return testenv::writeFile(testenv::tempDir() + "/firma_cfe.pfx",
                            testcerts::pfx(x.get(), key.get(), "clave", "Firma CFE"));
}

TEST(XmlEFactura, WithASignerTheCfeIsStampedAndSignedBeforeTheAddendum) {
  InitXmlSec();
  TX509Certificate certificado;
  ASSERT_TRUE(certificado.LoadFromPfx(pfxDePrueba(), "clave"));
  TX509Signer firmante;
  firmante.AssignX509Certificate(certificado, true, false);

  Doc x("111");
  Servicios s;
  x.numerado("A", 9);
  x.receptorRut();
  x.linea(3, "Articulo", 1, 100);
  x.d.Adenda.add_adenda("nota");
  const QString xml = x.d.Xml_EFactura(&firmante, false, false, true, &s.s);
  EXPECT_TRUE(xml.endsWith("</CFE><Adenda><Texto>nota</Texto></Adenda>")) << xml.toStdString();
  QDomDocument doc;
  const QDomElement cfe = parseo(xml, doc);
  const QDomElement tipo = cfe.firstChildElement();
  EXPECT_EQ(tipo.firstChildElement().localName(), "TmstFirma");
  EXPECT_EQ(tipo.firstChildElement().text(), "2024-05-10T14:05:09Z");  // local time, literal Z
  EXPECT_FALSE(busco(cfe, "SignatureValue").text().isEmpty());
  EXPECT_FALSE(texto(cfe, "X509Certificate").isEmpty());

  // A signer without a private key signs nothing: the build fails loudly.
  TX509Signer sinClave;
  Doc y("111");
  y.receptorRut();
  y.linea(3, "Articulo", 1, 100);
  EXPECT_THROW(y.d.Xml_EFactura(&sinClave, false, false, false, &s.s), ESignerError);
}

TEST(XmlEFactura, TheProcessWideServicesAreUsedByDefault) {
  Servicios s;
  const TServiciosXmlEFactura antes = ServiciosXmlEFactura();
  ServiciosXmlEFactura() = s.s;
  Doc x("111");
  x.receptorRut();
  x.linea(3, "Articulo", 1, 100);
  EXPECT_TRUE(x.d.Xml_EFactura(nullptr, false, false, true).startsWith("<CFE version=\"1.0\""));
  ServiciosXmlEFactura() = TServiciosXmlEFactura{};
  EXPECT_THROW(x.d.Xml_EFactura(nullptr, false, false, true), ECfeError);
  ServiciosXmlEFactura() = antes;
}

// A card is sent as its digits, whatever separators the check took; a card
// the check refuses never goes out.
TEST(XmlEFactura, AnIdentityCardReceiverIsSentAsItsDigitsOrRefused) {
  struct Caso {
    const char* cedula;
    double minimo;
    const char* docRecep;  // empty: no receiver written
    const char* error;     // empty: written
  };
  const Caso casos[] = {
      {"1.234.567-2", 100, "12345672", ""},
      {"1 234 567 2", 100, "12345672", ""},
      {"1/234/567-2", 100, "12345672", ""},
      {" 1.234.567-2 ", 100, "12345672", ""},
      {"12.345.678-3", 100, "123456783", ""},
      {"abc", 100, "", "Error: Cedula del destinatario Invalida: \"abc\""},
      {"1 234 567 3", 100, "", "Error: Cedula del destinatario Invalida: \"1 234 567 3\""},
      {"5.000.000-X", 100, "", "Error: Cedula del destinatario Invalida: \"5.000.000-X\""},
      {"", 100, "", "Error: Cedula del destinatario Invalida: \"\""},
      {"abc", 30000, "", ""},  // below the minimum no receiver goes out
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(std::string("'") + c.cedula + "' against " + std::to_string(c.minimo));
    Doc x("101");
    Servicios s;
    s.minimo = c.minimo;
    receptor(x.d, 3, "UY", c.cedula, "Ana Perez", "Bvar. Artigas 1020", "Montevideo");
    x.linea(3, "Heladera", 1, 1000);
    const QString xml = x.d.Xml_EFactura(nullptr, false, false, false, &s.s);
    if (*c.error) {
      EXPECT_EQ(xml, c.error);
      continue;
    }
    QDomDocument doc;
    const QDomElement cfe = parseo(xml, doc);
    EXPECT_EQ(tiene(cfe, "Receptor"), *c.docRecep != 0);
    EXPECT_EQ(texto(cfe, "DocRecep"), c.docRecep);
  }
}

// Lines on a half cent and a percentage discount are written as the totals
// add them: 10.125 enters them as 10.12, the discount of 11.137 as 11.14.
TEST(XmlEFactura, LineAndDiscountAmountsAreWrittenAsTheTotalsAddThem) {
  Doc x("111");
  Servicios s;
  x.receptorRut();
  x.linea(3, "A", 1, 101.25);
  x.linea(3, "B", 1, 10.125);
  descuento(x.d, "D", 2, 10, 3);
  QDomDocument doc;
  const QDomElement cfe = parseo(x.d.Xml_EFactura(nullptr, false, false, false, &s.s), doc);
  QStringList montos;
  for (QDomElement i = busco(cfe, "Detalle").firstChildElement(); !i.isNull(); i = i.nextSiblingElement())
    montos << i.firstChildElement("MontoItem").text();
  EXPECT_EQ(montos, (QStringList{"101.25", "10.12"}));
  EXPECT_EQ(texto(cfe, "ValorDR"), "11.14");
  EXPECT_EQ(texto(cfe, "MntNetoIVATasaBasica"), "100.23");
}

// An amount as the CFE writes it ("-12.34"), in cents; an absent one is 0.
qint64 centavos(const QDomElement& e) {
  const QString t = e.text();
  if (t.isEmpty()) return 0;
  EXPECT_EQ(t.indexOf(u'.'), t.size() - 3) << e.localName().toStdString() << " " << t.toStdString();
  bool ok = false;
  const qint64 v = QString(t).remove(u'.').toLongLong(&ok);
  EXPECT_TRUE(ok) << t.toStdString();
  return v;
}

// What a validator that adds the written lines, global discounts, surcharges
// and retentions of a CFE finds against the totals it declares; empty when
// everything adds up. The VAT is taken as declared: its rounding is a rule of
// its own, not a sum.
QStringList loQueNoSuma(const QDomElement& cfe) {
  const QDomElement tipo = cfe.firstChildElement();
  const QDomElement totales = busco(tipo, "Totales");
  const auto declarado = [&](const char* nombre) { return centavos(totales.firstChildElement(nombre)); };
  // An export delivery note writes no billing indicator: its lines are exports.
  const int sinIndicador = tipo.localName() == "eRem_Exp" ? 10 : 0;
  QMap<int, qint64> lineas;
  QMap<QString, qint64> retenido, retenidoDeclarado;
  bool conMontos = false;
  for (QDomElement item = busco(tipo, "Detalle").firstChildElement("Item"); !item.isNull();
       item = item.nextSiblingElement("Item")) {
    const QDomElement ind = item.firstChildElement("IndFact");
    const int indicador = ind.isNull() ? sinIndicador : ind.text().toInt();
    const QDomElement monto = item.firstChildElement("MontoItem");
    if (!monto.isNull()) {
      conMontos = true;
      lineas[indicador] += centavos(monto);
    }
    for (QDomElement r = item.firstChildElement("RetencPercep"); !r.isNull(); r = r.nextSiblingElement("RetencPercep"))
      retenido[r.firstChildElement("CodRet").text()] +=
          (indicador == 9 ? -1 : 1) * centavos(r.firstChildElement("ValRetPerc"));
  }
  for (QDomElement dr = busco(tipo, "DscRcgGlobal").firstChildElement("DRG_Item"); !dr.isNull();
       dr = dr.nextSiblingElement("DRG_Item")) {
    const QString mov = dr.firstChildElement("TpoMovDR").text();
    const int signo = mov == "D" ? -1 : mov == "R" ? 1 : 0;
    lineas[dr.firstChildElement("IndFactDR").text().toInt()] += signo * centavos(dr.firstChildElement("ValorDR"));
  }
  for (QDomElement r = totales.firstChildElement("RetencPercep"); !r.isNull(); r = r.nextSiblingElement("RetencPercep"))
    retenidoDeclarado[r.firstChildElement("CodRet").text()] += centavos(r.firstChildElement("ValRetPerc"));

  QStringList mal;
  const auto comparo = [&](const char* total, qint64 declarado, qint64 sumado) {
    if (declarado != sumado)
      mal << QStringLiteral("%1 declares %2 cents, the lines %3").arg(total).arg(declarado).arg(sumado);
  };
  const auto suma = [&](std::initializer_list<int> indicadores) {
    qint64 t = 0;
    for (int i : indicadores) t += lineas.value(i);
    return t;
  };
  if (retenidoDeclarado != retenido) mal << QStringLiteral("retentions by code");
  qint64 totalRetenido = 0;
  for (qint64 v : retenido) totalRetenido += v;
  comparo("MntTotRetenido", declarado("MntTotRetenido"), totalRetenido);
  if (!conMontos) return mal;

  // With gross amounts a rate's lines carry its net and its VAT.
  const bool bruto = texto(tipo, "MntBruto") == "1";
  comparo("MntNoGrv", declarado("MntNoGrv"), suma({1, 13, 14, 15}));
  comparo("MntExpoyAsim", declarado("MntExpoyAsim"), suma({10}));
  comparo("MntIVaenSusp", declarado("MntIVaenSusp"), suma({12}));
  comparo("MntNetoIvaTasaMin", declarado("MntNetoIvaTasaMin") + (bruto ? declarado("MntIVATasaMin") : 0), suma({2}));
  comparo("MntNetoIVATasaBasica", declarado("MntNetoIVATasaBasica") + (bruto ? declarado("MntIVATasaBasica") : 0),
          suma({3}));
  comparo("MontoNF", declarado("MontoNF"), suma({6}) - suma({7}));
  qint64 total = 0;
  for (const char* n : {"MntNoGrv", "MntExpoyAsim", "MntIVaenSusp", "MntNetoIvaTasaMin", "MntNetoIVATasaBasica",
                        "MntIVATasaMin", "MntIVATasaBasica"})
    total += declarado(n);
  comparo("MntTotal", declarado("MntTotal"), total);
  comparo("MntPagar", declarado("MntPagar"), declarado("MntTotal") + declarado("MontoNF"));
  for (auto i = lineas.cbegin(); i != lineas.cend(); ++i)
    if (i.value() != 0 && !QList<int>{1, 2, 3, 6, 7, 10, 12, 13, 14, 15}.contains(i.key()))
      mal << QStringLiteral("indicator %1 enters no total").arg(i.key());
  return mal;
}

// Everything that enters a CFE's totals at once, for the kind given: lines of
// every indicator a total carries (exports for the export kinds), amounts on a
// half cent, a percentage discount, an amount surcharge and a retention.
void documentoCompleto(Doc& x, const char* tipo) {
  x.d.TipoCFE = tipo;
  x.numerado("A", 9);
  const bool exportacion = Es_Exportacion(tipo) || Es_Remito_Exportacion(tipo);
  if (exportacion) {
    receptor(x.d, 4, "AR", "30-71234567-9", "Importadora Andina SA", "Av. Corrientes 1234", "Buenos Aires");
    x.d.Tipo_moneda = "USD";
    x.d.Tipo_cambio = Fixed4::fromRaw(385000);
  } else {
    x.receptorRut();
  }
  x.d.Forma_Pago = 2;
  x.d.Fecha_Vencimiento = QDate(2024, 6, 9);
  const int gravado = exportacion ? 10 : 3;
  retencion(x.linea(gravado, "Servicio", 1, 101.25), "2183110", 7, 100, 7);
  x.linea(gravado, "Tornillo", 1, 10.125);
  if (!exportacion) {
    x.linea(1, "Flete", 1, 100.07);
    x.linea(2, "Pan", 1, 50.125);
    x.linea(12, "Suspenso", 1, 20);
    x.linea(13, "No contribuyente", 1, 5);
  }
  // An export delivery note writes no billing indicator, so its lines cannot
  // tell a non-billable amount from an export.
  if (!Es_Remito_Exportacion(tipo)) {
    x.linea(6, "Envase", 1, 30);
    x.linea(7, "Devolucion envase", 1, 10);
  }
  // An export delivery note declares amounts but has no place for global
  // discounts or surcharges.
  if (!Es_Remito_Exportacion(tipo)) {
    descuento(x.d, "D", 2, 10, gravado).Glosa = "Promo";
    descuento(x.d, "R", 1, 5.125, gravado).Glosa = "Flete";
  }
}

// A validator adds the lines and the global discounts and surcharges: they
// must give the totals the CFE declares, for every kind and every fixture.
TEST(XmlEFactura, WrittenLinesAndDiscountsAddUpToTheDeclaredTotals) {
  struct Caso {
    std::string nombre;
    std::function<void(Doc&, Servicios&)> prepara;
    const char* tipo;
  };
  std::vector<Caso> casos;
  for (const Golden& g : kGoldens) casos.push_back({g.archivo, g.prepara, g.tipoFinal});
  casos.push_back({"lines on a half cent with a percentage discount",
                   [](Doc& x, Servicios&) {
                     x.receptorRut();
                     x.linea(3, "A", 1, 101.25);
                     x.linea(3, "B", 1, 10.125);
                     descuento(x.d, "D", 2, 10, 3);
                   },
                   "111"});
  casos.push_back({"three lines of half a cent",
                   [](Doc& x, Servicios&) {
                     x.receptorRut();
                     for (int i = 0; i < 3; ++i) x.linea(3, "C", 1, 0.005);
                   },
                   "111"});
  // Each retention on a half cent: the lines of a code and the code's total,
  // and all of them and the retained total, must still agree.
  for (const char* tipo : {"111", "182"})
    casos.push_back({std::string("retentions on a half cent, kind ") + tipo,
                     [](Doc& x, Servicios&) {
                       x.receptorRut();
                       for (double valor : {0.005, 0.005, 10.125, 0.015})
                         retencion(x.linea(3, "Servicio", 1, 100), "2183110", 7, 100, valor);
                       retencion(x.linea(9, "Devolucion", 1, 0), "2183110", 7, 100, 2.375);
                       for (double valor : {0.005, 0.005, 0.125})
                         retencion(x.linea(3, "Honorarios", 1, 100), "2183114", 60, 100, valor);
                     },
                     tipo});
  for (const auto& [codigo, tag] : kTodosLosTipos)
    casos.push_back({std::string("every total of kind ") + codigo,
                     [codigo](Doc& x, Servicios&) { documentoCompleto(x, codigo); }, codigo});
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    Doc x(c.tipo);
    Servicios s;
    c.prepara(x, s);
    QDomDocument doc;
    const QDomElement cfe = parseo(x.d.Xml_EFactura(nullptr, false, false, false, &s.s), doc);
    EXPECT_EQ(loQueNoSuma(cfe).join("; ").toStdString(), "");
  }
}

// A line whose amount no total of the CFE carries would leave it not adding
// up: the document is refused, naming the line and its indicator. Free
// delivery, non-billable lines and the lines of kinds that write no line
// amounts stay as they were.
TEST(XmlEFactura, ALineWhoseAmountNoTotalCarriesIsRefused) {
  struct Caso {
    const char* tipo;
    int indicador;
    double monto;
    const char* error;  // empty: written
  };
  const Caso casos[] = {
      {"111", 4, 76, "Error: Linea 2: el indicador de facturacion 4 no entra en ningun total del CFE"},
      {"111", 11, 76, "Error: Linea 2: el indicador de facturacion 11 no entra en ningun total del CFE"},
      {"111", 16, 76, "Error: Linea 2: el indicador de facturacion 16 no entra en ningun total del CFE"},
      {"111", 99, 76, "Error: Linea 2: el indicador de facturacion 99 no entra en ningun total del CFE"},
      {"111", 0, 76, "Error: Linea 2: el indicador de facturacion 0 no entra en ningun total del CFE"},
      {"111", 8, -76, "Error: Linea 2: el indicador de facturacion 8 no entra en ningun total del CFE"},
      {"101", 99, 76, "Error: Linea 2: el indicador de facturacion 99 no entra en ningun total del CFE"},
      {"124", 4, 76, "Error: Linea 2: el indicador de facturacion 4 no entra en ningun total del CFE"},
      {"111", 99, 0, ""},      // no amount, nothing left out
      {"111", 99, 0.004, ""},  // written 0.00
      {"111", 5, 0, ""},
      {"111", 6, 76, ""},
      {"111", 7, 76, ""},
      {"111", 13, 76, ""},
      {"181", 4, 76, ""},  // a delivery note writes no amounts
      {"182", 9, 76, ""},  // nor does a retention document
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(std::string(c.tipo) + " indicator " + std::to_string(c.indicador) + " amount " +
                 std::to_string(c.monto));
    Doc x(c.tipo);
    Servicios s;
    x.receptorRut();
    x.linea(3, "Articulo", 1, 100);
    x.linea(c.indicador, "Otro", 1, c.monto);
    const QString xml = x.d.Xml_EFactura(nullptr, false, false, false, &s.s);
    if (*c.error) {
      EXPECT_EQ(xml, c.error);
      EXPECT_EQ(x.d.Escribo_CFE(nullptr, false, false, false, s.s).error, TErrorCfe::Rechazado);
    } else {
      QDomDocument doc;
      EXPECT_EQ(texto(parseo(xml, doc), "TipoCFE"), c.tipo);
    }
  }
}

// So is a global discount or surcharge whose amount no total carries, named
// by its place among them and its indicator. One of no amount, a movement that
// is neither, and the kinds that declare no such totals stay as they were.
TEST(XmlEFactura, AGlobalDiscountOrSurchargeWhoseAmountNoTotalCarriesIsRefused) {
  struct Caso {
    const char* tipo;
    const char* movimiento;
    int tipoDR;  // 1 amount, 2 percent
    double valor;
    int indicador;
    bool rechazado;
  };
  // clang-format off
  const Caso casos[] = {
      {"111", "D", 1, 10, 4, true},
      {"111", "R", 1, 10, 11, true},
      {"111", "D", 1, 10, 99, true},
      {"111", "R", 1, 10, 0, true},
      {"111", "D", 1, 10, 5, true},      // free delivery has no amount to lower
      {"111", "D", 1, 10, 9, true},
      {"101", "R", 1, 10, 16, true},
      {"124", "D", 1, 10, 8, true},
      {"111", "D", 2, 10, 4, false},     // a percent of no lines: no amount
      {"111", "D", 1, 0.004, 4, false},  // written 0.00
      {"111", "X", 1, 10, 4, true},      // neither a discount nor a surcharge: no place in the schema
      {"111", "D", 1, 10, 3, false},
      {"111", "R", 1, 10, 6, false},
      {"111", "D", 1, 10, 7, false},
      {"111", "R", 1, 10, 13, false},
      {"121", "D", 1, 10, 10, false},
      {"181", "D", 1, 10, 4, false},     // a delivery note declares no amounts
      {"182", "R", 1, 10, 4, false},     // nor does a retention document
  };
  // clang-format on
  for (const Caso& c : casos) {
    SCOPED_TRACE(std::string(c.tipo) + " " + c.movimiento + " on indicator " + std::to_string(c.indicador) + " value " +
                 std::to_string(c.valor));
    Doc x(c.tipo);
    Servicios s;
    x.receptorRut();
    // An export's lines are exports: one at a VAT rate would bring VAT it
    // does not declare.
    const int base = Es_Exportacion(c.tipo) || Es_Remito_Exportacion(c.tipo) ? 10 : 3;
    x.linea(base, "Articulo", 1, 100);
    descuento(x.d, "D", 1, 5, base);
    descuento(x.d, c.movimiento, c.tipoDR, c.valor, c.indicador);
    const QString xml = x.d.Xml_EFactura(nullptr, false, false, false, &s.s);
    const bool movimiento = QLatin1String(c.movimiento) == "D" || QLatin1String(c.movimiento) == "R";
    if (c.rechazado && !movimiento) {
      EXPECT_EQ(xml,
                QStringLiteral("Error: Descuento o recargo global 2: TpoMovDR \"%1\" no es D ni R").arg(c.movimiento));
      EXPECT_EQ(x.d.Escribo_CFE(nullptr, false, false, false, s.s).error, TErrorCfe::Rechazado);
    } else if (c.rechazado) {
      EXPECT_EQ(xml,
                QStringLiteral("Error: %1 global 2: el indicador de facturacion %2 no entra en ningun total del CFE")
                    .arg(*c.movimiento == 'R' ? "Recargo" : "Descuento")
                    .arg(c.indicador));
      EXPECT_EQ(x.d.Escribo_CFE(nullptr, false, false, false, s.s).error, TErrorCfe::Rechazado);
    } else {
      QDomDocument doc;
      EXPECT_EQ(texto(parseo(xml, doc), "TipoCFE"), c.tipo);
    }
  }
}

// A CFE carries at most 40 references and 40 payment means: a document with
// more is refused before anything is posted, naming the first that would be
// left out, rather than sent without them.
TEST(XmlEFactura, MoreReferencesOrPaymentsThanACfeCarriesAreRefused) {
  struct Caso {
    int referencias;
    int pagos;
    const char* error;  // empty: written
  };
  const Caso casos[] = {
      {40, 40, ""},
      {41, 0, "Error: Referencia 41 de 41: el CFE lleva a lo sumo 40 referencias"},
      {45, 40, "Error: Referencia 41 de 45: el CFE lleva a lo sumo 40 referencias"},
      {0, 41, "Error: Medio de pago 41 de 41: el CFE lleva a lo sumo 40 medios de pago"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(std::to_string(c.referencias) + " references, " + std::to_string(c.pagos) + " payments");
    Doc x("112");
    Servicios s;
    x.receptorRut();
    x.linea(3, "Articulo", 1, 100);
    for (int i = 1; i <= c.referencias; ++i) {
      _Referencia& r = x.d.Referencias.add();
      r.TipoDoc = "111";
      r.Serie = "A";
      r.Numero = i;
    }
    for (int i = 1; i <= c.pagos; ++i) x.pago(i);
    const QString xml = x.d.Xml_EFactura(nullptr, false, false, false, &s.s);
    if (*c.error) {
      EXPECT_EQ(xml.toStdString(), c.error);
      EXPECT_EQ(x.d.Escribo_CFE(nullptr, false, false, false, s.s).error, TErrorCfe::Rechazado);
    } else {
      QDomDocument doc;
      const QDomElement cfe = parseo(xml, doc);
      EXPECT_EQ(cfe.elementsByTagName("NroLinRef").count(), c.referencias);
      EXPECT_EQ(cfe.elementsByTagName("NroLinMP").count(), c.pagos);
    }
  }
}

// Where each kind's schema has no place for an element, the writer writes
// none; what it writes comes in the schema's order.
TEST(XmlEFactura, EveryKindHasTheShapeOfItsSchema) {
  const QStringList totalesFactura = {"TpoMoneda",        "TpoCambio",    "MntNoGrv",          "MntExpoyAsim",
                                      "MntImpuestoPerc",  "MntIVaenSusp", "MntNetoIvaTasaMin", "MntNetoIVATasaBasica",
                                      "MntNetoIVAOtra",   "IVATasaMin",   "IVATasaBasica",     "MntIVATasaMin",
                                      "MntIVATasaBasica", "MntIVAOtra",   "MntTotal",          "MntTotRetenido",
                                      "MntTotCredFisc",   "CantLinDet",   "RetencPercep",      "MontoNF",
                                      "MntPagar"};
  // What follows the header: delivery notes and retention documents have no
  // global discounts or surcharges and no payment means.
  const QStringList cuerpoFactura = {"Encabezado", "Detalle",    "SubTotInfo", "DscRcgGlobal",
                                     "MediosPago", "Referencia", "CAEData",    "Compl_Fiscal"};
  const QStringList cuerpoRemito = {"Encabezado", "Detalle", "SubTotInfo", "Referencia", "CAEData"};
  struct Familia {
    const char* tag;
    QStringList idDoc;
    QStringList totales;
    bool traslado;   // the kind carries a transfer kind
    bool clausulas;  // and the export sale's clause, modality and way
    QStringList cuerpo;
  };
  // Delivery notes and retention documents have no payment form and no gross
  // amounts; a retention document's totals are its retentions only.
  const Familia familias[] = {
      {"eTck",
       {"TipoCFE", "Serie", "Nro", "FchEmis", "MntBruto", "FmaPago", "FchVenc"},
       totalesFactura,
       false,
       false,
       cuerpoFactura},
      {"eFact",
       {"TipoCFE", "Serie", "Nro", "FchEmis", "MntBruto", "FmaPago", "FchVenc"},
       totalesFactura,
       false,
       false,
       cuerpoFactura},
      {"eFact_Exp",
       {"TipoCFE", "Serie", "Nro", "FchEmis", "MntBruto", "FmaPago", "ClauVenta", "ModVenta", "ViaTransp"},
       totalesFactura,
       false,
       true,
       {"Encabezado", "Detalle", "SubTotInfo", "DscRcgGlobal", "MediosPago", "Referencia", "CAEData"}},
      {"eRem_Exp",
       {"TipoCFE", "Serie", "Nro", "FchEmis", "TipoTraslado", "ClauVenta", "ModVenta", "ViaTransp"},
       totalesFactura,
       true,
       true,
       cuerpoRemito},
      {"eRem", {"TipoCFE", "Serie", "Nro", "FchEmis", "TipoTraslado"}, {"CantLinDet"}, true, false, cuerpoRemito},
      {"eResg",
       {"TipoCFE", "Serie", "Nro", "FchEmis"},
       {"TpoMoneda", "TpoCambio", "MntTotRetenido", "MntTotCredFisc", "CantLinDet", "RetencPercep"},
       false,
       false,
       cuerpoRemito},
  };

  // The first child element of e that is not in its place; empty when none.
  const auto fueraDeLugar = [](const QDomElement& e, const QStringList& orden) {
    qsizetype desde = 0;
    for (QDomElement h = e.firstChildElement(); !h.isNull(); h = h.nextSiblingElement()) {
      const qsizetype i = orden.indexOf(h.localName(), desde);
      if (i < 0) return h.localName();
      desde = h.localName() == "RetencPercep" ? i : i + 1;  // the one that repeats
    }
    return QString();
  };

  for (const auto& [codigo, tag] : kTodosLosTipos) {
    SCOPED_TRACE(codigo);
    const Familia* f = nullptr;
    for (const Familia& g : familias)
      if (QLatin1String(g.tag) == QLatin1String(tag)) f = &g;
    ASSERT_NE(f, nullptr);
    Doc x(codigo);
    Servicios s;
    documentoCompleto(x, codigo);
    // Everything a document may hold: amounts with VAT, payments, a reference.
    x.d.Indic_Montos_Brutos = 1;
    x.pago(100);
    _Referencia& ref = x.d.Referencias.add();
    ref.TipoDoc = "111";
    ref.Serie = "A";
    ref.Numero = 7;
    if (f->traslado) x.d.Tipo_Traslado = 1;
    if (f->clausulas) {
      x.d.Clausula_Venta = "FOB";
      x.d.ModVenta = 1;
      x.d.Via_Transp = 1;
    }
    QDomDocument doc;
    const QDomElement cfe = parseo(x.d.Xml_EFactura(nullptr, false, false, false, &s.s), doc);
    EXPECT_EQ(fueraDeLugar(busco(cfe, "IdDoc"), f->idDoc), "");
    EXPECT_EQ(fueraDeLugar(busco(cfe, "Totales"), f->totales), "");
    EXPECT_EQ(fueraDeLugar(cfe.firstChildElement(), f->cuerpo), "");
    EXPECT_TRUE(tiene(cfe, "Referencia"));
  }
}

// A total the CFE declares only when it is above zero would be left out
// while the total still counted it: a document whose net for an indicator
// comes out below zero (a global discount larger than its lines, a negative
// line) is refused, naming the indicator, its net and the total. A net the
// total of untaxed amounts still carries above zero, and the kinds that
// declare no such totals, stay as they were.
TEST(XmlEFactura, ANetTheCfeWouldLeaveOutForBeingNegativeIsRefused) {
  struct Caso {
    const char* tipo;
    std::vector<std::pair<int, double>> lineas;
    std::vector<std::tuple<const char*, int, double>> descuentos;
    const char* error;  // empty: written
    bool bruto = false;
  };
  // clang-format off
  const Caso casos[] = {
      {"111", {{3, 300}, {2, 40}}, {{"D", 3, 400}},
       "Error: Indicador de facturacion 3: el neto es -100.00 y el CFE no lleva un MntNetoIVATasaBasica negativo"},
      {"111", {{3, 122}}, {{"D", 3, 244}},
       "Error: Indicador de facturacion 3: el neto es -100.00 y el CFE no lleva un MntNetoIVATasaBasica negativo",
       true},
      {"101", {{2, 50}}, {{"D", 2, 60}},
       "Error: Indicador de facturacion 2: el neto es -10.00 y el CFE no lleva un MntNetoIvaTasaMin negativo"},
      {"111", {{3, 100}, {3, -150}}, {},
       "Error: Indicador de facturacion 3: el neto es -50.00 y el CFE no lleva un MntNetoIVATasaBasica negativo"},
      {"111", {{3, 100}, {1, 20}}, {{"D", 1, 25}},
       "Error: Indicador de facturacion 1: el neto es -5.00 y el CFE no lleva un MntNoGrv negativo"},
      {"111", {{3, 100}, {13, 20}, {14, 5}}, {{"D", 14, 30}},
       "Error: Indicador de facturacion 14: el neto es -25.00 y el CFE no lleva un MntNoGrv negativo"},
      {"111", {{3, 100}, {12, 10}}, {{"D", 12, 20}},
       "Error: Indicador de facturacion 12: el neto es -10.00 y el CFE no lleva un MntIVaenSusp negativo"},
      {"121", {{10, 100}}, {{"D", 10, 150}},
       "Error: Indicador de facturacion 10: el neto es -50.00 y el CFE no lleva un MntExpoyAsim negativo"},
      // The untaxed total still above zero carries the indicator below it.
      {"111", {{3, 100}, {1, 20}, {13, 30}}, {{"D", 1, 25}}, ""},
      {"111", {{3, 300}}, {{"D", 3, 300}}, ""},
      {"111", {{3, 300}}, {{"D", 3, 400}, {"R", 3, 200}}, ""},
      {"111", {{3, 100}, {6, 10}}, {{"D", 6, 30}}, ""},  // the non-billable amount is declared below zero
      {"181", {{3, 100}}, {{"D", 3, 400}}, ""},
      {"124", {{10, 100}, {10, -150}}, {},
       "Error: Indicador de facturacion 10: el neto es -50.00 y el CFE no lleva un MntExpoyAsim negativo"},
      {"124", {{10, 100}}, {{"D", 10, 50}},
       "Error: Descuento o recargo global 1: el CFE de tipo 124 no lleva descuentos ni recargos globales"},
      {"182", {{3, 100}}, {{"D", 3, 400}}, ""},
  };
  // clang-format on
  for (const Caso& c : casos) {
    SCOPED_TRACE(std::string(c.tipo) + " " + c.error);
    Doc x(c.tipo);
    Servicios s;
    x.receptorRut();
    x.d.Indic_Montos_Brutos = c.bruto ? 1 : 0;
    for (const auto& [indicador, monto] : c.lineas) x.linea(indicador, "Articulo", 1, monto);
    for (const auto& [movimiento, indicador, valor] : c.descuentos) descuento(x.d, movimiento, 1, valor, indicador);
    const QString xml = x.d.Xml_EFactura(nullptr, false, false, false, &s.s);
    if (*c.error) {
      EXPECT_EQ(xml.toStdString(), c.error);
      EXPECT_EQ(x.d.Escribo_CFE(nullptr, false, false, false, s.s).error, TErrorCfe::Rechazado);
    } else {
      QDomDocument doc;
      const QDomElement cfe = parseo(xml, doc);
      ASSERT_EQ(texto(cfe, "TipoCFE"), c.tipo) << xml.toStdString();
      EXPECT_EQ(loQueNoSuma(cfe).join("; ").toStdString(), "");
      EXPECT_FALSE(texto(cfe, "MntTotal").startsWith(u'-')) << texto(cfe, "MntTotal").toStdString();
    }
  }
}

// An export declares no VAT, while its total would still add the VAT of
// lines at a VAT rate: such a document is refused, naming the first line or
// global discount or surcharge that brings VAT, rather than sent with a total
// its declared amounts do not make.
TEST(XmlEFactura, VatAnExportDoesNotDeclareIsRefused) {
  struct Caso {
    const char* tipo;
    int indicador;
    double monto;
    double recargo;  // on the same indicator; 0 for none
    const char* error;
  };
  // clang-format off
  const Caso casos[] = {
      {"121", 2, 3500, 0, "Error: Linea 2: el indicador de facturacion 2 lleva IVA, que el CFE de tipo 121 no declara"},
      {"123", 3, 100, 0, "Error: Linea 2: el indicador de facturacion 3 lleva IVA, que el CFE de tipo 123 no declara"},
      {"124", 3, 100, 0, "Error: Linea 2: el indicador de facturacion 3 lleva IVA, que el CFE de tipo 124 no declara"},
      {"122", 3, 0, 10,
       "Error: Recargo global 1: el indicador de facturacion 3 lleva IVA, que el CFE de tipo 122 no declara"},
      {"121", 3, 0, 0, ""},     // no amount, no VAT
      {"121", 2, 0.04, 0, ""},  // a VAT that rounds to nothing
      {"121", 10, 100, 0, ""},
      {"111", 3, 100, 0, ""},
  };
  // clang-format on
  for (const Caso& c : casos) {
    SCOPED_TRACE(std::string(c.tipo) + " " + c.error);
    Doc x(c.tipo);
    Servicios s;
    x.receptorRut();
    x.linea(Es_Exportacion(c.tipo) || Es_Remito_Exportacion(c.tipo) ? 10 : 3, "Exportado", 1, 100);
    x.linea(c.indicador, "Otro", 1, c.monto);
    if (c.recargo != 0) descuento(x.d, "R", 1, c.recargo, c.indicador);
    if (Es_Remito_Exportacion(c.tipo)) x.d.Tipo_Traslado = 1;
    const QString xml = x.d.Xml_EFactura(nullptr, false, false, false, &s.s);
    if (*c.error) {
      EXPECT_EQ(xml.toStdString(), c.error);
      EXPECT_EQ(x.d.Escribo_CFE(nullptr, false, false, false, s.s).error, TErrorCfe::Rechazado);
    } else {
      QDomDocument doc;
      const QDomElement cfe = parseo(xml, doc);
      ASSERT_EQ(texto(cfe, "TipoCFE"), c.tipo) << xml.toStdString();
      EXPECT_EQ(loQueNoSuma(cfe).join("; ").toStdString(), "");
    }
  }
}

// Where the authority's schema bounds what a CFE carries (a movement "D" or
// "R", at most 20 global discounts and surcharges, at most 5 retentions or
// perceptions on a line), a document past it is refused before the post,
// naming what does not fit. A kind that writes none of them is not held to
// their bounds.
TEST(XmlEFactura, WhatGoesPastTheSchemasBoundsIsRefusedNamingIt) {
  struct Caso {
    const char* tipo;
    int descuentos;
    const char* movimiento;  // of the last discount
    int retenciones;         // on the second line
    const char* error;       // empty: written
  };
  // clang-format off
  const Caso casos[] = {
      {"111", 20, "R", 5, ""},
      {"111", 21, "D", 0, "Error: Descuento o recargo global 21 de 21: el CFE lleva a lo sumo 20 descuentos y recargos globales"},
      {"101", 25, "D", 0, "Error: Descuento o recargo global 21 de 25: el CFE lleva a lo sumo 20 descuentos y recargos globales"},
      {"111", 3, "X", 0, "Error: Descuento o recargo global 3: TpoMovDR \"X\" no es D ni R"},
      {"111", 1, "d", 0, "Error: Descuento o recargo global 1: TpoMovDR \"d\" no es D ni R"},
      {"111", 1, "", 0, "Error: Descuento o recargo global 1: TpoMovDR \"\" no es D ni R"},
      {"111", 0, "D", 6, "Error: Linea 2: retencion 6 de 6: el CFE lleva a lo sumo 5 retenciones o percepciones por linea"},
      {"182", 0, "D", 7, "Error: Linea 2: retencion 6 de 7: el CFE lleva a lo sumo 5 retenciones o percepciones por linea"},
      {"182", 0, "D", 5, ""},
      // Delivery notes write neither, whatever the document holds; an export
      // one declares amounts, which a global discount would move unwritten.
      {"181", 21, "X", 6, ""},
      {"281", 1, "D", 0, ""},
      {"124", 0, "D", 6, "Error: Linea 2: retencion 6 de 6: el CFE lleva a lo sumo 5 retenciones o percepciones por linea"},
      {"124", 1, "D", 0, "Error: Descuento o recargo global 1: el CFE de tipo 124 no lleva descuentos ni recargos globales"},
      {"224", 2, "R", 0, "Error: Descuento o recargo global 1: el CFE de tipo 224 no lleva descuentos ni recargos globales"},
      {"182", 21, "X", 0, ""},
  };
  // clang-format on
  for (const Caso& c : casos) {
    SCOPED_TRACE(std::string(c.tipo) + " " + std::to_string(c.descuentos) + c.movimiento + " " +
                 std::to_string(c.retenciones));
    Doc x(c.tipo);
    Servicios s;
    x.receptorRut();
    x.linea(3, "Articulo", 1, 1000);
    _ELinea& segunda = x.linea(3, "Servicio", 1, 1000);
    for (int i = 0; i < c.retenciones; ++i) retencion(segunda, "2183110", 1, 10, 0.1);
    for (int i = 1; i <= c.descuentos; ++i) descuento(x.d, i == c.descuentos ? c.movimiento : "D", 1, 1, 3);
    const QString xml = x.d.Xml_EFactura(nullptr, false, false, false, &s.s);
    if (*c.error) {
      EXPECT_EQ(xml.toStdString(), c.error);
      EXPECT_EQ(x.d.Escribo_CFE(nullptr, false, false, false, s.s).error, TErrorCfe::Rechazado);
      continue;
    }
    QDomDocument doc;
    const QDomElement cfe = parseo(xml, doc);
    ASSERT_EQ(texto(cfe, "TipoCFE"), c.tipo) << xml.toStdString();
    const bool conDescuentos = !Es_eRemito(c.tipo) && !Es_Remito_Exportacion(c.tipo) && QLatin1String(c.tipo) != "182";
    EXPECT_EQ(cfe.elementsByTagName("DRG_Item").count(), conDescuentos ? c.descuentos : 0);
    EXPECT_EQ(tiene(cfe, "DscRcgGlobal"), conDescuentos && c.descuentos > 0);
    const bool conRetenciones = !Es_eRemito(c.tipo);
    EXPECT_EQ(busco(cfe, "Detalle").elementsByTagName("RetencPercep").count(), conRetenciones ? c.retenciones : 0);
  }
}

// Gross amounts are a matter of VAT: the kinds whose schema has no place for
// the flag (delivery notes, retention documents) never carry it.
TEST(XmlEFactura, GrossAmountsOnlyForTheKindsThatCarryVatAmounts) {
  for (const auto& [codigo, tag] : kTodosLosTipos) {
    SCOPED_TRACE(codigo);
    Doc x(codigo);
    Servicios s;
    documentoCompleto(x, codigo);
    x.d.Indic_Montos_Brutos = 1;
    QDomDocument doc;
    const QDomElement cfe = parseo(x.d.Xml_EFactura(nullptr, false, false, false, &s.s), doc);
    const bool sinMontos = Es_eRemito(codigo) || Es_Remito_Exportacion(codigo) || Es_eResguardo(codigo);
    EXPECT_EQ(texto(cfe, "MntBruto"), sinMontos ? "" : "1");
  }
}

// Sums of lines past what the program carries exactly would go out as
// another amount: the document is refused, naming the indicator and what
// its lines reach.
TEST(XmlEFactura, SumsPastWhatTheProgramCarriesExactlyAreRefused) {
  Doc x("111");
  Servicios s;
  x.receptorRut();
  x.linea(3, "A", 1, 60000000000);
  x.linea(3, "B", 1, 60000000000);
  x.linea(3, "C", 1, -30000000000);
  EXPECT_EQ(x.d.Xml_EFactura(nullptr, false, false, false, &s.s).toStdString(),
            "Error: Indicador de facturacion 3: sus lineas llegan a 120000000000.00; el programa lleva exactos montos "
            "de hasta 99999999999.99");
  Doc y("111");
  y.receptorRut();
  y.linea(3, "A", 1, 60000000000);
  y.linea(1, "B", 1, 60000000000);
  QDomDocument doc;
  const QDomElement cfe = parseo(y.d.Xml_EFactura(nullptr, false, false, false, &s.s), doc);
  EXPECT_EQ(texto(cfe, "MntTotal"), "133200000000.00");
}

}  // namespace
