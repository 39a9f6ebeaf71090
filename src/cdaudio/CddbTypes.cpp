#include "cdaudio/CddbTypes.h"

#include "Comps/GenThread.h"
#include "Comps/ThreadContext.h"
#include "cdaudio/SecretStore.h"
#include "core/Settings.h"

bool TQueryCDDB::ShouldStop() const {
  if (StopRequested) return StopRequested();
  const TGenThread* thread = CurrentThread();
  return thread && thread->Terminated();
}

void TQueryCDDB::SetServer(const QString& hostAndPort) {
  Port = UseHTTP ? kDefaultHttpPort : kDefaultCddbpPort;
  Server = hostAndPort.trimmed();
  const int colon = Server.lastIndexOf(QLatin1Char(':'));
  // "host:port"; a bare IPv6 address has more than one colon and no port.
  if (colon > 0 && Server.indexOf(QLatin1Char(':')) == colon) {
    bool ok = false;
    const int port = Server.mid(colon + 1).toInt(&ok);
    if (ok && port > 0 && port < 65536) Port = port;
    Server.truncate(colon);
  }
}

std::unique_ptr<TQueryCDDB> TQueryCDDB::FromSettings() {
  const auto s = Settings();
  auto q = std::make_unique<TQueryCDDB>();
  q->UserName = s->FreedbUserName;
  q->UserDomain = s->FreedbUserDomain;
  q->UseHTTP = s->FreedbUseHTTP;
  q->SetServer(s->FreedbServerName);
  q->UseProxy = s->UseProxy && q->UseHTTP;
  q->ProxyServer = s->ProxyServer;
  q->ProxyPort = s->ProxyPort;
  q->ProxyUser = s->ProxyUsername;
  if (q->UseProxy) {
    // A password an older edition left in the settings file still works until one is stored.
    q->ProxyPassword = SecretStore()->Read(ProxyPasswordKey()).value_or(s->ProxyPassword);
  }
  return q;
}
