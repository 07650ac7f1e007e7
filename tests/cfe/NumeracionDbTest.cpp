// Numbering out of CAE ranges on a real database, both engines.

#include "DocumentoConCalculos.h"
#include "DocumentoPrueba.h"

#include "cfe/efacturaCalculosDocumento.h"
#include "cfe/efactura_numeracion.h"
#include "common/ImpQuery.h"
#include "support/DbFixture.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

const QDate kHoy(2024, 5, 10);

struct Rango {
  const char* id;
  const char* serie;
  int desde, hasta;
  const char* tipo;
  const char* fdesde;
  const char* fhasta;
  int activo = 1;
};

struct Registrada {
  const char* tipo;
  const char* serie;
  int numero;
  const char* caeid;
  int codigoDoc = 0;
};

class NumeracionDb : public testenv::DbTest {
 protected:
  void SetUp() override {
    testenv::DbTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    // The ranges as the configuration creates them, the register as the
    // envelope does.
    ejecuto(
        "create table DGI00005 (id integer, id_DGI varchar(50), serie varchar(3), nro_inicio integer, nro_fin "
        "integer, tipo_documento varchar(3), desde varchar(8), hasta varchar(8), activo integer)");
    ejecuto(QStringLiteral("create table DGI00002 (codigo integer, orden integer, TipoCFE varchar(5), serie "
                           "varchar(5), numero integer, fecha varchar(8), estado varchar(3), TipoDoc varchar(2), "
                           "CodigoDoc integer, CodSeg varchar(10), Link varchar(200), CaeId varchar(50), CaeDesde "
                           "integer, CaeHasta integer, caeVenc varchar(10)") +
            extraRegistro() + u')');
    ejecuto("create unique index DGI00002PX on DGI00002 (TipoCFE,serie,numero)");
    testenv::dialogs().clear();
  }

  virtual QString extraRegistro() const { return {}; }

  void ejecuto(const QString& sql) {
    TImpQuery q(db());
    q.SQL() << sql;
    ASSERT_TRUE(q.ExecSQL()) << sql.toStdString();
  }

  void agrego(const Rango& r, int id = 0) {
    ejecuto(QStringLiteral("insert into DGI00005 values (%1,'%2','%3',%4,%5,'%6','%7','%8',%9)")
                .arg(id)
                .arg(r.id, r.serie)
                .arg(r.desde)
                .arg(r.hasta)
                .arg(r.tipo, r.fdesde, r.fhasta)
                .arg(r.activo));
  }
  void agrego(const Registrada& f) {
    ejecuto(QStringLiteral("insert into DGI00002 (TipoCFE,serie,numero,caeid,TipoDoc,CodigoDoc) values "
                           "('%1','%2',%3,'%4','FC',%5)")
                .arg(f.tipo, f.serie)
                .arg(f.numero)
                .arg(f.caeid)
                .arg(f.codigoDoc));
  }

  std::unique_ptr<_ENumeracion> numeracion(QDate hoy = kHoy) {
    auto n = std::make_unique<_ENumeracion>(db());
    n->Hoy = [hoy] { return hoy; };
    return n;
  }

  // One register row as text, or empty when there is none.
  QString fila(const QString& tipo, const QString& serie, int numero) {
    TImpQuery q(db());
    q.SQL() << QStringLiteral("select * from DGI00002 where TipoCFE='%1' and serie='%2' and numero=%3")
                   .arg(tipo, serie)
                   .arg(numero);
    q.Open();
    if (q.Eof()) return {};
    return QStringList{q.FieldByName("caeid").AsString(),
                       QString::number(q.FieldByName("caedesde").AsInteger()),
                       QString::number(q.FieldByName("caehasta").AsInteger()),
                       q.FieldByName("caevenc").AsString(),
                       q.FieldByName("TipoDoc").AsString(),
                       QString::number(q.FieldByName("CodigoDoc").AsInteger()),
                       q.FieldByName("estado").AsString()}
        .join(u'|');
  }
};

struct Caso {
  const char* nombre;
  std::vector<Rango> rangos;
  std::vector<Registrada> registradas;
  QDate hoy;
  int nroDado;             // 0 asks for a new number
  bool resultado;
  int numero;              // expected number (0: none given)
  const char* serie;
  const char* caeId;
  const char* venc;
  bool mensaje;            // the "no valid CAE" message was shown
};

const Rango kA{"CAE-A", "A", 1, 100, "101", "20240101", "20240510"};
const Rango kB{"CAE-B", "B", 1, 50, "101", "20240101", "20241231"};

TEST_P(NumeracionDb, CasesOfTheNumbering) {
  const Caso casos[] = {
      {"first number of a fresh range valid until today", {kA}, {}, kHoy, 0, true, 1, "A", "CAE-A", "2024-05-10",
       false},
      {"the day after the range expired", {kA}, {}, kHoy.addDays(1), 0, false, 0, "", "", "", true},
      {"a range not yet valid", {{"CAE-F", "A", 1, 9, "101", "20240511", "20241231"}}, {}, kHoy, 0, false, 0, "",
       "", "", true},
      {"after 57 registered numbers comes 58", {kA}, {{"101", "A", 57, "CAE-A"}}, kHoy, 0, true, 58, "A", "CAE-A",
       "2024-05-10", false},
      {"a used-up range gives way to the next series", {kA, kB}, {{"101", "A", 100, "CAE-A"}}, kHoy, 0, true, 1, "B",
       "CAE-B", "2024-12-31", false},
      {"58 taken under another CAE id gives 59", {kA}, {{"101", "A", 57, "CAE-A"}, {"101", "A", 58, "CAE-OLD"}},
       kHoy, 0, true, 59, "A", "CAE-A", "2024-05-10", false},
      {"series A before series B whatever the numbers",
       {{"CAE-B2", "B", 1, 10, "101", "20240101", "20241231"}, {"CAE-A2", "A", 500, 600, "101", "20240101",
                                                                 "20241231"}},
       {}, kHoy, 0, true, 500, "A", "CAE-A2", "2024-12-31", false},
      {"an inactive range still numbers", {{"CAE-I", "A", 1, 5, "101", "20240101", "20241231", 0}}, {}, kHoy, 0,
       true, 1, "A", "CAE-I", "2024-12-31", false},
      {"another kind's range is not used", {{"CAE-X", "A", 1, 5, "111", "20240101", "20241231"}}, {}, kHoy, 0,
       false, 0, "", "", "", true},
      {"every number left taken elsewhere: the next range",
       {{"CAE-C", "A", 1, 2, "101", "20240101", "20241231"}, kB},
       {{"101", "A", 1, "OTRO"}, {"101", "A", 2, "OTRO"}}, kHoy, 0, true, 1, "B", "CAE-B", "2024-12-31", false},
      {"every number left taken and no other range",
       {{"CAE-C", "A", 1, 2, "101", "20240101", "20241231"}},
       {{"101", "A", 1, "OTRO"}, {"101", "A", 2, "OTRO"}}, kHoy, 0, false, 0, "", "", "", true},
      {"a number below the range under its id: the range starts at its first number",
       {{"CAE-L", "A", 101, 200, "101", "20240101", "20241231"}}, {{"101", "A", 5, "CAE-L"}}, kHoy, 0, true, 101, "A",
       "CAE-L", "2024-12-31", false},
      {"a given free number is recorded", {}, {}, kHoy, 77, true, 77, "A", "", "", false},
      {"a given number already taken", {}, {{"101", "A", 77, "CAE-A", 5}}, kHoy, 77, false, 77, "A", "", "", false},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    ejecuto("delete from DGI00005");
    ejecuto("delete from DGI00002");
    testenv::dialogs().clear();
    int id = 0;
    for (const Rango& r : c.rangos) agrego(r, id++);
    for (const Registrada& f : c.registradas) agrego(f);
    auto n = numeracion(c.hoy);

    _Numeracion_EDoc dat;
    dat.TipoDoc = "101";
    dat.Serie = c.nroDado ? "A" : "";
    dat.NroDoc = c.nroDado;
    dat.Codigo = 42;
    dat.Tipo = "FC";
    EXPECT_EQ(n->Numero_Doc_DGI(dat), c.resultado);
    EXPECT_EQ(testenv::dialogs().messages(platform::DialogKind::Information),
              c.mensaje ? QStringList{"No se encontro CAE valido para tipo de Documento: 101. Verifique vencimiento "
                                      "y ultimo numero emitido."}
                        : QStringList{});
    if (c.numero == 0) continue;
    EXPECT_EQ(dat.NroDoc, c.numero);
    EXPECT_EQ(dat.Serie, c.serie);
    EXPECT_EQ(dat.CaeId, c.caeId);
    EXPECT_EQ(dat.venc, c.venc);
    if (c.resultado) {
      // The register row is the host document's, state "IN".
      const Rango* r = nullptr;
      for (const Rango& x : c.rangos)
        if (dat.CaeId == x.id) r = &x;
      const QString esperado = QStringList{c.caeId, QString::number(r ? r->desde : 0),
                                           QString::number(r ? r->hasta : 0), c.venc, "FC", "42", "IN"}
                                   .join(u'|');
      EXPECT_EQ(fila("101", c.serie, c.numero), esperado);
    } else {
      // The row of the taken number still belongs to its own document.
      EXPECT_EQ(fila("101", "A", c.numero), "CAE-A|0|0||FC|5|");
    }
  }
}

TEST_P(NumeracionDb, HostDocumentAlreadyNumberedIsReportedNotWritten) {
  agrego(kA);
  // One row with its CAE data, one without (found by number in the ranges).
  ejecuto("insert into DGI00002 (TipoCFE,serie,numero,caeid,caedesde,caehasta,caevenc,TipoDoc,CodigoDoc) values "
          "('101','A',12,'CAE-Z',1,20,'2025-01-31','FC',1)");
  ejecuto("insert into DGI00002 (TipoCFE,serie,numero,TipoDoc,CodigoDoc) values ('101','A',13,'FC',2)");
  auto n = numeracion();

  _Numeracion_EDoc a;
  a.Codigo = 1;
  a.Tipo = "FC";
  ASSERT_TRUE(n->Numero_Doc_DGI(a));
  EXPECT_EQ(QStringList({a.TipoDoc, a.Serie, QString::number(a.NroDoc), a.CaeId, QString::number(a.CaeDesde),
                         QString::number(a.CaeHasta), a.venc}),
            QStringList({"101", "A", "12", "CAE-Z", "1", "20", "2025-01-31"}));

  _Numeracion_EDoc b;
  b.Codigo = 2;
  b.Tipo = "FC";
  ASSERT_TRUE(n->Numero_Doc_DGI(b));
  EXPECT_EQ(QStringList({b.TipoDoc, b.Serie, QString::number(b.NroDoc), b.CaeId, QString::number(b.CaeDesde),
                         QString::number(b.CaeHasta), b.venc}),
            QStringList({"101", "A", "13", "CAE-A", "1", "100", "2024-05-10"}));
  // Nothing written: the second row still has no CAE data.
  EXPECT_EQ(fila("101", "A", 13), "|0|0||FC|2|");
}

TEST_P(NumeracionDb, RangeLookupsAndRegisterReads) {
  agrego(kA, 0);
  agrego({"CAE-I", "C", 1, 5, "111", "20240101", "20241231", 0}, 1);
  auto n = numeracion();

  efactura::TCae* r = n->Doy_Cae("101");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->IdCae, "CAE-A");
  EXPECT_EQ(r->NroMayor, 0);
  EXPECT_EQ(r->FechaDesde, "20240101");
  EXPECT_EQ(r->FechaHasta, "20240510");
  EXPECT_TRUE(n->hayCaeDisponible("111"));
  EXPECT_FALSE(n->hayCaeDisponible("181"));

  efactura::TCae* p = n->Doy_Cae_Por_Tipo_y_Numero("111", 3);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->FechaHasta, "2024-12-31");
  EXPECT_EQ(n->Doy_Cae_Por_Tipo_y_Numero("111", 6), nullptr);

  EXPECT_TRUE(n->tiene_Caes());
  ejecuto("update DGI00005 set activo=0 where 1=1");
  EXPECT_FALSE(n->tiene_Caes());  // inactive ranges do not count here

  ejecuto("insert into DGI00002 (TipoCFE,serie,numero,TipoDoc,CodigoDoc,CodSeg,Link,CaeId,CaeDesde,CaeHasta,"
          "CaeVenc) values ('111','C',4,'FC',9,'abc123','http://x/q','CAE-I',1,5,'2024-12-31')");
  QString serie = "x", tipo = "x", codSeg, link, caeId, venc;
  int numero = -1, desde = 0, hasta = 0;
  n->doy_Datos_DGI_por_DocEx(9, "FC", serie, numero, tipo, codSeg, link, caeId, desde, hasta, venc);
  EXPECT_EQ(QStringList({serie, QString::number(numero), tipo, codSeg, link, caeId, QString::number(desde),
                         QString::number(hasta), venc}),
            QStringList({"C", "4", "111", "abc123", "http://x/q", "CAE-I", "1", "5", "2024-12-31"}));
  n->doy_Datos_DGI_por_Doc(10, "FC", serie, numero, tipo);
  EXPECT_EQ(QStringList({serie, QString::number(numero), tipo}), QStringList({"", "0", ""}));

  EXPECT_TRUE(n->Renumero("FC", 9, 8));
  EXPECT_EQ(fila("111", "C", 8).section(u'|', 0, 0), "CAE-I");
}

TEST_P(NumeracionDb, CreatesTheYearlyMinimumTableOnce) {
  numeracion();
  numeracion();  // a second object finds the table and adds nothing
  TImpQuery q(db());
  q.SQL() << "select ano, valor from DGI00010 order by ano";
  q.Open();
  QStringList filas;
  for (; !q.Eof(); q.Next()) filas << q.Fields(0).AsString() + u'=' + q.Fields(1).AsString();
  EXPECT_EQ(filas, QStringList({"2016=32426", "2017=35077", "2018=37275"}));
}

TEST_P(NumeracionDb, WithoutRangeTableTheLookupsRaise) {
  ejecuto("drop table DGI00005");
  auto n = numeracion();
  EXPECT_THROW(n->Doy_Cae("101"), EDatabaseError);
  EXPECT_THROW(n->tiene_Caes(), EDatabaseError);
  _EDocumento doc;
  doc.TipoCFE = "101";
  EXPECT_THROW(n->sePuedeNumerar(doc, true), EDatabaseError);
}

TEST_P(NumeracionDb, ChecksBeforeNumbering) {
  int id = 0;
  for (const char* tipo : {"111", "181", "121", "101"})
    agrego(Rango{"CAE", "A", 1, 100, tipo, "20240101", "20241231"}, id++);
  struct Caso {
    const char* nombre;
    std::function<void(_EDocumento&)> prepara;
    QStringList problemas;
  };
  const Caso casos[] = {
      {"a complete invoice", [](_EDocumento&) {}, {}},
      {"a kind without range", [](_EDocumento& d) { d.TipoCFE = "112"; },
       {"No se encontro un cae disponible para el tipo de documento: 112"}},
      {"a paper kind needs no range", [](_EDocumento& d) { d.TipoCFE = "F01"; }, {}},
      {"dollars without rate",
       [](_EDocumento& d) {
         d.Tipo_moneda = "USD";
         d.fecha = QDate(2024, 3, 7);
       },
       {"No se ingreso tipo de Cambio del dia 07/03/2024."}},
      {"a delivery note in dollars without rate",
       [](_EDocumento& d) {
         d.TipoCFE = "181";
         d.Tipo_moneda = "USD";
       },
       {}},
      {"no receiver document kind",
       [](_EDocumento& d) {
         d.Tipo_doc_Receptor = 0;
         d.Direccion_Receptor.clear();
       },
       {"Falta tipo y numero de documento del receptor."}},
      {"a wrong RUT and no address",
       [](_EDocumento& d) {
         d.Nro_doc_Receptor_Uruguayo = " 219999830018 ";
         d.Pais_Receptor = " ";
         d.Direccion_Receptor.clear();
         d.Departamento_Receptor.clear();
         d.Ciudad_Receptor.clear();
       },
       {"Rut del receptor invalido.", "Pais del receptor invalido.", "Direccion del receptor invalida.",
        "Departamento del receptor invalido.", "Ciudad del receptor invalida."}},
      {"a wrong identity card",
       [](_EDocumento& d) {
         d.Tipo_doc_Receptor = 3;
         d.Nro_doc_Receptor_Uruguayo = "1.234.567-3";
         d.Ciudad_Receptor.clear();
       },
       {"Cedula del receptor invalida.", "Ciudad del receptor invalida."}},
      {"a foreign receiver of a local invoice: no address checks",
       [](_EDocumento& d) {
         d.Tipo_doc_Receptor = 4;
         d.Direccion_Receptor.clear();
       },
       {"Nro. de Documento del receptor extranjero invalido."}},
      {"a foreign receiver of an export invoice",
       [](_EDocumento& d) {
         d.TipoCFE = "121";
         d.Tipo_doc_Receptor = 4;
         d.Nro_doc_Receptor_Extranjero = "AR-1";
         d.Direccion_Receptor.clear();
       },
       {"Direccion del receptor invalida."}},
      {"line amounts against indicator 5",
       [](_EDocumento& d) {
         d.Lineas.get_item(0).Indicador_de_facturacion = 5;
         d.Lineas.add().Indicador_de_facturacion = 3;
         d.Lineas.add().Indicador_de_facturacion = 5;
       },
       {"Linea 1 tiene indicador de facturacion igual a 5 (ENTREGA GRATUITA). Entonces su total tiene que ser "
        "igual a 0.",
        "Linea 2 tiene total igual a 0. Entonces su indicador de facturacion tiene que ser 5 (ENTREGA GRATUITA)."}},
      {"a delivery note line of amount 0",
       [](_EDocumento& d) {
         d.TipoCFE = "181";
         d.Lineas.get_item(0).Monto_Item = 0;
       },
       {}},
      {"retention codes with blanks",
       [](_EDocumento& d) {
         _ELinea& l = d.Lineas.get_item(0);
         l.descuentaRetenciones = true;
         for (const char* c : {"21 83", " 2183", "2183 ", "2183"}) l.Retenciones_Percepciones.add().CodRet = c;
         _ELinea& m = d.Lineas.add();
         m.Indicador_de_facturacion = 3;
         m.Monto_Item = 1;
         m.Retenciones_Percepciones.add().CodRet = "9 9";  // not deducted: not checked
       },
       {"Codigo de retencion en linea [1]: 21 83 no puede tener espacios.",
        "Codigo de retencion en linea [1]:  2183 no puede tener espacios.",
        "Codigo de retencion en linea [1]: 2183  no puede tener espacios."}},
  };
  auto n = numeracion();
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    DocumentoConCalculos documento("111");
    _EDocumento& d = documento.doc;
    d.fecha = kHoy;
    d.Tipo_moneda = "UYU";
    receptorRut(d);
    _ELinea& l = d.Lineas.add();
    l.Indicador_de_facturacion = 3;
    l.Monto_Item = 100;
    c.prepara(d);
    EXPECT_EQ(n->sePuedeNumerar(d, true), c.problemas.isEmpty());
    QString mensaje;
    try {
      n->sePuedeNumerar(d, false);
    } catch (const ENoSePuedeNumerar& e) {
      mensaje = QString::fromUtf8(e.what());
    }
    const QString esperado =
        c.problemas.isEmpty()
            ? QString()
            : (QStringList{"No se puede numerar el documento.", "Errores:"} + c.problemas).join(u'\n') + u'\n';
    EXPECT_EQ(mensaje.toStdString(), esperado.toStdString());
  }
}

TRELVANO_DB_SUITE(NumeracionDb);

// A register that refuses every insert for a reason other than a taken number.
class NumeracionRegistroRotoDb : public NumeracionDb {
 protected:
  QString extraRegistro() const override { return QStringLiteral(", obligatorio integer not null"); }
};

TEST_P(NumeracionRegistroRotoDb, AnInsertErrorThatIsNotATakenNumberStopsTheLoop) {
  agrego(kA);
  auto n = numeracion();
  _Numeracion_EDoc dat;
  dat.TipoDoc = "101";
  dat.Codigo = 1;
  dat.Tipo = "FC";
  EXPECT_THROW(n->Numero_Doc_DGI(dat), EDatabaseError);
  EXPECT_EQ(dat.NroDoc, 0);
  EXPECT_TRUE(testenv::dialogs().messages(platform::DialogKind::Information).isEmpty());
}

TRELVANO_DB_SUITE(NumeracionRegistroRotoDb);

// A register whose host document type holds two characters, as the
// envelope creates it; the file database, which does not bound a varchar,
// is made to refuse a longer one as the server does.
class NumeracionTipoLargoDb : public NumeracionDb {
 protected:
  QString extraRegistro() const override { return QStringLiteral(", check (length(TipoDoc) <= 2)"); }
  int filas() {
    TImpQuery q(db());
    q.SQL() << "select count(*) from DGI00002";
    q.Open();
    return q.Fields(0).AsInteger();
  }
};

// The register update that completes a number can fail after the number
// was reserved: a failed call leaves neither the row nor a gap, on its own
// or inside a transaction its caller holds open, whose own work stays.
TEST_P(NumeracionTipoLargoDb, AFailedCallNeverUsesANumber) {
  agrego(kA);
  auto n = numeracion();
  const auto pido = [&](int nro, const char* tipoHost, int codigo) {
    _Numeracion_EDoc dat;
    dat.TipoDoc = "101";
    dat.Serie = nro ? "A" : "";
    dat.NroDoc = nro;
    dat.Codigo = codigo;
    dat.Tipo = tipoHost;
    return dat;
  };

  for (const int nro : {0, 77}) {
    SCOPED_TRACE(nro);
    _Numeracion_EDoc mal = pido(nro, "FAC", 1);
    EXPECT_THROW(n->Numero_Doc_DGI(mal), EDatabaseError);
    EXPECT_EQ(mal.NroDoc, nro);  // nothing given
    EXPECT_EQ(mal.CaeId, "");
    EXPECT_EQ(filas(), 0);
  }
  _Numeracion_EDoc bien = pido(0, "FC", 2);
  ASSERT_TRUE(n->Numero_Doc_DGI(bien));
  EXPECT_EQ(bien.NroDoc, 1);
  _Numeracion_EDoc dado = pido(77, "FC", 3);
  ASSERT_TRUE(n->Numero_Doc_DGI(dado));
  EXPECT_EQ(fila("101", "A", 77), "|0|0||FC|3|IN");

  ASSERT_TRUE(db().BeginTransaction()) << db().LastError().toStdString();
  ejecuto("insert into DGI00002 (TipoCFE,serie,numero,TipoDoc,CodigoDoc) values ('111','X',5,'FC',4)");
  _Numeracion_EDoc mal = pido(0, "FAC", 5);
  EXPECT_THROW(n->Numero_Doc_DGI(mal), EDatabaseError);
  _Numeracion_EDoc siguiente = pido(0, "FC", 6);
  ASSERT_TRUE(n->Numero_Doc_DGI(siguiente));
  ASSERT_TRUE(db().EndTransaction()) << db().LastError().toStdString();
  EXPECT_EQ(siguiente.NroDoc, 2);
  EXPECT_EQ(fila("111", "X", 5), "|0|0||FC|4|");
  EXPECT_EQ(filas(), 4);
}

TRELVANO_DB_SUITE(NumeracionTipoLargoDb);

}  // namespace
