// The freedb link base and the CDDBP transport: a TCP connection, blocking reads in short
// slices so a terminate request is seen while the server is silent.
#include "cdaudio/CddbTransport.h"

#include <QElapsedTimer>
#include <QTcpSocket>

#include "Comps/Trace.h"
#include "cdaudio/CddbEntry.h"
#include "cdaudio/CddbProtocol.h"

namespace {
// Each blocking wait lasts at most this long, so a stop is noticed within about one slice while
// connecting or reading.
constexpr int kSliceMs = 50;
const QString kTimeout = QStringLiteral("Time-out error occured while connecting to Freedb.");
}  // namespace

// Only these codes carry a multi-line part ending in "."; ReadReply keeps reading for them, and
// the HTTP path drops Lines for all others.
bool IsMultiLineCode(int code) { return code == 210 || code == 211; }
QString TooLongLineText() {
  return QStringLiteral("The server sent a line longer than %1 bytes.").arg(kCddbMaxLineBytes);
}
QString TooLargeReplyText() {
  return QStringLiteral("The server's reply is larger than %1 bytes.").arg(kCddbMaxReplyBytes);
}

// Returns false so callers can write "return Fail(...)" or "condition || Fail(...)".
bool TCddbLink::Fail(const QString& text) {
  q_.LastError = text;
  q_.Error = true;
  return false;
}

bool TCddbLink::Stopped() {
  if (!q_.ShouldStop()) return false;
  q_.ReplyText.clear();
  Trace(TraceCat::CD, "FREEDB: Break was pressed.");
  // userBreak_ stays set for the link's life, so UserBreak() can tell a stop from other failures
  // after a command returns false.
  userBreak_ = true;
  Fail(QStringLiteral("User break."));
  return true;
}

void TCddbLink::Received(const TCddbReply& reply) {
  QString text = reply.Line;
  for (const QString& line : reply.Lines) text += QLatin1Char('\n') + line;
  Trace(TraceCat::CD, QStringLiteral("FREEDB: Received: '") + text + QLatin1Char('\''));
  // The trace shows the whole reply, but the query keeps only the first line and its code as the
  // last reply.
  q_.ReplyText = reply.Line;
  q_.Reply = reply.Code;
}

bool TCddbLink::MakeReply(const QList<QByteArray>& raw, int level, TCddbReply* reply) {
  qint64 size = 0;
  for (const QByteArray& line : raw) {
    if (line.size() > kCddbMaxLineBytes) return Fail(TooLongLineText());
    // Each line counts one extra byte for its newline; for example, three 10-byte lines count as
    // 33. A limit breach fails before any decoding.
    size += line.size() + 1;
  }
  if (size > kCddbMaxReplyBytes) return Fail(TooLargeReplyText());
  // One decision for the whole reply: a stray Latin-1 byte anywhere reads all of it as Latin-1.
  QStringList lines = DecodeCddbText(raw.join('\n'), level).split(QLatin1Char('\n'));
  // An empty raw list still splits into one empty string, so Line is empty and every Code field is
  // -1.
  reply->Line = lines.isEmpty() ? QString() : lines.takeFirst();
  reply->Code = ParseCddbCode(reply->Line);
  reply->Lines = lines;
  Received(*reply);
  return true;
}

namespace {
class TCddbpLink : public TCddbLink {
 public:
  using TCddbLink::TCddbLink;

  bool Open() override {
    Trace(TraceCat::CD, "FREEDB: Starting CDDBP query");
    socket_.connectToHost(q_.Server, static_cast<quint16>(q_.Port));
    QElapsedTimer clock;
    clock.start();
    // Polls the connection in slices; it gives up when the socket falls back to unconnected or
    // TimeoutMs has passed.
    while (socket_.state() != QAbstractSocket::ConnectedState) {
      if (Stopped()) return false;
      if (socket_.state() == QAbstractSocket::UnconnectedState || clock.elapsed() > q_.TimeoutMs)
        return Fail(QStringLiteral("Cannot create connection."));
      socket_.waitForConnected(kSliceMs);
    }
    Trace(TraceCat::CD, "FREEDB: Socket.Open successful");
    TCddbReply r;
    Trace(TraceCat::CD, "FREEDB: Waiting for server welcome message.");
    // The greeting and the hello reply must both be class 2; otherwise the server's line becomes
    // the failure reason.
    if (!ReadReply(&r) || !Expect(r, 2)) return false;
    Trace(TraceCat::CD, "FREEDB: Going to send hello.");
    const QString hello = QStringLiteral("cddb hello %1 %2 %3 %4")
                              .arg(CddbHelloField(q_.UserName), CddbHelloField(q_.UserDomain),
                                   CddbHelloField(q_.ClientName), CddbHelloField(q_.ClientVersion));
    if (!Command(hello, &r) || !Expect(r, 2)) return false;
    Trace(TraceCat::CD, "FREEDB: Changing protocol");
    for (int level : {q_.ProtocolLevel, 5}) {
      if (!Command(QStringLiteral("proto %1").arg(level), &r)) return false;
      // 502: the level is already the current one.
      if (r.Code.Class == 2 || r.Code.Code == 502) {
        level_ = level;
        return true;
      }
      // After a refused level 5 the loop stops, and Expect turns the last reply into the failure.
      if (level <= 5) break;
    }
    return Expect(r, 2);
  }

  bool Command(const QString& command, TCddbReply* reply) override {
    Trace(TraceCat::CD, QStringLiteral("FREEDB: Send: '") + command + QLatin1Char('\''));
    // Commands use the encoding of the level in force; after "proto 6" succeeds they go out as
    // UTF-8.
    const QByteArray bytes = (level_ >= 6 ? command.toUtf8() : command.toLatin1()) + "\r\n";
    if (socket_.write(bytes) != bytes.size()) return Fail(socket_.errorString());
    socket_.flush();
    Trace(TraceCat::CD, "FREEDB: Waiting for response");
    return ReadReply(reply);
  }

  void Close() override {
    // abort drops the connection at once; on a finished exchange, Exchange has already sent quit.
    socket_.abort();
  }

 private:
  // True for the expected class; otherwise the reply's line is recorded through Fail and false is
  // returned.
  bool Expect(const TCddbReply& r, int cls) { return r.Code.Class == cls || Fail(r.Line); }

  bool ReadReply(TCddbReply* reply) {
    QList<QByteArray> raw;
    QByteArray line;
    if (!ReadLine(&line)) return false;
    raw << line;
    // The first three bytes decide whether more lines follow, before the rest of the reply is
    // read.
    if (IsMultiLineCode(ParseCddbCode(QString::fromLatin1(line.left(3))).Code)) {
      qint64 size = line.size();
      for (;;) {
        if (!ReadLine(&line)) return false;
        // The closing "." is not stored. Size is counted as in MakeReply, so an oversized entry
        // fails while it is still arriving.
        if (line == ".") break;
        size += line.size() + 1;
        if (size > kCddbMaxReplyBytes) return Fail(TooLargeReplyText());
        raw << line;
      }
    }
    return MakeReply(raw, level_, reply);
  }

  // One line without its end; fails on a time-out, a closed connection or an over-long line.
  bool ReadLine(QByteArray* line) {
    QElapsedTimer clock;
    clock.start();
    for (;;) {
      if (Stopped()) return false;
      if (socket_.canReadLine()) {
        *line = socket_.readLine(kCddbMaxLineBytes + 3);
        if (!line->endsWith('\n')) return Fail(TooLongLineText());
        line->chop(1);
        if (line->endsWith('\r')) line->chop(1);
        return line->size() <= kCddbMaxLineBytes || Fail(TooLongLineText());
      }
      // With no full line buffered, this many waiting bytes already means an over-long line, so it
      // fails without waiting for the LF.
      if (socket_.bytesAvailable() > kCddbMaxLineBytes + 2) return Fail(TooLongLineText());
      if (socket_.state() != QAbstractSocket::ConnectedState)
        return Fail(QStringLiteral("The server closed the connection."));
      // The clock restarts with each ReadLine call, so a reply that arrives line by line can take
      // longer than TimeoutMs in total.
      if (clock.elapsed() > q_.TimeoutMs) return Fail(kTimeout);
      socket_.waitForReadyRead(kSliceMs);
    }
  }

  QTcpSocket socket_;
  // Starts below 6, so the greeting, hello and proto commands go out in Latin-1 until Open sets
  // the agreed level.
  int level_ = 1;
};
}  // namespace

std::unique_ptr<TCddbLink> MakeCddbpLink(TQueryCDDB& q) { return std::make_unique<TCddbpLink>(q); }
