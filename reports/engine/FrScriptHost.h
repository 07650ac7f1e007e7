#pragma once
// Inside the engine: the properties of bands and objects that the report script
// reads and writes (Memo1.Visible, Memo1.Font.Color, MasterData1.Height,
// Picture1.Picture.LoadFromFile). Paths come as the script writes them after
// the object's name: {"Font", "Color"}, {"Memo", "Text"}.

#include "reports/engine/FrTemplate.h"
#include "reports/engine/FrValue.h"

#include <QString>
#include <QStringList>

namespace fr::detail {

bool objectProperty(const Object& o, const QStringList& path, Value& out);
// False when the property is unknown or the value does not fit it.
bool setObjectProperty(Object& o, const QStringList& path, const Value& v, const FormatSettings& fs);
// Memo.Clear and Memo.Add(text) (or Lines.*) on a memo's lines; false for any other method.
bool memoLinesMethod(Object& o, const QStringList& path, const std::vector<Value>& args, const FormatSettings& fs);
// Picture.LoadFromFile('file'): false, with *error set, when the file is no picture.
bool loadObjectPicture(Object& o, const QString& file, QString* error);

bool bandProperty(const Band& b, const QStringList& path, Value& out);
bool setBandProperty(Band& b, const QStringList& path, const Value& v, const FormatSettings& fs);

}  // namespace fr::detail
