#include "ConfigSql.h"
#include "cfe/ef_config.h"
#include "cfe/efactura_documento.h"
#include "cfe/efactura_plantillas.h"
#include "common/Funciones.h"
#include "support/DbFixture.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

namespace {

const QString kUrl = QStringLiteral("https://servicio.example:8443/cfe");

using config_test::column;
using config_test::run;

QString value(TImpQuery& q, const QString& sql) { return column(q, sql).value(0, "<no row>"); }

// Column names of a table, lower case, in table order.
QStringList columns(TImpQuery& q, const QString& table) {
  q.Close();
  q.SQL() = QStringList{"select * from " + table};
  q.Open();
  QStringList out;
  for (const TFieldDef& d : q.FieldDefs()) out << d.Name.toLower();
  q.Close();
  return out;
}

const QStringList kColumnas4 = {
    "rut",           "nombre",        "razon_social",    "direccion",    "ciudad",        "departamento",
    "sucursal",      "cp",            "dirpdf",          "tiempo",       "host",          "separa",
    "ambiente",      "numera",        "gen_email",       "tipodocemail", "imprdescrec",   "envia_recep",
    "ajustar_adenda", "dirrec",       "anchorenglon",    "dirrem",       "sizecmbase",    "sizecmpixelbase",
    "igncerocant",   "ignceroval",    "agregaretlista",  "sucursalparacae", "declararrecibos", "imprimeguion",
    "nombreemail",   "hostemail",     "puerto",          "cuentamail",   "usermail",      "passmail",
    "cc",            "bcc",           "seguridadmail",   "usoseguridadmail", "addfonts",  "autenticacion",
    "textoproforma"};

const QString kCrear4Viejo =
    "create table DGI00004 (rut varchar(50), nombre varchar(200), razon_social varchar(200), direccion varchar(200), "
    "ciudad varchar(200), departamento varchar(200), sucursal varchar(20), cp varchar(50), dirPdf varchar(200), "
    "tiempo integer, host varchar(200))";
const QString kCrear5 =
    "create table DGI00005 (id integer, id_DGI varchar(50), serie varchar(3), nro_inicio integer, nro_fin integer, "
    "tipo_documento varchar(3), desde varchar(8), hasta varchar(8), activo integer)";

}  // namespace

class ConfigDb : public testenv::DbTest {
 protected:
  // The layout every database must reach, as a fresh one gets it.
  void expectFullLayout(TImpQuery& q) {
    QStringList c4 = columns(q, "DGI00004");
    EXPECT_EQ(c4, kColumnas4);
    EXPECT_EQ(columns(q, "DGI00005"), (QStringList{"id", "id_dgi", "serie", "nro_inicio", "nro_fin",
                                                   "tipo_documento", "desde", "hasta", "activo"}));
    QStringList c8{"orden"};
    for (int i = 1; i <= 10; ++i) c8 << QString("txt%1").arg(i, 2, 10, QChar('0'));
    EXPECT_EQ(columns(q, "DGI00008"), c8);
    EXPECT_EQ(columns(q, "DGI00011"), (QStringList{"id", "nombre", "codcomercio", "codterminal", "codsucursal",
                                                   "aliasdatos", "aliasfact", "direccion"}));
    EXPECT_EQ(columns(q, "DGI00014"), (QStringList{"codigo", "tipo", "pais", "pago", "moneda"}));
    EXPECT_EQ(columns(q, "DGI00015"), (QStringList{"codigoadenda", "orden", "texto"}));
    EXPECT_EQ(value(q, "select count(*) from DGI00004"), "1");
    EXPECT_EQ(value(q, "select sizeCmBase from DGI00004"), "7.12");
    EXPECT_EQ(value(q, "select sizeCmPixelBase from DGI00004"), "269.12616");
  }
};

TEST_P(ConfigDb, AFreshDatabaseGetsEveryTableAndTheSeedRow) {
  {
    __efactConfig cfg(db(), kUrl);
    TImpQuery q(db());
    expectFullLayout(q);
    EXPECT_EQ(value(q, "select rut from DGI00004"), "0");
    EXPECT_EQ(value(q, "select host from DGI00004"), kUrl);
    EXPECT_EQ(value(q, "select numera from DGI00004"), "1");
    EXPECT_EQ(value(q, "select autenticacion from DGI00004"), "1");
    EXPECT_EQ(value(q, "select textoproforma from DGI00004"), "");
    cfg.cargo();
    EXPECT_EQ(cfg.rut, "");
    EXPECT_EQ(cfg.host, kUrl);
    EXPECT_EQ(cfg.Numeracion, 1);
    EXPECT_EQ(cfg.Mail.Autenticacion(), 1);
    EXPECT_DOUBLE_EQ(cfg.sizeCmPixelBase, 269.12616);
    EXPECT_EQ(value(q, "select count(*) from DGI00016"), "0") << "no old template, nothing converted";
    EXPECT_TRUE(cfg.PlantillaPorDefecto->isEmpty());
  }
  // A second start changes nothing.
  __efactConfig again(db(), kUrl);
  TImpQuery q(db());
  expectFullLayout(q);
}

// Databases left by older versions reach the same layout, and keep what the
// steps they skip would have set.
TEST_P(ConfigDb, OlderLayoutsReachTheSameLayout) {
  struct Case {
    const char* name;
    QStringList setup;
    QStringList expectations;  // "sql=value"
  };
  QStringList todoMenosProforma{kCrear4Viejo, kCrear5};
  for (const char* c : {"separa integer", "ambiente integer", "numera integer", "gen_email integer",
                        "TipoDocEmail integer", "imprdescrec integer", "envia_recep integer", "ajustar_adenda integer",
                        "dirrec varchar(200)", "anchoRenglon integer", "dirrem varchar(200)"})
    todoMenosProforma << QString("alter table DGI00004 add ") + c;
  TImpQuery probe(db());
  for (const char* c : {"sizeCmBase ", "sizeCmPixelBase "})
    todoMenosProforma << QString("alter table DGI00004 add ") + c + probe.DoubleDef();
  for (const char* c : {"igncerocant integer", "ignceroval integer", "agregaretlista integer",
                        "sucursalParaCae integer", "declararRecibos integer", "imprimeguion integer",
                        "nombreemail varchar(200)", "hostemail varchar(200)", "puerto integer",
                        "cuentamail varchar(200)", "usermail varchar(200)", "passmail varchar(200)", "cc varchar(200)",
                        "bcc varchar(200)", "seguridadmail integer", "usoseguridadmail integer", "addfonts integer",
                        "autenticacion integer"})
    todoMenosProforma << QString("alter table DGI00004 add ") + c;
  todoMenosProforma << "insert into DGI00004 (rut, numera, autenticacion, sizeCmBase) values ('214', 5, 0, 1.5)";
  const QStringList adendas{"create table DGI00014 (codigo integer, tipo varchar(3), pais integer, pago integer)",
                            "create table DGI00015 (codigoAdenda integer, orden integer, texto varchar(200))",
                            "insert into DGI00014 values (0, '111', 0, -1)"};

  const QList<Case> cases = {
      {"first version",
       {kCrear4Viejo, kCrear5, "insert into DGI00004 (rut, host) values ('213', 'viejo')"},
       {"select rut from DGI00004=213", "select numera from DGI00004=1", "select autenticacion from DGI00004=1",
        "select host from DGI00004=viejo", "select separa from DGI00004="}},
      {"only textoproforma missing",
       todoMenosProforma,
       {"select numera from DGI00004=5", "select autenticacion from DGI00004=0", "select rut from DGI00004=214"}},
      {"DGI00005 missing: no second seed row",
       {kCrear4Viejo, "insert into DGI00004 (rut) values ('215')"},
       {"select rut from DGI00004=215", "select count(*) from DGI00005=0"}},
      {"addenda without currency",
       QStringList{kCrear4Viejo, kCrear5, "insert into DGI00004 (rut) values ('216')"} + adendas,
       {"select moneda from DGI00014=", "select tipo from DGI00014=111"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TImpQuery q(db());
    for (const char* t : {"DGI00004", "DGI00005", "DGI00008", "DGI00011", "DGI00014", "DGI00015"}) {
      q.Close();
      q.SQL() = QStringList{QString("drop table ") + t};
      try {
        q.ExecSQL();
      } catch (const EDatabaseError&) {
      }
    }
    for (const QString& s : c.setup) run(q, s);
    __efactConfig cfg(db(), kUrl);
    expectFullLayout(q);
    for (const QString& e : c.expectations) {
      const qsizetype eq = e.lastIndexOf('=');
      EXPECT_EQ(value(q, e.left(eq)), e.mid(eq + 1)) << e.toStdString();
    }
  }
}

TEST_P(ConfigDb, AStatementThatMustNotFailStopsTheCreation) {
  TImpQuery q(db());
  run(q, "create table DGI00014 (clave integer)");  // no codigo: the creation is tried and refused
  EXPECT_THROW(__efactConfig(db(), kUrl), EDatabaseError);
}

// A setting of the configuration and the value it is saved with.
template <class T>
struct Ajuste {
  const char* nombre;
  T __efactConfig::*campo;
  T valor;
};

TEST_P(ConfigDb, SaveAndLoadRoundTripWithApostrophes) {
  // Each saved and read back as it was.
  const Ajuste<QString> textos[] = {
      {"rut", &__efactConfig::rut, "211234560018"},
      {"nombre", &__efactConfig::nombre, "D'Angelo & Cía"},
      {"razonSocial", &__efactConfig::razonSocial, "O'Neill S.A."},
      {"direccion", &__efactConfig::direccion, "Av. 18 de Julio 1234 'bis'"},
      {"codigoPostal", &__efactConfig::codigoPostal, "11200"},
      {"sucursal", &__efactConfig::sucursal, "3"},
      {"TextoProforma", &__efactConfig::TextoProforma, "Proforma 'sin valor'"},
      {"dirPdf", &__efactConfig::dirPdf, "/srv/pdf/d'a"},
      {"dirRemitos", &__efactConfig::dirRemitos, "/srv/rem"},
  };
  const Ajuste<bool> banderas[] = {
      {"Separa_redondeo", &__efactConfig::Separa_redondeo, true},
      {"agregarRetencionesPercepcionesEnLineas", &__efactConfig::agregarRetencionesPercepcionesEnLineas, true},
      {"Agregar_Fuentes", &__efactConfig::Agregar_Fuentes, true},
      {"imprimir_guion", &__efactConfig::imprimir_guion, true},
  };
  const Ajuste<int> enteros[] = {
      {"Ambiente", &__efactConfig::Ambiente, 2},
      {"GenerarEmail", &__efactConfig::GenerarEmail, 1},
      {"TipoDocEmail", &__efactConfig::TipoDocEmail, 3},
      {"Numeracion", &__efactConfig::Numeracion, 0},
      {"ImpresionDescRec", &__efactConfig::ImpresionDescRec, 2},
      {"anchoRenglon", &__efactConfig::anchoRenglon, 48},
      {"sucursalParaCae", &__efactConfig::sucursalParaCae, 7},
  };
  __efactConfig cfg(db(), kUrl);
  for (const auto& a : textos) cfg.*a.campo = a.valor;
  for (const auto& a : banderas) cfg.*a.campo = a.valor;
  for (const auto& a : enteros) cfg.*a.campo = a.valor;
  cfg.ciudad = "Montevideo";
  cfg.Departamento = "Montevideo";
  cfg.dirRecibos = "/srv/rec";
  cfg.Mail.setNombre("Facturación O'Hara");
  cfg.Mail.setHost("smtp.example");
  cfg.Mail.setPort(587);
  cfg.Mail.setAccount("fact@example.com");
  cfg.Mail.setUserName("o'hara");
  cfg.Mail.setPassword("p'ss");
  cfg.Mail.setCC("a@example.com;b@example.com");
  cfg.Mail.setBcc("");
  cfg.Mail.setSeguridad(3);
  cfg.Mail.setAutenticacion(0);
  cfg.Mail.setSilence(true);
  ef_config::TCae& r = cfg.Caes.add();
  r.idDGI = "90110001";
  r.serie = "A";
  r.nroInicio = 1;
  r.nroFin = 1000;
  r.tipoDocumento = "111";
  r.fechaInicio = "20240101";
  r.fechaVencimiento = "20251231";
  r.activo = 1;
  ef_config::TAdenda& a = cfg.Adendas.add();
  a.tipo = "111";
  a.pago = -1;
  a.texto = {"Gracias, l'équipe"};
  QStringList registrados;
  cfg.agregarCFE = [&](const QString& t) { registrados << t; };
  cfg.salvo();
  EXPECT_EQ(registrados, QStringList{"111"});
  EXPECT_TRUE(Leo_Registro_Bool("SilenceMail"));

  TImpQuery q(db());
  run(q, "update DGI00004 set host = 'http://otro' where 1=1");
  EXPECT_EQ(value(q, "select count(*) from DGI00004"), "1");

  Salvo_Registro_Bool("SilenceMail", false);
  __efactConfig l(db(), kUrl);
  l.cargo();
  for (const auto& a : textos) EXPECT_EQ(l.*a.campo, a.valor) << a.nombre;
  for (const auto& a : banderas) EXPECT_EQ(l.*a.campo, a.valor) << a.nombre;
  for (const auto& a : enteros) EXPECT_EQ(l.*a.campo, a.valor) << a.nombre;
  EXPECT_EQ(l.host, kUrl) << "the stored host is never used";
  EXPECT_FALSE(l.ignorarCeroEnImpresionLineas);
  EXPECT_DOUBLE_EQ(l.sizeCmBase, 7.12);
  EXPECT_EQ(l.Mail.Nombre(), "Facturación O'Hara");
  EXPECT_EQ(l.Mail.Port(), 587);
  EXPECT_EQ(l.Mail.UserName(), "o'hara");
  EXPECT_EQ(l.Mail.Password(), "p'ss");
  EXPECT_EQ(l.Mail.CC(), "a@example.com;b@example.com");
  EXPECT_EQ(l.Mail.Seguridad(), 3);
  EXPECT_EQ(l.Mail.Autenticacion(), 0);
  EXPECT_FALSE(l.Mail.Silence()) << "the flag comes from the registry";
  ASSERT_EQ(l.Caes.Count(), 1);
  EXPECT_EQ(l.Caes.get_item(0).fechaVencimiento, "20251231");
  EXPECT_EQ(l.seteo_Adenda("111", 1, 858, 2), QStringList{"Gracias, l'équipe"});
  EXPECT_TRUE(l.seteo_Adenda("101", 1, 858, 2).isEmpty());

  // A flag column holding 2 reads false; an emptied row keeps what it had.
  run(q, "update DGI00004 set separa = 2 where 1=1");
  l.cargo();
  EXPECT_FALSE(l.Separa_redondeo);
  run(q, "delete from DGI00004");
  l.Ambiente = 9;
  l.cargo();
  EXPECT_EQ(l.rut, "");
  EXPECT_EQ(l.nombre, "");
  EXPECT_EQ(l.Ambiente, 9);
  // Saving into the emptied table writes the seed row first, then the values.
  l.salvo();
  EXPECT_EQ(value(q, "select count(*) from DGI00004"), "1");
  EXPECT_EQ(value(q, "select host from DGI00004"), kUrl);
  EXPECT_EQ(value(q, "select ambiente from DGI00004"), "9");
}

TEST_P(ConfigDb, AFailedSaveChangesNothingAndRaises) {
  __efactConfig cfg(db(), kUrl);
  cfg.nombre = "Primero";
  cfg.Caes.add().idDGI = "1";
  cfg.Adendas.add().texto = {"vieja"};
  cfg.salvo();

  // An addendum that cannot be written undoes the row and the ranges too.
  cfg.nombre = "Segundo";
  cfg.Caes.add().idDGI = "2";
  cfg.Adendas.add().texto = {QString("a") + QChar(0) + "b"};
  QStringList registrados;
  cfg.agregarCFE = [&](const QString& t) { registrados << t; };
  EXPECT_THROW(cfg.salvo(), EDatabaseError);
  EXPECT_TRUE(registrados.isEmpty());
  TImpQuery q(db());
  EXPECT_EQ(value(q, "select nombre from DGI00004"), "Primero");
  EXPECT_EQ(value(q, "select count(*) from DGI00005"), "1");
  EXPECT_EQ(value(q, "select texto from DGI00015"), "vieja");

  // A refused update of the row is reported, not ignored.
  cfg.Adendas.Clear();
  run(q, "alter table DGI00004 drop column cp");
  EXPECT_THROW(cfg.salvo(), EDatabaseError);
  EXPECT_EQ(value(q, "select count(*) from DGI00005"), "1");
}

TEST_P(ConfigDb, TemplatesFromTheOldTableAndFromAnXmlText) {
  __efactConfig cfg(db(), kUrl);
  TImpQuery q(db());
  const QByteArray plantilla = QByteArray("<?xml version=\"1.0\"?>\r\n<TfrxReport Name=\"Caf\xe9\">") +
                               QByteArray(1700, 'x') + "</TfrxReport>";
  const QString b64 = QString::fromLatin1(plantilla.toBase64());
  ASSERT_GT(b64.size(), 2200);
  ASSERT_LT(b64.size(), 2400);
  // Two rows, the second written first: the order comes from orden.
  run(q, "insert into DGI00008 (orden, txt01, txt02) values (1, '" + b64.mid(2000, 200) + "', '" +
             b64.mid(2200) + "')");
  QString fila0 = "insert into DGI00008 values (0";
  for (int i = 0; i < 10; ++i) fila0 += ", '" + b64.mid(i * 200, 200) + "'";
  run(q, fila0 + ")");
  QByteArray ms("basura anterior, más larga que nada");
  cfg.cargo_Plantilla(ms);
  EXPECT_EQ(ms, plantilla + "\r\n");

  // An empty catalogue takes the old template as its default, once.
  TPlantillas catalogo(db());
  cfg.Plantillas = &catalogo;
  cfg.cargo();
  EXPECT_EQ(*cfg.PlantillaPorDefecto, plantilla + "\r\n");
  ASSERT_EQ(catalogo.Count(), 1);
  EXPECT_EQ(catalogo.get_item(0).TipoDoc, "000");
  EXPECT_EQ(catalogo.get_item(0).Plantilla, plantilla + "\r\n");
  EXPECT_EQ(value(q, "select tipodoc from DGI00016"), "000");
  __efactConfig segunda(db(), kUrl);
  segunda.Plantillas = &catalogo;
  segunda.cargo();
  EXPECT_EQ(value(q, "select count(*) from DGI00016"), "1");
  EXPECT_TRUE(segunda.PlantillaPorDefecto->isEmpty()) << "the catalogue had a template";

  // An XML text replaces the catalogue and its tables.
  const auto entrada = [](const char* tipo, const QByteArray& fr3) {
    return QString("<Plantilla><TipoCFE>%1</TipoCFE><FR3>%2</FR3></Plantilla>")
        .arg(tipo, QString::fromLatin1(fr3.toBase64()));
  };
  cfg.salvo_plantilla("<Plantillas>" + entrada("111", "<TfrxReport>factura</TfrxReport>") +
                      entrada("000", plantilla) + "</Plantillas>");
  ASSERT_EQ(catalogo.Count(), 2);
  EXPECT_EQ(catalogo.get_por_TipoDoc("111")->Plantilla, "<TfrxReport>factura</TfrxReport>\r\n");
  EXPECT_EQ(catalogo.get_por_TipoDoc("101")->Plantilla, plantilla + "\r\n");
  EXPECT_EQ(column(q, "select tipodoc from DGI00016 order by id"), (QStringList{"111", "000"}));

  cfg.salvo_plantilla("no es <xml");
  EXPECT_EQ(catalogo.Count(), 2);
  // A save that fails leaves the tables and the shared list as they were.
  run(q, "drop table DGI00017");
  run(q, "create table DGI00017 (id integer)");
  EXPECT_THROW(cfg.salvo_plantilla("<P>" + entrada("182", "x") + "</P>"), EDatabaseError);
  EXPECT_EQ(catalogo.Count(), 2);
  EXPECT_EQ(value(q, "select count(*) from DGI00016"), "2");

  run(q, "create table DGI00002 (tipocfe varchar(3), numero integer)");
  run(q, "insert into DGI00002 values ('111', 1)");
  cfg.inicializar_DGI00002();
  EXPECT_EQ(value(q, "select count(*) from DGI00002"), "0");
}

TRELVANO_DB_SUITE(ConfigDb);

// An import whose template text the loader would refuse stores nothing: the
// catalogue and its tables stay as they were, and the import says why.
TEST_P(ConfigDb, AnImportOfATemplateThatIsNotBase64IsRefused) {
  __efactConfig cfg(db(), kUrl);
  TPlantillas catalogo(db());
  cfg.Plantillas = &catalogo;
  TImpQuery q(db());
  const auto entrada = [](const char* tipo, const QString& fr3) {
    return QString("<Plantilla><TipoCFE>%1</TipoCFE><FR3>%2</FR3></Plantilla>").arg(tipo, fr3);
  };
  const QString buena = QString::fromLatin1(QByteArray("<TfrxReport>factura</TfrxReport>").toBase64());
  cfg.salvo_plantilla("<P>" + entrada("111", buena) + "</P>");
  ASSERT_EQ(catalogo.Count(), 1);
  const QStringList guardadas = column(q, "select txt01 from DGI00017");

  const char* malas[] = {"@@@notbase64", "eA==eA==", "eA=",
                         "e\xc3\xb1"
                         "A=="};
  for (const char* mala : malas) {
    SCOPED_TRACE(mala);
    try {
      cfg.salvo_plantilla("<P>" + entrada("000", buena) + entrada("101", QString::fromUtf8(mala)) + "</P>");
      ADD_FAILURE() << "imported";
    } catch (const ECfeError& e) {
      EXPECT_TRUE(QString::fromUtf8(e.what()).contains("101")) << e.what();
    }
    ASSERT_EQ(catalogo.Count(), 1);
    EXPECT_EQ(catalogo.get_item(0).TipoDoc, "111");
    EXPECT_EQ(catalogo.get_item(0).Plantilla, "<TfrxReport>factura</TfrxReport>\r\n");
    EXPECT_EQ(column(q, "select tipodoc from DGI00016"), QStringList{"111"});
    EXPECT_EQ(column(q, "select txt01 from DGI00017"), guardadas);
  }

  // Base64 broken into lines, as tools write it, is the same text.
  QString partida = buena;
  partida.insert(8, "\r\n  ").insert(20, "\n\t");
  cfg.salvo_plantilla("<P>" + entrada("101", partida) + "</P>");
  ASSERT_EQ(catalogo.Count(), 1);
  EXPECT_EQ(catalogo.get_item(0).Plantilla, "<TfrxReport>factura</TfrxReport>\r\n");
}

TEST(Config, WithoutADatabaseEverythingIsEmpty) {
  __efactConfig cfg(kUrl);
  EXPECT_FALSE(cfg.tieneBase());
  EXPECT_EQ(cfg.GenerarEmail, 0);
  EXPECT_EQ(cfg.Ambiente, 0);
  EXPECT_EQ(cfg.rut, "");
  EXPECT_EQ(cfg.host, "") << "the send pass sets it";
  EXPECT_FALSE(cfg.ixml);
  EXPECT_EQ(cfg.Caes.Count(), 0);
  EXPECT_TRUE(cfg.seteo_Adenda("111", 1, 858, 1).isEmpty());
  EXPECT_THROW(cfg.cargo(), std::logic_error);
  EXPECT_THROW(cfg.salvo(), std::logic_error);
  QByteArray ms;
  EXPECT_THROW(cfg.cargo_Plantilla(ms), std::logic_error);

  // Each object brings a new default template; the old one lives on for its holders.
  std::shared_ptr<QByteArray> anterior = cfg.PlantillaPorDefecto;
  anterior->append("plantilla");
  __efactConfig otra;
  EXPECT_TRUE(otra.PlantillaPorDefecto->isEmpty());
  EXPECT_EQ(*anterior, "plantilla");

  cfg.inicializar();
  cfg.rut = "x";
  cfg.sizeCmBase = 3;
  cfg.inicializar();
  EXPECT_EQ(cfg.rut, "");
  EXPECT_EQ(cfg.sizeCmBase, 0);
}
