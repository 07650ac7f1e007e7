#include "cfe/ef_config.h"
#include "cfe/ef_config_sucursales.h"
#include "cfe/efactura_documento.h"
#include "platform/Shell.h"
#include "SucursalesDb.h"
#include "support/DbFixture.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <gtest/gtest.h>

namespace {

using sucursales_test::filas;

using platform::DialogKind;

TEST_P(SucursalesDb, BranchChosenByAliasesOrIdElseTheLowestId) {
  // An empty table leaves the fields as they were.
  config->sucursal = "previa";
  seteo_sucursal_por_alias(*config, "x", "y", 0);
  EXPECT_EQ(config->sucursal, "previa");

  salvoTres();
  struct Caso {
    const char* aliasDatos;
    const char* aliasFact;
    int id;
    const char* sucursal;
    const char* nombre;
  };
  const Caso casos[] = {
      {"caja2", "Fact2", 0, "12", "Pocitos O'Higgins"},  // aliases are upper-cased
      {"CAJA2", "FACT1", 0, "5", "Centro"},              // both must match: else the lowest id
      {"", "", 3, "3", "Carrasco"},                      // by id, aliases ignored
      {"CAJA2", "FACT2", 3, "3", "Carrasco"},
      {"", "", 99, "5", "Centro"},                       // an unknown id: the lowest id
      {"O'X", "'; drop table DGI00011; --", 0, "5", "Centro"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(std::string(c.aliasDatos) + "/" + c.aliasFact + "/" + std::to_string(c.id));
    config->sucursal.clear();
    seteo_sucursal_por_alias(*config, c.aliasDatos, c.aliasFact, c.id);
    EXPECT_EQ(config->sucursal, c.sucursal);
    EXPECT_EQ(config->Sucursal_Nombre, c.nombre);
  }
  seteo_sucursal_por_alias(*config, "caja1", "fact1", 0);
  EXPECT_EQ(config->CodTerminal, "T1");
  EXPECT_EQ(config->CodComercio, "C1");
  EXPECT_EQ(config->direccionSucursal, "18 de Julio 1234");
  TImpQuery q(db());
  EXPECT_EQ(filas(q).size(), 3);
}

TRELVANO_DB_SUITE(SucursalesDb);

TEST(Sucursales, NeedADatabase) {
  __efactConfig sinBase;
  EXPECT_THROW(filas_sucursales(sinBase), std::logic_error);
  EXPECT_THROW(salvo_filas_sucursales(sinBase, {}), std::logic_error);
  EXPECT_THROW(seteo_sucursal_por_alias(sinBase, "a", "b", 0), std::logic_error);
}

// ---- printing a stored PDF ----

// Records what the print of a stored PDF asked of the printing system.
class ImpresoraFalsa : public TImpresoraPdf {
 public:
  bool carga(const QString& archivo) override {
    cargado = archivo;
    return cargaBien;
  }
  QStringList impresoras() override { return nombres; }
  bool dialogo(QString& impresora, int& copias) override {
    ++dialogos;
    copiasDialogo = copias;
    if (!aceptaDialogo) return false;
    impresora = "ElegidaEnDialogo";
    return true;
  }
  void imprime(const QString& archivo, const QString& impresora, int copias) override {
    trabajos << QStringLiteral("%1|%2|%3").arg(archivo, impresora).arg(copias);
  }
  bool cargaBien = true;
  bool aceptaDialogo = true;
  QStringList nombres{"Oficina", "Deposito"};
  QString cargado;
  int dialogos = 0;
  int copiasDialogo = -1;
  QStringList trabajos;
};

class ImprimirPdf : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::dialogs().clear();
    dir = testenv::tempDir();
    config.dirPdf = dir + "/pdf";
    config.dirRemitos = dir + "/remitos";
    QDir().mkpath(config.dirPdf);
    QDir().mkpath(config.dirRemitos);
    anterior = platform::setShell(std::make_unique<platform::RecordingShell>());
  }
  void TearDown() override { platform::setShell(std::move(anterior)); }
  QStringList shellCalls() { return static_cast<platform::RecordingShell&>(platform::shell()).calls; }

  QString dir;
  __efactConfig config;
  ImpresoraFalsa impresora;
  std::unique_ptr<platform::Shell> anterior;
};

TEST_F(ImprimirPdf, StoredFileNameTakesTheKindsFolderAndTenDigits) {
  EXPECT_EQ(archivo_PDF_guardado(config, "181", "A", "7"), config.dirRemitos + "/181A0000000007.pdf");
  EXPECT_EQ(archivo_PDF_guardado(config, "111", "B", " 1234567 "), config.dirPdf + "/111B0001234567.pdf");
  EXPECT_THROW(archivo_PDF_guardado(config, "111", "A", "7x"), EConvertError);
  for (const char* serie : {"../A", "A/B", "A\\B", ".."}) {
    SCOPED_TRACE(serie);
    EXPECT_THROW(archivo_PDF_guardado(config, "111", serie, "1"), ECfeError);
    EXPECT_THROW(archivo_PDF_guardado(config, serie, "A", "1"), ECfeError);
  }
}

TEST_F(ImprimirPdf, MissingFileSaysWhichAndPrintsNothing) {
  EXPECT_FALSE(imprimir_PDF(config, impresora, false, "181", "A", "7", "Oficina", 1));
  EXPECT_EQ(testenv::dialogs().messages(DialogKind::Error),
            QStringList{"No se encontro archivo " + config.dirRemitos + "/181A0000000007.pdf"});
  EXPECT_TRUE(impresora.cargado.isEmpty());
  EXPECT_TRUE(impresora.trabajos.isEmpty());
  EXPECT_TRUE(shellCalls().isEmpty());
}

TEST_F(ImprimirPdf, PrinterByNameOrSetupDialog) {
  const QString archivo = testenv::writeFile(config.dirPdf + "/111A0000000042.pdf", "%PDF-1.4\n");
  struct Caso {
    const char* nombre;
    int copias;
    bool aceptaDialogo;
    bool impreso;
    int dialogos;
    int copiasDialogo;
    const char* trabajo;  // printer|copies
  };
  const Caso casos[] = {
      {"Oficina", 3, true, true, 0, -1, "Oficina|3"},
      {"DEPOSITO", 0, true, true, 0, -1, "Deposito|1"},  // names match ignoring case; 0 copies print one
      {"NoExiste", 0, true, true, 1, 1, "ElegidaEnDialogo|1"},
      {"", 2, true, true, 1, 2, "ElegidaEnDialogo|2"},
      {"", 2, false, false, 1, 2, nullptr},  // cancelled: nothing printed
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(std::string(c.nombre) + " " + std::to_string(c.copias));
    ImpresoraFalsa imp;
    imp.aceptaDialogo = c.aceptaDialogo;
    EXPECT_EQ(imprimir_PDF(config, imp, false, "111", "A", "42", c.nombre, c.copias), c.impreso);
    EXPECT_EQ(imp.cargado, archivo);
    EXPECT_EQ(imp.dialogos, c.dialogos);
    EXPECT_EQ(imp.copiasDialogo, c.copiasDialogo);
    EXPECT_EQ(imp.trabajos, c.trabajo ? QStringList{archivo + "|" + c.trabajo} : QStringList());
  }
  EXPECT_TRUE(testenv::dialogs().calls().empty());
}

TEST_F(ImprimirPdf, FileThatDoesNotLoadPrintsAndShowsNothing) {
  testenv::writeFile(config.dirPdf + "/111A0000000042.pdf", "no es un pdf");
  impresora.cargaBien = false;
  EXPECT_FALSE(imprimir_PDF(config, impresora, false, "111", "A", "42", "", 1));
  EXPECT_EQ(impresora.dialogos, 0);
  EXPECT_TRUE(impresora.trabajos.isEmpty());
  EXPECT_TRUE(testenv::dialogs().calls().empty());
}

TEST_F(ImprimirPdf, PreviewOpensTheFileWithTheDesktop) {
  const QString archivo = testenv::writeFile(config.dirPdf + "/101A0000000001.pdf", "%PDF-1.4\n");
  EXPECT_TRUE(imprimir_PDF(config, impresora, true, "101", "A", "1", "Oficina", 1));
  EXPECT_EQ(shellCalls(), QStringList{"open " + archivo});
  EXPECT_TRUE(impresora.cargado.isEmpty());
  EXPECT_TRUE(impresora.trabajos.isEmpty());
}

// ---- the CUPS printer through its programs ----

QString script(const QString& nombre, const QByteArray& cuerpo) {
  const QString path = testenv::writeFile(testenv::tempDir() + "/" + nombre, "#!/bin/sh\n" + cuerpo);
  QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
  return path;
}

QString pdfReal() {
  const QString path = testenv::tempDir() + "/real.pdf";
  QPdfWriter w(path);
  QPainter p(&w);
  p.drawText(100, 100, "Hola");
  p.end();
  return path;
}

TEST(ImpresoraPdfLp, LoadsOnlyARealPdf) {
  TImpresoraPdfLp lp;
  EXPECT_TRUE(lp.carga(pdfReal()));
  EXPECT_FALSE(lp.carga(testenv::writeFile(testenv::tempDir() + "/falso.pdf", "%PDF-1.4 roto")));
  EXPECT_FALSE(lp.carga(testenv::tempDir() + "/no-existe.pdf"));
  EXPECT_FALSE(TImpresoraPdfLp("lp", testenv::tempDir() + "/sin-pdfinfo").carga(pdfReal()));
}

TEST(ImpresoraPdfLp, HandsTheJobToLpAndReportsItsRefusal) {
  const QString registro = testenv::tempDir() + "/lp-args.txt";
  const QString bien = script("lp-bien", "printf '%s\\n' \"$@\" > '" + registro.toUtf8() + "'\n");
  const QString archivo = pdfReal();
  TImpresoraPdfLp(bien).imprime(archivo, "Oficina 2", 3);
  EXPECT_EQ(QString::fromUtf8(testenv::readFile(registro)).split('\n', Qt::SkipEmptyParts),
            QStringList({"-d", "Oficina 2", "-n", "3", "--", archivo}));
  TImpresoraPdfLp(bien).imprime(archivo, "", 1);
  EXPECT_EQ(QString::fromUtf8(testenv::readFile(registro)).split('\n', Qt::SkipEmptyParts),
            QStringList({"-n", "1", "--", archivo}));

  const QString mal = script("lp-mal", "echo 'lp: The printer or class does not exist.' >&2\nexit 1\n");
  try {
    TImpresoraPdfLp(mal).imprime(archivo, "X", 1);
    FAIL() << "no error";
  } catch (const ECfeError& e) {
    EXPECT_TRUE(QString::fromUtf8(e.what()).contains("The printer or class does not exist")) << e.what();
  }
  EXPECT_THROW(TImpresoraPdfLp(testenv::tempDir() + "/sin-lp").imprime(archivo, "", 1), ECfeError);

  TImpresoraPdfLp lento(script("lp-lento", "sleep 5\n"));
  lento.espera = 200;
  EXPECT_THROW(lento.imprime(archivo, "", 1), ECfeError);
}

TEST(ImpresoraPdfLp, NoSetupDialogWithoutADisplay) {
  TImpresoraPdfLp lp;
  QString impresora;
  int copias = 1;
  EXPECT_FALSE(lp.dialogo(impresora, copias));
}

// ---- issue messages ----

TEST(MostrarNumeroDocumento, TellsWhichDocumentWasIssued) {
  const TNombreTipoCFE nombre = [](const QString& tipo) { return tipo == "111" ? QString("e-Factura") : QString(); };
  auto& d = testenv::dialogs();
  d.clear();
  const QString emitido = "Emitido : e-Factura A 123";
  const QString pregunta = emitido + ". ¿Desea imprimir el documento?";

  d.pushAnswer(false);
  EXPECT_FALSE(mostrar_Numero_Documento(nombre, "111", "A", "123", true));
  d.pushAnswer(true);
  EXPECT_TRUE(mostrar_Numero_Documento(nombre, "111", "A", "123", true));
  EXPECT_FALSE(mostrar_Numero_Documento(nombre, "111", "A", "123", false));
  mostrar_Numero_Documento(nombre, "111", "A", 123);

  ASSERT_EQ(d.calls().size(), 4u);
  using T = platform::ScriptedDialogs::Call::Type;
  const T tipos[] = {T::Question, T::Question, T::Message, T::Message};
  const QString textos[] = {pregunta, pregunta, emitido, emitido};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(d.calls()[i].type, tipos[i]);
    EXPECT_EQ(d.calls()[i].kind, DialogKind::Information);
    EXPECT_EQ(d.calls()[i].text, textos[i]);
  }
}

}  // namespace
