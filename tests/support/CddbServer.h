#pragma once
// A small CDDB server on loopback for tests and benchmarks: the line protocol (CDDBP) or HTTP
// (GET of a CGI path, optionally acting as a proxy that asks for basic authentication). It runs
// on a thread of its own with blocking sockets, so a client may block the test's thread.
//
// Replies come from a table: the first entry whose key starts the command answers it, as raw
// bytes (line ends included, "." closing a list). Unknown commands get "500 Unrecognized command.".
#include <QByteArray>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>
#include <atomic>
#include <future>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

class TTestCddbServer {
 public:
  enum class Mode { Cddbp, Http };
  struct Options {
    Mode mode = Mode::Cddbp;
    QByteArray greeting = "201 loopback CDDBP server v1.5.2 ready at Mon Jan 01 00:00:00 2024\r\n";
    bool refuseLevel6 = false;
    QByteArray proxyAuth;  // HTTP: "user:password" a request must carry (empty: not a proxy)
    int silentAfter = -1;  // commands answered before the server stops answering (-1: never)
  };
  using Table = std::vector<std::pair<QString, QByteArray>>;

  TTestCddbServer(Options options, Table replies) : options_(std::move(options)), replies_(std::move(replies)) {
    std::promise<quint16> port;
    auto ready = port.get_future();
    thread_ = std::thread([this, &port] { Serve(port); });
    port_ = ready.get();
  }
  ~TTestCddbServer() {
    stop_ = true;
    thread_.join();
  }
  quint16 port() const { return port_; }
  QString address() const { return QStringLiteral("127.0.0.1:%1").arg(port_); }
  // Commands as the server understood them (HTTP: the decoded cmd, hello and proto).
  QStringList commands() const {
    std::lock_guard lock(m_);
    return commands_;
  }
  QList<QByteArray> requests() const {  // HTTP request heads, raw
    std::lock_guard lock(m_);
    return requests_;
  }

 private:
  void Serve(std::promise<quint16>& port) {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    port.set_value(server.serverPort());
    while (!stop_) {
      if (!server.waitForNewConnection(20)) continue;
      std::unique_ptr<QTcpSocket> s(server.nextPendingConnection());
      if (options_.mode == Mode::Cddbp) Cddbp(*s);
      else Http(*s);
      if (s->state() == QAbstractSocket::ConnectedState) s->waitForBytesWritten(1000);
      s->disconnectFromHost();
      if (s->state() != QAbstractSocket::UnconnectedState) s->waitForDisconnected(1000);
    }
  }

  bool ReadLine(QTcpSocket& s, QByteArray* line) {
    while (!s.canReadLine()) {
      if (stop_ || s.state() != QAbstractSocket::ConnectedState) return false;
      s.waitForReadyRead(20);
    }
    *line = s.readLine().trimmed();
    return true;
  }

  QByteArray Answer(const QString& command, int* level) {
    std::lock_guard lock(m_);
    commands_ << command;
    if (options_.silentAfter >= 0 && commands_.size() > options_.silentAfter) return {};
    if (command.startsWith(QLatin1String("proto "))) {
      const int asked = command.mid(6).toInt();
      if (asked == 6 && options_.refuseLevel6) return "501 Illegal protocol level.\r\n";
      *level = asked;
      return "201 OK, CDDB protocol level now: " + QByteArray::number(asked) + "\r\n";
    }
    if (command.startsWith(QLatin1String("cddb hello"))) return "200 Handshake successful\r\n";
    if (command == QLatin1String("quit")) return "230 loopback Closing connection.  Goodbye.\r\n";
    return AnswerOf(command);
  }

  void Cddbp(QTcpSocket& s) {
    s.write(options_.greeting);
    int level = 1;
    QByteArray line;
    while (ReadLine(s, &line)) {
      const QByteArray reply = Answer(QString::fromUtf8(line), &level);
      if (reply.isEmpty()) continue;
      s.write(reply);
      s.flush();
      if (line == "quit") return;
    }
  }

  void Http(QTcpSocket& s) {
    QByteArray head, line;
    while (ReadLine(s, &line) && !line.isEmpty()) head += line + "\n";
    {
      std::lock_guard lock(m_);
      requests_ << head;
    }
    if (!options_.proxyAuth.isEmpty() &&
        !head.contains("Proxy-Authorization: Basic " + options_.proxyAuth.toBase64() + "\n")) {
      s.write("HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"loopback\"\r\n"
              "Content-Length: 0\r\nConnection: close\r\n\r\n");
      return;
    }
    const QByteArray target = head.split(' ').value(1);
    const QUrlQuery query(QUrl::fromEncoded(target).query(QUrl::FullyEncoded));
    // A CGI reads "+" as a blank and then decodes the %-escapes.
    auto field = [&](const QString& name) {
      QByteArray raw = query.queryItemValue(name, QUrl::FullyEncoded).toLatin1();
      raw.replace('+', ' ');
      return QString::fromUtf8(QByteArray::fromPercentEncoding(raw));
    };
    const int level = field(QStringLiteral("proto")).toInt();
    const QString cmd = field(QStringLiteral("cmd"));
    {
      std::lock_guard lock(m_);
      commands_ << cmd;
      hellos_ << field(QStringLiteral("hello"));
    }
    const QByteArray body = level == 6 && options_.refuseLevel6 ? QByteArray("501 Illegal protocol level.\r\n") : AnswerOf(cmd);
    s.write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\nContent-Length: " +
            QByteArray::number(body.size()) + "\r\n\r\n" + body);
  }

  QByteArray AnswerOf(const QString& command) const {
    for (const auto& [key, reply] : replies_)
      if (command.startsWith(key)) return reply;
    return "500 Unrecognized command.\r\n";
  }

 public:
  QStringList hellos() const {
    std::lock_guard lock(m_);
    return hellos_;
  }

 private:
  Options options_;
  Table replies_;
  std::thread thread_;
  quint16 port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex m_;
  QStringList commands_;
  QStringList hellos_;
  QList<QByteArray> requests_;
};
