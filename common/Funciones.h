#pragma once
// Class-less routines of the whole program: registry settings and ini files,
// the environment, message dialogs and the system error window, text
// escapers, the field splitter, rounding and date texts.

#include <QByteArray>
#include <QDate>
#include <QString>
#include <exception>

// ---- Registry settings (program key "Software\Morlanext\" + exe base name) ----

QString Doy_Nombre_Exe();
QString Doy_Version_Exe(int parts);

void Salvo_Registro_Str(const QString& name, const QString& value);
void Salvo_Registro_Bool(const QString& name, bool flag);
void Salvo_Registro_Bool_Clave(const QString& keyPath, const QString& name, bool flag);
// Raises platform::RegistryError for a value that is not text.
QString Leo_Registro_Str(const QString& name);
int Leo_Registro_Int(const QString& name);
bool Leo_Registro_Bool(const QString& name);
bool Modo_Debug();
bool Usar_Stream();

QString Doy_Dir_Windows();
QString Doy_Dir_Temp();

// ---- The program's own reads of its settings ----

// A value of another type than the read takes is read as missing and said
// once, by name, through the dialogs (from another thread, on the window's
// thread): a settings file edited by hand never stops the program. It is said
// again only after a read found it right.
QString Leo_Ajuste_Str(const QString& name);                                // program key, as Leo_Registro_Str
QString Leo_Ajuste_Str_Clave(const QString& keyPath, const QString& name);  // any key of the current user
QString Leo_Ajuste_Ini(const QString& iniFile, const QString& section, const QString& key);  // as Leo_Ini

// ---- Ini files (never written; read through a registry cache) ----

QString Leo_Ini(const QString& iniFile, const QString& section, const QString& key);
QString Leo_Ini_Archivo(const QString& iniFile, const QString& section, const QString& key);
void Salvo_Ini(const QString& iniFile, const QString& section, const QString& key, const QString& value);

// ---- Dialogs (through platform::dialogs()) ----

void Mensaje_Error(const QString& text);
bool Pregunto_Advertencia(const QString& text);
bool Pregunto_Confirmacion(const QString& text);
// The "Error de sistema" window; `error` may be null.
void Muestro_Error_Sistema(const QString& form, const QString& description, const std::exception* error,
                           const QString& otherData);

// ---- Text ----

// The escapers and cleaners drop the characters XML forbids, and a cut to
// maxLength (> 0) never splits an entity or a surrogate pair.
QString Limpio_Texto_Ascii(const QString& text, int maxLength);
QString Escapo_Xml(const QString& text, int maxLength);
QString Escapo_Xml_Comillas(const QString& text);
QString Codifico_Entidades(const QString& text);
QString Solo_Numeros(const QString& text);
QString Quito_Dobles_Espacios(const QString& text);
QString Relleno_Ceros(const QString& text);
// flags: bit 0 = every occurrence, bit 1 = ignore ASCII case.
enum : int { rfReplaceAll = 1, rfIgnoreCase = 2 };
QString Reemplazo_Str(const QString& text, const QString& pattern, const QString& replacement, int flags);
// Field `index` (from 1; below 1 or past the end gives empty text).
QString Doy_Campo(const QString& text, int index, QChar separator, bool trim);
// Trims every character up to U+0020 at both ends.
QString Trim(const QString& text);
// Upper-cases the ASCII letters a-z only.
QString UpperAscii(const QString& text);

// A memory stream is a byte array here; decoded/encoded in the ANSI code page.
QString StreamToStr(const QByteArray* stream);
void StrToStream(const QString& text, QByteArray& stream);
int BoolToInt(bool value);

// ---- Rounding ----

// value * 10^decimals as a double, to the nearest integer, ties to even.
// Decimals below 0 count as 0; a product outside the double range returns the
// value unchanged.
double Redondeo_Decimales(double value, int decimals);
// Through FormatFixed and back.
double Redondeo_Str(double value, int decimals);
// Fixed-point text with `decimals` decimals, "." as decimal point, rounded as
// Redondeo_Str rounds (18 significant digits, halves away from zero). Never
// in exponent form; decimals are kept to 0..18; no "-" when every digit is 0;
// "NAN", "INF" and "-INF" for values that are not finite.
QString FormatFixed(double value, int decimals);

// ---- Dates ("yyyyMMdd" texts; an invalid QDate stands for the empty date 0) ----

QDate YYYYMMDDaFecha(const QString& text);
QString Fecha_ISO_a_Texto(const QString& text);
QString Formato_Fecha(const QString& text, const QString& format);
