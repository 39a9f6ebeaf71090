// The HTTP transport of the freedb exchange: one GET of the server's CGI per command, through
// the proxy when one is set (basic authentication). Runs a local event loop on the calling
// thread for each request.
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTimer>
#include <QUrl>

#include "Comps/Trace.h"
#include "cdaudio/CddbProtocol.h"
#include "cdaudio/CddbTransport.h"

namespace {
class THttpLink : public TCddbLink {
 public:
  using TCddbLink::TCddbLink;

  bool Open() override {
    Trace(TraceCat::CD, "FREEDB: Starting HTTP query");
    if (q_.UseProxy)
      nam_.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, q_.ProxyServer, static_cast<quint16>(q_.ProxyPort),
                                  q_.ProxyUser, q_.ProxyPassword));
    else
      nam_.setProxy(QNetworkProxy::NoProxy);
    return true;
  }

  bool Command(const QString& command, TCddbReply* reply) override {
    if (!Get(command, reply)) return false;
    // 501: the server does not speak this level; it speaks 5 in Latin-1.
    if (reply->Code.Code == 501 && level_ > 5) {
      level_ = 5;
      return Get(command, reply);
    }
    return true;
  }

  void Close() override {}

 private:
  bool Get(const QString& command, TCddbReply* reply) {
    if (Stopped()) return false;
    const QByteArray url = CddbHttpUrl(q_, command, level_);
    Trace(TraceCat::CD, QStringLiteral("FREEDB: Send: '") + command + QLatin1Char('\''));
    QNetworkRequest request(QUrl::fromEncoded(url));
    request.setTransferTimeout(q_.TimeoutMs);
    std::unique_ptr<QNetworkReply> r(nam_.get(request));
    QEventLoop loop;
    bool tooLarge = false;
    QObject::connect(r.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(r.get(), &QNetworkReply::readyRead, &loop, [&] {
      if (r->bytesAvailable() > kCddbMaxReplyBytes) {
        tooLarge = true;
        r->abort();
      }
    });
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
      if (q_.ShouldStop()) r->abort();
    });
    poll.start(50);
    Trace(TraceCat::CD, "FREEDB: Waiting for response");
    if (!r->isFinished()) loop.exec();
    if (Stopped()) return false;
    if (tooLarge) return Fail(TooLargeReplyText());
    if (r->error() == QNetworkReply::OperationCanceledError || r->error() == QNetworkReply::TimeoutError)
      return Fail(QStringLiteral("Time-out error occured while connecting to Freedb."));
    if (r->error() != QNetworkReply::NoError) return Fail(r->errorString());
    const int status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 200) return Fail(QStringLiteral("The server answered HTTP %1.").arg(status));
    q_.HttpBody = r->readAll();
    QList<QByteArray> raw = q_.HttpBody.split('\n');
    for (QByteArray& line : raw)
      if (line.endsWith('\r')) line.chop(1);
    // The multi-line part ends at "."; whatever follows it is not part of the reply.
    const qsizetype dot = raw.indexOf(QByteArray("."));
    if (dot > 0) raw.resize(dot);
    while (raw.size() > 1 && raw.last().isEmpty()) raw.removeLast();
    if (!MakeReply(raw, level_, reply)) return false;
    if (!IsMultiLineCode(reply->Code.Code)) reply->Lines.clear();
    return true;
  }

  QNetworkAccessManager nam_;
  int level_ = q_.ProtocolLevel;
};
}  // namespace

std::unique_ptr<TCddbLink> MakeHttpLink(TQueryCDDB& q) { return std::make_unique<THttpLink>(q); }
