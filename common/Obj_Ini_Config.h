#pragma once
// Override settings: values under "Software\Morlanext\" + EXEBASE + "\CFG\" +
// section win over the executable's ini file.

#include <QChar>
#include <QString>
#include <QStringList>

// Raises platform::RegistryError for an override value that is not text.
QString Leo_Config_Str(const QString& section, const QString& key);
// With the override key present only its DWORD (== 1) counts; otherwise the
// ini text equals "SI". Raises platform::RegistryError for an override value
// that is not a DWORD.
bool Leo_Config_Bool(const QString& section, const QString& key);
// The program's own reads of the overrides: a value of the wrong type is
// said once by name and read as missing (the text then comes from the ini
// file; the flag is false), as Leo_Ajuste_Str does (Funciones.h). An ini file
// that cannot be read is said once and read as holding nothing.
QString Leo_Ajuste_Config_Str(const QString& section, const QString& key);
bool Leo_Ajuste_Config_Bool(const QString& section, const QString& key);
// The ini read behind the two above (no cache; key part not trimmed).
QString Leo_Config_Ini(const QString& iniFile, const QString& section, const QString& key);

// Appends the fields of `text` (split as Doy_Campo splits) to `list`; the last
// field only when it is not blank.
void Separo_Campos(QStringList& list, const QString& text, QChar separator);
// The same into a new list.
QStringList Separo_Campos(const QString& text, QChar separator);
// Field `index` (from 1) of Separo_Campos; empty when there is no such field.
QString Doy_Campo_Config(const QString& text, int index, QChar separator, bool trim);
