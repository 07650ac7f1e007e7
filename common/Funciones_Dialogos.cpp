// The program's messages and questions, through the dialog interface.

#include "common/Funciones.h"
#include "platform/Dialogs.h"

#include <QRegularExpression>

using platform::DialogKind;

void Mensaje_Error(const QString& text) { platform::dialogs().message(DialogKind::Error, text); }

bool Pregunto_Advertencia(const QString& text) { return platform::dialogs().question(DialogKind::Warning, text); }

bool Pregunto_Confirmacion(const QString& text) {
  return platform::dialogs().question(DialogKind::Confirmation, text);
}

void Muestro_Error_Sistema(const QString& form, const QString& description, const std::exception* error,
                           const QString& otherData) {
  QStringList lines;
  lines << QStringLiteral("Formulario: ") + form << QStringLiteral("Descripción: ") + description;
  if (error) lines << QStringLiteral("Error: ") + QString::fromUtf8(error->what());
  lines << QString();
  // Multi-line data (an SQL text) shows as several lines, a last line break
  // as an empty last line.
  static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
  lines << (QStringLiteral("Otros Datos: ") + otherData).split(lineBreak);
  platform::dialogs().textWindow(QStringLiteral("Error de sistema"), lines);
}
