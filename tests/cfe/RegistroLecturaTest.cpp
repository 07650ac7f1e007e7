// The register row read by the authorised check serves the registration of
// that same document in that same transaction, and nothing else: a row
// written in between, outside it, is always seen. The QR rows read back as
// written.

#include "SobreFixture.h"

#include "cfe/efactura_registro.h"

#include <gtest/gtest.h>

using sobretest::Fila;

class RegistroLecturaDb : public SobreDbBase {
 protected:
  // A row with a security code, written as another program would.
  void escriboFila(int numero, const QString& codSeg) {
    TImpQuery q(db());
    q.SQL() << "insert into DGI00002 (TipoCFE,Serie,Numero,tipodoc,estado,CodSeg,CaeId) values ('111','A'," +
                   QString::number(numero) + ",'F','AC','" + codSeg + "','90111000009')";
    ASSERT_TRUE(q.ExecSQL());
  }
  int filas(int numero) {
    return sobretest::cuenta(db(), "select * from DGI00002 where tipocfe='111' and serie='A' and numero=" +
                                       QString::number(numero));
  }
};

TEST_P(RegistroLecturaDb, TheCheckedRowServesOnlyItsDocumentInItsTransaction) {
  TImpQuery cons(db(), true), consQR(db(), true);
  TRegistroSobre registro(&cons, &consQR);
  struct Caso {
    const char* what;
    int numero;
    // Where the check runs: 0 none, 1 in a transaction of its own before the
    // registration's, 2 in the registration's transaction.
    int chequeo;
    int chequeoDe;          // the document checked
    bool transaccion;       // the registration runs in a transaction
    bool filaEntreMedio;    // another program writes the row after the check
  };
  const Caso casos[] = {
      {"checked in the same transaction", 30, 2, 30, true, false},
      {"checked, then written by another, in an earlier transaction", 31, 1, 31, true, true},
      {"checked, then written by another, with no transaction", 32, 1, 32, false, true},
      {"another document checked in the same transaction", 33, 2, 34, true, true},
      {"not checked", 35, 0, 35, true, true},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.what);
    if (c.chequeo == 1) {
      ASSERT_TRUE(db().BeginTransaction());
      EXPECT_FALSE(registro.Autorizado("111", "A", c.chequeoDe));
      ASSERT_TRUE(db().EndTransaction());
    }
    const bool otro = c.chequeoDe != c.numero;
    if (c.filaEntreMedio && !otro) escriboFila(c.numero, "previo");
    if (c.transaccion) {
      ASSERT_TRUE(db().BeginTransaction());
    }
    if (c.filaEntreMedio && otro) escriboFila(c.numero, "previo");
    if (c.chequeo == 2) {
      EXPECT_FALSE(registro.Autorizado("111", "A", c.chequeoDe));
    }

    _EDocumento& d = documento("111", "A", c.numero);
    d.CodSeg.clear();
    d.Cae_Id.clear();
    d.QR = "QUJD";
    const bool nueva = registro.Registro_Fila(d, "F").Nueva;
    if (c.transaccion) {
      ASSERT_TRUE(db().EndTransaction()) << db().LastError().toStdString();
    }

    EXPECT_EQ(filas(c.numero), 1);
    const Fila f = sobretest::fila(db(), "111", "A", c.numero);
    if (c.filaEntreMedio) {
      // The stored answer is kept and goes back into the document.
      EXPECT_FALSE(nueva);
      EXPECT_EQ(f.estado, "AC");
      EXPECT_EQ(f.codSeg, "previo");
      EXPECT_EQ(d.CodSeg, "previo");
      EXPECT_EQ(d.Cae_Id, "90111000009");
    } else {
      EXPECT_TRUE(nueva);
      EXPECT_EQ(f.estado, "IN");
    }
    EXPECT_EQ(registro.Get_QR("111", "A", c.numero), "QUJD");
  }
}

// A check that found the document authorised, then its registration in the
// same transaction: the stored values come from the one read.
TEST_P(RegistroLecturaDb, AnAuthorisedRowReadOnceFillsWhatTheAnswerLacks) {
  escriboFila(40, "guardado");
  TImpQuery cons(db(), true), consQR(db(), true);
  TRegistroSobre registro(&cons, &consQR);
  ASSERT_TRUE(db().BeginTransaction());
  EXPECT_TRUE(registro.Autorizado("111", "A", 40));
  _EDocumento& d = documento("111", "A", 40);
  d.CodSeg.clear();
  d.Cae_Id.clear();
  d.Link.clear();
  d.QR = "QUJD";
  EXPECT_FALSE(registro.Registro_Fila(d, "F").Nueva);
  ASSERT_TRUE(db().EndTransaction()) << db().LastError().toStdString();
  EXPECT_EQ(d.CodSeg, "guardado");
  EXPECT_EQ(d.Cae_Id, "90111000009");
  const Fila f = sobretest::fila(db(), "111", "A", 40);
  EXPECT_EQ(f.estado, "AC");
  EXPECT_EQ(f.codSeg, "guardado");
  EXPECT_EQ(f.caeId, "90111000009");
  EXPECT_EQ(filas(40), 1);
}

// The QR rows, however they reach the server, read back as the text given,
// whatever characters it holds; a shorter text replaces a longer one whole.
TEST_P(RegistroLecturaDb, QrTextsOfAnyCharactersReadBackAsGiven) {
  TImpQuery cons(db(), true), consQR(db(), true);
  TRegistroSobre registro(&cons, &consQR);
  const QString raro = QString::fromUtf8("O'Neill ''?? \\ ; -- ñ € \"x\" ?");
  const QString textos[] = {QString(4500, u'Q') + raro, raro, QStringLiteral("?"), QString(2000, u'/')};
  ASSERT_TRUE(db().BeginTransaction());
  for (const QString& qr : textos) {
    registro.salvo_QR("111", "A'?", 50, qr);
    EXPECT_EQ(registro.Get_QR("111", "A'?", 50), qr);
  }
  ASSERT_TRUE(db().EndTransaction()) << db().LastError().toStdString();
  EXPECT_EQ(registro.Get_QR("111", "A'?", 50), textos[3]);
  EXPECT_EQ(sobretest::cuenta(db(), "select * from DGI00007 where numero=50"), 1);
}

// The register row, new and then answered again, reads back as given
// whatever characters its texts hold, with its QR; a row the engine refuses
// raises and leaves neither the row nor its QR behind.
TEST_P(RegistroLecturaDb, RegisterRowsOfAnyCharactersReadBackAsGivenAndARefusedOneLeavesNothing) {
  TImpQuery cons(db(), true), consQR(db(), true);
  TRegistroSobre registro(&cons, &consQR);
  const QString raro = QString::fromUtf8("O'N ''?? \\ ;--ñ");
  ASSERT_TRUE(db().BeginTransaction());
  _EDocumento& d = documento("111", "A'?", 60);
  d.CodSeg = QStringLiteral("c'?d");
  d.Link = QStringLiteral("https://x/?a='1'&b=") + raro;
  d.Cae_Id = QStringLiteral("9'0?");
  d.CaeNroDesde = -7;
  d.CaeNroHasta = 2147483647;
  d.CaeFechaVenc = QStringLiteral("2025?'12");
  d.QR = QStringLiteral("QU'?JD");
  EXPECT_TRUE(registro.Registro_Fila(d, "F").Nueva);
  d.Link = raro + raro;
  d.QR = QStringLiteral("?'");
  EXPECT_FALSE(registro.Registro_Fila(d, "F").Nueva);
  ASSERT_TRUE(db().EndTransaction()) << db().LastError().toStdString();
  const Fila f = sobretest::fila(db(), "111", "A'?", 60);
  EXPECT_EQ(f.estado, "IN");
  EXPECT_EQ(f.codSeg, "c'?d");
  EXPECT_EQ(f.link, raro + raro);
  EXPECT_EQ(f.caeId, "9'0?");
  EXPECT_EQ(f.caeDesde, -7);
  EXPECT_EQ(f.caeHasta, 2147483647);
  EXPECT_EQ(f.caeVenc, "2025?'12");
  EXPECT_EQ(f.fecha, d.fecha.toString("yyyyMMdd"));
  EXPECT_EQ(f.codigoDoc, d.Codigo);
  EXPECT_EQ(registro.Get_QR("111", "A'?", 60), "?'");

  // A text with the null character is refused before anything is sent.
  ASSERT_TRUE(db().BeginTransaction());
  _EDocumento& nulo = documento("111", "A", 61);
  nulo.CodSeg = QStringLiteral("a") + QChar(0);
  nulo.QR = QStringLiteral("QUJD");
  EXPECT_THROW(registro.Registro_Fila(nulo, "F"), EDatabaseError);
  db().RollbackTransaction();
  EXPECT_EQ(filas(61), 0);
  EXPECT_EQ(registro.Get_QR("111", "A", 61), "");
  if (isPostgres()) {
    // The server refuses a text longer than its column: the error is raised.
    ASSERT_TRUE(db().BeginTransaction());
    _EDocumento& largo = documento("111", "A", 62);
    largo.CaeFechaVenc = QString(30, u'9');
    largo.QR = QStringLiteral("QUJD");
    EXPECT_THROW(registro.Registro_Fila(largo, "F"), EDatabaseError);
    db().RollbackTransaction();
    EXPECT_EQ(filas(62), 0);
    EXPECT_EQ(registro.Get_QR("111", "A", 62), "");
  }
}

TRELVANO_DB_SUITE(RegistroLecturaDb);
