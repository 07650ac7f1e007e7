#pragma once
// The dialog interface on Qt Widgets: message boxes and a plain window with a
// read-only memo. The program installs it at start-up when it has a display.

#include "platform/Dialogs.h"

namespace platform {

class QtDialogs : public Dialogs {
 public:
  void message(DialogKind kind, const QString& text) override;
  bool question(DialogKind kind, const QString& text) override;
  void textWindow(const QString& caption, const QStringList& lines) override;
};

}  // namespace platform
