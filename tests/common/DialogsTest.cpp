/*
 * Checks that the message and question helpers go through the scripted dialogs from
 * testenv::dialogs(). Each call is recorded with its type, kind and text, and questions take
 * queued answers in order. The second test checks the one text window that Muestro_Error_Sistema
 * builds, comparing its lines case by case.
 */
#include "common/Funciones.h"
#include "platform/Dialogs.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>
#include <stdexcept>

using platform::DialogKind;
using Call = platform::ScriptedDialogs::Call;

TEST(Dialogs, MessagesAndQuestionsGoThroughTheDialogs) {
  auto& d = testenv::dialogs();
  // Clearing first keeps calls from earlier tests out of the recorded list, and the index checks
  // below depend on that.
  d.clear();
  Mensaje_Error("No se pudo");
  Mensaje_Error("");  // an empty text still shows
  // Three answers are queued for four questions and are used in order, so the fourth question
  // finds none left and must return false.
  d.pushAnswer(true);
  d.pushAnswer(false);
  d.pushAnswer(true);
  EXPECT_TRUE(Pregunto_Advertencia("¿Seguir?"));
  EXPECT_FALSE(Pregunto_Confirmacion("¿Borrar?"));  // No, Escape or the close box
  EXPECT_TRUE(Pregunto_Confirmacion("¿Enviar?"));
  EXPECT_FALSE(Pregunto_Advertencia("¿Otra vez?"));  // dismissed: no answer left

  EXPECT_EQ(d.messages(DialogKind::Error), (QStringList{"No se pudo", ""}));
  const std::vector<Call>& calls = d.calls();
  // The two error messages sit at indices 0 and 1 and the four questions at 2 to 5, which is why
  // the loop reads calls[i + 2].
  ASSERT_EQ(calls.size(), 6u);
  const struct {
    DialogKind kind;
    const char* text;
  } questions[] = {{DialogKind::Warning, "¿Seguir?"},
                   {DialogKind::Confirmation, "¿Borrar?"},
                   {DialogKind::Confirmation, "¿Enviar?"},
                   {DialogKind::Warning, "¿Otra vez?"}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(calls[i + 2].type, Call::Type::Question);
    EXPECT_EQ(calls[i + 2].kind, questions[i].kind);
    EXPECT_EQ(calls[i + 2].text, QString::fromUtf8(questions[i].text));
  }
}

TEST(Dialogs, SystemErrorWindowLines) {
  auto& d = testenv::dialogs();
  const std::runtime_error boom("Tabla bloqueada");
  const struct {
    const std::exception* error;
    QString other;
    QStringList lines;
  } cases[] = {
      {nullptr, "SELECT 1", {"Formulario: ImpQuery", "Descripción: Error al abrir", "", "Otros Datos: SELECT 1"}},
      {&boom,
       "UPDATE T\r\nSET A=1\nWHERE 1=1",
       {"Formulario: ImpQuery", "Descripción: Error al abrir", "Error: Tabla bloqueada", "",
        "Otros Datos: UPDATE T", "SET A=1", "WHERE 1=1"}},
      {nullptr, "", {"Formulario: ImpQuery", "Descripción: Error al abrir", "", "Otros Datos: "}},
      // A last line break of the data is an empty last line.
      {nullptr,
       "SELECT 1\r\n",
       {"Formulario: ImpQuery", "Descripción: Error al abrir", "", "Otros Datos: SELECT 1", ""}},
      {nullptr, "A\rB\n\n", {"Formulario: ImpQuery", "Descripción: Error al abrir", "", "Otros Datos: A", "B", "", ""}},
  };
  for (const auto& c : cases) {
    d.clear();
    // Each expected list holds the form line and the description line, then an Error line only
    // when an exception is given, then a blank line. The other data follows, split on CRLF, CR or
    // LF, with its first piece after "Otros Datos: ", so "A\rB\n\n" gives "A", "B", "", "".
    Muestro_Error_Sistema("ImpQuery", "Error al abrir", c.error, c.other);
    ASSERT_EQ(d.calls().size(), 1u);
    EXPECT_EQ(d.calls()[0].type, Call::Type::TextWindow);
    EXPECT_EQ(d.calls()[0].text, "Error de sistema");
    EXPECT_EQ(d.calls()[0].lines, c.lines);
  }
}
