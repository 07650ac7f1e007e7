// trelvano-sandbox: runs the loopback e-invoicing service until SIGINT or
// SIGTERM.
//   trelvano-sandbox [--host 127.0.0.1] [--port 8642] [--log FILE] [--refuse-authorised | --refuse-authorised-bare]
// --refuse-authorised refuses a document it already authorised and repeats
// that authorisation; --refuse-authorised-bare refuses it without any.

#include "tools/sandbox/Server.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

int usage(const char* why) {
  std::fprintf(stderr, "trelvano-sandbox: %s\nusage: trelvano-sandbox [--host ADDR] [--port N] [--log FILE] [--refuse-authorised | --refuse-authorised-bare]\n", why);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  QString host = QStringLiteral("127.0.0.1");
  int port = 8642;
  QString log;
  bool refuse = false, repeat = true;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      usage("the loopback e-invoicing service");
      return 0;
    }
    if (arg == "--refuse-authorised" || arg == "--refuse-authorised-bare") {
      refuse = true;
      repeat = arg == "--refuse-authorised";
      continue;
    }
    if (i + 1 >= argc) return usage(("missing value after " + arg).c_str());
    const char* value = argv[++i];
    if (arg == "--host") {
      host = QString::fromLocal8Bit(value);
    } else if (arg == "--port") {
      char* end = nullptr;
      const long p = std::strtol(value, &end, 10);
      if (!end || *end || p < 0 || p > 65535) return usage("the port must be a number from 0 to 65535");
      port = static_cast<int>(p);
    } else if (arg == "--log") {
      log = QString::fromLocal8Bit(value);
    } else {
      return usage(("unknown option " + arg).c_str());
    }
  }

  // Block the stop signals before any thread starts, then wait for one.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  sandbox::Server server;
  if (!log.isEmpty()) server.setLogFile(log);
  server.setRefuseAuthorised(refuse, repeat);
  if (!server.start(host, port)) {
    std::fprintf(stderr, "trelvano-sandbox: cannot listen on %s:%d\n", host.toLocal8Bit().constData(), port);
    return 1;
  }
  std::printf("trelvano-sandbox listening on %s\n", server.baseUrl().toLocal8Bit().constData());
  std::fflush(stdout);
  int sig = 0;
  sigwait(&stopSignals, &sig);
  server.stop();
  return 0;
}
