// The window layer's fillers that need no database, and the Qt dialogs.

#include "app/Llenadores.h"
#include "app/QtDialogs.h"
#include "common/Funciones.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QTimer>

TEST(LlenadoresCorreo, ComboItems) {
  QComboBox security;
  security.addItem(QStringLiteral("stale"));
  // The fill replaces the stale item, giving seven security options. AuthOptions gives three.
  SecurityOptions(&security);
  ASSERT_EQ(security.count(), 7);
  EXPECT_EQ(security.itemText(0), QStringLiteral("Sin Seguridad"));
  EXPECT_EQ(security.itemText(2), QStringLiteral("SSL 2.3"));
  EXPECT_EQ(security.itemText(6), QStringLiteral("TLS 1.2"));
  QComboBox auth;
  AuthOptions(&auth);
  ASSERT_EQ(auth.count(), 3);
  EXPECT_EQ(auth.itemText(1), QStringLiteral("User and Password"));
  EXPECT_EQ(auth.itemText(2), QStringLiteral("SASL"));
}

TEST(LlenadoresCertificados, TheComboIsReplacedByTheStoresNames) {
  // The certificate store is pointed at an empty temporary directory, so the fill clears the combo
  // and adds nothing.
  qputenv("TRELVANO_CERTSTORE", testenv::tempDir().toLocal8Bit());
  QComboBox combo;
  combo.addItem("vieja");
  TX509Certificate c;
  cargo_combo_certificados(c, &combo, false, false);
  EXPECT_EQ(combo.count(), 0) << "an empty store lists nothing";
}

// The Qt window itself: size, caption and memo, closed by its close box.
TEST(Dialogs, QtSystemErrorWindowShowsTheLines) {
  // Real Qt dialogs are installed, and the previous dialogs are restored once the window returns.
  auto previous = platform::setDialogs(std::make_unique<platform::QtDialogs>());
  QString caption;
  QSize size;
  QString memoText;
  // A zero-delay timer fires only once the error window's modal loop is running. It reads the
  // caption, size and memo, then closes the window so that Muestro_Error_Sistema returns. Its
  // ASSERT leaves only the lambda.
  QTimer::singleShot(0, [&] {
    QWidget* w = QApplication::activeModalWidget();
    ASSERT_NE(w, nullptr);
    caption = w->windowTitle();
    size = w->size();
    if (auto* memo = w->findChild<QPlainTextEdit*>()) memoText = memo->toPlainText();
    w->close();
  });
  Muestro_Error_Sistema("ImpQuery", "Error", nullptr, "SELECT\nFROM");
  platform::setDialogs(std::move(previous));
  EXPECT_EQ(caption, "Error de sistema");
  EXPECT_EQ(size, QSize(612, 335));
  // The memo joins the form, the description, a blank line and the other data, keeping the newline
  // inside that data.
  EXPECT_EQ(memoText, "Formulario: ImpQuery\nDescripción: Error\n\nOtros Datos: SELECT\nFROM");
}
