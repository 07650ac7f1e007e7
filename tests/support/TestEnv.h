#pragma once
// What every test process starts with: an offscreen Qt application, an
// in-memory registry, scripted dialogs, and its own temporary folders for the
// Windows folder and the current folder. Tests never touch the user's files.

#include "platform/Dialogs.h"

#include <QString>

namespace testenv {

// The dialogs installed for this process (answers No unless told otherwise).
platform::ScriptedDialogs& dialogs();

// A fresh temporary folder that lives until the process ends.
QString tempDir();

// The source tree (for fixtures under tests/data).
QString sourceDir();
QString dataPath(const QString& relative);

// Writes bytes to a file, creating its folder; returns the path.
QString writeFile(const QString& path, const QByteArray& bytes);
QByteArray readFile(const QString& path);

}  // namespace testenv
