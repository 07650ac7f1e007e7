#pragma once
// An httplib server for the tests that talk HTTP: it listens on a free
// loopback port and answers from its own thread.

#include <QString>
#include <httplib.h>

#include <memory>
#include <thread>

class LoopbackServer {
 public:
  LoopbackServer();
  // Another kind of server, such as an httplib::SSLServer.
  explicit LoopbackServer(std::unique_ptr<httplib::Server> server);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // Routes and settings go here before start().
  httplib::Server& http() { return *server_; }
  // Binds a free port and returns once the server is answering.
  void start();
  // Stops answering and waits for the thread; the destructor does it too.
  void stop();

  int port() const { return port_; }
  // "http://127.0.0.1:<port>" (https for a TLS server) followed by path.
  QString url(const QString& path = {}) const;

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
};

// A loopback port on which nothing listens.
int closedLoopbackPort();
