#include "cfe/efactura_documento.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(Colecciones, PositionsOutsideRaiseAndItemsKeepTheirAddress) {
  _ELineas lineas;
  EXPECT_THROW(lineas.get_item(0), EListError);
  _ELinea* primera = &lineas.add();
  for (int i = 0; i < 100; ++i) lineas.add();
  EXPECT_EQ(&lineas.get_item(0), primera);
  EXPECT_EQ(lineas.Count(), 101);
  EXPECT_NO_THROW(lineas.get_item(100));
  for (int bad : {-1, 101, 1 << 30}) {
    try {
      lineas.get_item(bad);
      ADD_FAILURE() << bad;
    } catch (const EListError& e) {
      EXPECT_EQ(e.Index(), bad);
    }
  }
  EXPECT_TRUE(primera->Retenciones_Percepciones.isEmpty());  // each line owns an empty list
}

TEST(Colecciones, RetentionSumsAndTotalsByCode) {
  _ELinea linea;
  EXPECT_EQ(linea.montoRetenciones(), 0);
  linea.Retenciones_Percepciones.add().ValRetPerc = 1.5;
  linea.Retenciones_Percepciones.add().ValRetPerc = 2.25;
  EXPECT_DOUBLE_EQ(linea.montoRetenciones(), 3.75);
  EXPECT_DOUBLE_EQ(linea.Retenciones_Percepciones.Monto_Retenido(), 3.75);

  _RetencPercepcionesTotal totales;
  totales.agrego("A", 1);
  totales.agrego("B", 2);
  totales.agrego("A", 3);
  ASSERT_EQ(totales.Count(), 2);
  EXPECT_EQ(totales.get_item(0).CodRet, "A");
  EXPECT_DOUBLE_EQ(totales.get_item(0).ValRetPerc, 4);
  EXPECT_DOUBLE_EQ(totales.get_item(1).ValRetPerc, 2);
  // With two entries of one code the last one takes the value.
  totales.add().CodRet = "A";
  totales.agrego("A", 10);
  EXPECT_DOUBLE_EQ(totales.get_item(0).ValRetPerc, 4);
  EXPECT_DOUBLE_EQ(totales.get_item(2).ValRetPerc, 10);
}

TEST(Colecciones, AddendumText) {
  _Adenda adenda;
  adenda.add().Texto = "uno  dos";
  adenda.add().Texto = " tres ";
  EXPECT_EQ(adenda.get_Text(true), "uno dos tres");
  EXPECT_EQ(adenda.get_Text(false), QString("uno  dos") + QChar(13) + " tres ");
  adenda.add().Texto = "cuatro";
  adenda.add_adenda("solo");
  ASSERT_EQ(adenda.Count(), 1);
  EXPECT_EQ(adenda.get_item(0).Texto, "solo");
}

TEST(Colecciones, ReferencesPrintTextAndLookups) {
  _EReferencias refs;
  _Referencia& global = refs.add();
  global.Ref_Global = true;
  global.texto = "Anula todo";
  _Referencia& r = refs.add();
  r.TipoDoc = "111";
  r.Serie = "A";
  r.Numero = 7;
  QStringList pedidos;
  const auto catalogo = [&](const QString& tipo) {
    pedidos << tipo;
    return tipo == "111" ? QStringLiteral("e-Factura") : QString();
  };
  EXPECT_EQ(refs.Doy_Texto_impresion(catalogo), "Anula todo - e-Factura A 7");
  EXPECT_EQ(pedidos, QStringList{"111"});
  EXPECT_EQ(refs.Doy_Texto_impresion(nullptr), "Anula todo -  A 7");
  EXPECT_TRUE(refs.esta_referencia(7));
  EXPECT_TRUE(refs.esta_referencia(7, "111"));
  EXPECT_FALSE(refs.esta_referencia(7, "112"));
  EXPECT_FALSE(refs.esta_referencia(8));
  EXPECT_EQ(_MediosDePago().Doy_Texto_impresion(), "");
}

TEST(Documento, NewDocumentAndInicializo) {
  _EDocumento doc;
  EXPECT_EQ(doc.Sobre(), nullptr);
  EXPECT_FALSE(doc.ItemConDescuentoIncluido);
  EXPECT_EQ(doc.tcDua, 0);

  doc.TipoCFE = "111";
  doc.Serie = "A";
  doc.Numero = 5;
  doc.fecha = QDate(2024, 1, 31);
  doc.Rut_Emisor = "219999830019";
  doc.Nombre_Receptor = "Cliente";
  doc.Tipo_moneda = "USD";
  doc.Tipo_cambio = Fixed4::fromDouble(38.5);
  doc.Tasa_basica_iva = Fixed4::fromDouble(22);
  doc.Pagos_a_Cuenta = true;
  doc.proforma = true;
  doc.Lineas.add();
  doc.MediosDePago.add();
  doc.Referencias.add();
  doc.Adenda.add();
  doc.Link = "http://x";
  doc.Cae_Id = "90";
  doc.inicializo();

  EXPECT_TRUE(doc.TipoCFE.isEmpty());
  EXPECT_TRUE(doc.Serie.isEmpty());
  EXPECT_EQ(doc.Numero, 0);
  EXPECT_FALSE(doc.fecha.isValid());
  EXPECT_TRUE(doc.Rut_Emisor.isEmpty());
  EXPECT_TRUE(doc.Nombre_Receptor.isEmpty());
  EXPECT_TRUE(doc.Tipo_moneda.isEmpty());
  EXPECT_TRUE(doc.Tipo_cambio.isZero());
  EXPECT_TRUE(doc.Tasa_basica_iva.isZero());
  EXPECT_FALSE(doc.Pagos_a_Cuenta);
  EXPECT_FALSE(doc.proforma);
  EXPECT_EQ(doc.Lineas.Count(), 0);
  // The other lists and the answer data stay.
  EXPECT_EQ(doc.MediosDePago.Count(), 1);
  EXPECT_EQ(doc.Referencias.Count(), 1);
  EXPECT_EQ(doc.Adenda.Count(), 1);
  EXPECT_EQ(doc.Link, "http://x");
  EXPECT_EQ(doc.Cae_Id, "90");
}

TEST(Documento, MailDataAndComplementKinds) {
  _EDocumento doc;
  doc.TipoCFE = "111";
  doc.Serie = "B";
  doc.Numero = 12;
  doc.Tipo_doc_Receptor = 2;
  doc.Forma_Pago = 2;
  doc.DireccionMail = "a@b.uy;c@d.uy";
  TDatos_para_Mail datos;
  doc.Seteo_Datos_Mail(datos);
  EXPECT_EQ(datos.TipoCFE, "111");
  EXPECT_EQ(datos.Serie, "B");
  EXPECT_EQ(datos.Numero, 12);
  EXPECT_EQ(datos.Tipo_doc_Receptor, 2);
  EXPECT_EQ(datos.Forma_Pago, 2);
  EXPECT_EQ(datos.DireccionMail, "a@b.uy;c@d.uy");
  EXPECT_TRUE(_EDocumento::lleva_complemento("141"));
  EXPECT_FALSE(_EDocumento::lleva_complemento("111"));
}

TEST(Fixed4Monto, ScalesByTenThousandTiesToEven) {
  EXPECT_EQ(Fixed4::fromDouble(38.5).raw, 385000);
  // Scaled products that are exact halves go to the even neighbour.
  EXPECT_EQ(Fixed4::fromDouble(0.00005).raw, 0);
  EXPECT_EQ(Fixed4::fromDouble(0.00025).raw, 2);
  EXPECT_EQ(Fixed4::fromDouble(-1.23456).raw, -12346);
  EXPECT_EQ(Fixed4::fromDouble(1e30).raw, std::numeric_limits<qint64>::max());
  EXPECT_EQ(Fixed4::fromDouble(std::nan("")).raw, 0);
  EXPECT_DOUBLE_EQ(Fixed4::fromRaw(220000).toDouble(), 22.0);
}
