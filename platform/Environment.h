#pragma once
// What the original asked of Windows about its own process and folders.

#include <QString>
#include <array>

namespace platform {

// Full path of the running executable.
QString exePath();
// The executable's file name without folder and extension, in its own letter
// case. Tests may override it.
QString exeBaseName();
void setExeBaseName(const QString& name);  // empty restores the real one

// The executable's four-part file version, compiled in.
std::array<int, 4> fileVersion();

// Stand-in for the Windows folder: TRELVANO_WINDIR, else configDir().
QString windowsDir();
// The user's config folder for this program (created on demand).
QString configDir();
// TEMP from the environment; when unset, the system temporary folder.
QString tempDir();

}  // namespace platform
