#include "platform/Environment.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const auto v = platform::fileVersion();
  const QString status = QStringLiteral("Version %1.%2.%3.%4").arg(v[0]).arg(v[1]).arg(v[2]).arg(v[3]);
  std::printf("%s\n", status.toUtf8().constData());
  return 0;
}
