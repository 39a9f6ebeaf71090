#include "core/InstanceManager.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QTimer>
#include <QtEndian>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "Comps/Trace.h"
#include "core/AppPaths.h"
#include "core/InstanceWire.h"

namespace {
using namespace InstanceWire;
using Clock = std::chrono::steady_clock;

constexpr int kMaxConnections = 16;        // hand-overs being read at the same time
constexpr int kIncompleteFrameMs = 30000;  // a connection that never completes its frame
constexpr qint64 kSocketReadBuffer = 64 * 1024;
// Longer than the longest legitimate hold (a hand-over waiting for its answer), so only a
// lock left by a dead process (recognised at once by its pid) or a hung one is broken.
constexpr int kStaleLockMs = 30000;

// The listening socket this process created in CheckForAnotherInstance.
struct TOwnSocket {
  int fd = -1;  // until the server adopts it
  QString path;
  bool known = false;  // dev/ino below identify our socket file
  dev_t dev = 0;
  ino_t ino = 0;
};
TOwnSocket gOwn;
QPointer<QLocalServer> gServer;
TInstanceHandler gHandler;
int gConnections = 0;

void TraceI(const QString& text) { Trace(TraceCat::Instance, QStringLiteral("InstanceManager - ") + text); }

QString ErrnoText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

// Empty when there is no private runtime folder.
QString NameStem() {
  const QString runtime = AppPaths::RuntimeDir();
  if (runtime.isEmpty()) return {};
  const QByteArray hash = QCryptographicHash::hash(AppPaths::ConfigDir().toUtf8(), QCryptographicHash::Sha256);
  return runtime + QStringLiteral("cadenzo-") + QString::fromLatin1(hash.left(6).toHex());
}

bool MakeAddress(const QString& path, sockaddr_un* addr) {
  const QByteArray p = QFile::encodeName(path);
  if (p.size() + 1 > static_cast<qsizetype>(sizeof(addr->sun_path))) return false;
  std::memset(addr, 0, sizeof(*addr));
  addr->sun_family = AF_UNIX;
  std::memcpy(addr->sun_path, p.constData(), static_cast<size_t>(p.size()));
  return true;
}

int RemainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// The uid of the process at the other end of a connected Unix-domain socket (as it was when
// that process connected or listened); nullopt when the system cannot tell.
std::optional<uid_t> PeerUid(int fd) {
  ucred cred{};
  socklen_t len = sizeof(cred);
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return std::nullopt;
  return cred.uid;
}

bool PeerIsSameUser(int fd) {
  const std::optional<uid_t> uid = PeerUid(fd);
  return uid && *uid == ::getuid();
}

// ---- sending side (no event loop yet) -------------------------------------------------

enum class TReach { Connected, NoServer, Failed };

TReach ConnectTo(const sockaddr_un& addr, Clock::time_point deadline, int* fdOut, int* err) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *err = errno;
    return TReach::Failed;
  }
  // A blocking connect waits while the server's backlog is full; bound that wait.
  const int ms = std::max(1, RemainingMs(deadline));  // 0 would mean no limit
  timeval tv{ms / 1000, (ms % 1000) * 1000};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
  int r;
  do {
    r = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr));
  } while (r < 0 && errno == EINTR);
  if (r == 0) {
    *fdOut = fd;
    return TReach::Connected;
  }
  *err = errno;
  ::close(fd);
  return (*err == ECONNREFUSED || *err == ENOENT) ? TReach::NoServer : TReach::Failed;
}

bool SendAll(int fd, const QByteArray& data, Clock::time_point deadline) {
  qsizetype off = 0;
  while (off < data.size()) {
    pollfd p{fd, POLLOUT, 0};
    const int r = ::poll(&p, 1, RemainingMs(deadline));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    const ssize_t n = ::send(fd, data.constData() + off, static_cast<size_t>(data.size() - off),
                             MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return false;
    }
    off += n;
  }
  return true;
}

// The answer byte, or -1 when the connection closed or no answer came in time.
int ReadAnswer(int fd, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    const int r = ::poll(&p, 1, RemainingMs(deadline));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return -1;
    unsigned char b = 0;
    const ssize_t n = ::recv(fd, &b, 1, MSG_DONTWAIT);
    if (n == 1) return b;
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return -1;
  }
}

// Sends the frame over a connected socket and returns the another-instance flag.
bool HandOver(int fd, const QByteArray& frame, Clock::time_point deadline) {
  const bool sent = SendAll(fd, frame, deadline);
  const int answer = sent ? ReadAnswer(fd, deadline) : -1;
  ::close(fd);
  if (answer < 0) {
    TraceI(QStringLiteral("no answer from the running instance; starting normally."));
    return false;
  }
  return answer > 0;
}

void RemoveOwnSocketFile() {
  if (!gOwn.known) return;
  struct stat st {};
  const QByteArray p = QFile::encodeName(gOwn.path);
  if (::lstat(p.constData(), &st) == 0 && st.st_dev == gOwn.dev && st.st_ino == gOwn.ino) ::unlink(p.constData());
  gOwn.known = false;
}

// Creates the listening socket under a temporary name and renames it into place once it
// listens with mode 0600: a later start never sees a socket file that refuses connections.
// The server adopting the descriptor removes the bound (temporary) name when it closes,
// never the public one, which may belong to a newer instance by then.
bool CreateListeningSocket(const QString& path, QString* error) {
  const QString tempPath = path + QStringLiteral(".new") + QString::number(::getpid());
  sockaddr_un addr{};
  if (!MakeAddress(tempPath, &addr)) {
    *error = QStringLiteral("socket path too long");
    return false;
  }
  const QByteArray temp = QFile::encodeName(tempPath);
  const QByteArray target = QFile::encodeName(path);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *error = ErrnoText(errno);
    return false;
  }
  ::fchmod(fd, 0600);  // the file bind creates takes the socket's mode (less the umask)
  ::unlink(temp.constData());
  struct stat st {};
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0 || ::chmod(temp.constData(), 0600) != 0 ||
      ::listen(fd, SOMAXCONN) != 0 || ::rename(temp.constData(), target.constData()) != 0 ||
      ::lstat(target.constData(), &st) != 0) {
    *error = ErrnoText(errno);
    ::close(fd);
    ::unlink(temp.constData());
    return false;
  }
  gOwn.fd = fd;
  gOwn.path = path;
  gOwn.known = true;
  gOwn.dev = st.st_dev;
  gOwn.ino = st.st_ino;
  return true;
}

// ---- receiving side --------------------------------------------------------------------

// Reads one frame from an accepted connection without blocking, calls the handler and
// answers one byte. Lives as a child of its socket.
class TInstanceConnection : public QObject {
 public:
  explicit TInstanceConnection(QLocalSocket* socket) : QObject(socket), socket_(socket) {
    ++gConnections;
    socket->setReadBufferSize(kSocketReadBuffer);
    connect(socket, &QLocalSocket::readyRead, this, [this] { OnReadyRead(); });
    connect(socket, &QLocalSocket::disconnected, this, [this] { socket_->deleteLater(); });
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] { Drop(QStringLiteral("dropped an incomplete message.")); });
    timer_.start(kIncompleteFrameMs);
  }
  ~TInstanceConnection() override { --gConnections; }

 private:
  void OnReadyRead() {
    if (done_) {
      socket_->readAll();
      return;
    }
    buffer_.append(socket_->readAll());
    if (buffer_.size() < kHeaderBytes) return;
    if (std::memcmp(buffer_.constData(), kMagic, 4) != 0)
      return Drop(QStringLiteral("dropped a malformed message."));
    const std::uint32_t len = qFromBigEndian<std::uint32_t>(buffer_.constData() + 4);
    if (len > kMaxPayloadBytes) return Drop(QStringLiteral("dropped an oversized message."));
    const qsizetype total = kHeaderBytes + static_cast<qsizetype>(len);
    if (buffer_.size() < total) return;
    QStringList args;
    QString workDir;
    // The sender waits for the answer after its frame, so bytes beyond it are malformed too.
    if (buffer_.size() > total || !DecodeInstanceFrame(buffer_, &args, &workDir))
      return Drop(QStringLiteral("dropped a malformed message."));
    Serve(args, workDir);
  }

  void Serve(const QStringList& args, const QString& workDir) {
    done_ = true;
    timer_.stop();
    buffer_.clear();
    TraceI(QStringLiteral("received message"));
    TraceI(QStringLiteral("going to call proc"));
    // The handler may run a nested event loop in which this connection (or the whole
    // server) goes away: keep only what survives that.
    QPointer<QLocalSocket> socket = socket_;
    const TInstanceHandler handler = gHandler;
    const int answer = handler ? handler(args, workDir) : 0;
    TraceI(QStringLiteral("proc called"));
    if (!socket || socket->state() != QLocalSocket::ConnectedState) return;
    const char byte = answer > 0 ? 1 : 0;
    socket->write(&byte, 1);
    socket->disconnectFromServer();
  }

  void Drop(const QString& why) {
    if (done_) return;
    done_ = true;
    timer_.stop();
    TraceI(why);
    socket_->abort();
    socket_->deleteLater();
  }

  QLocalSocket* socket_;
  QByteArray buffer_;
  QTimer timer_;
  bool done_ = false;
};

void AcceptPending(QLocalServer* server) {
  while (QLocalSocket* s = server->nextPendingConnection()) {
    if (!PeerIsSameUser(static_cast<int>(s->socketDescriptor()))) {
      TraceI(QStringLiteral("refused a connection from another user."));
      s->abort();
      s->deleteLater();
    } else if (gConnections >= kMaxConnections) {
      TraceI(QStringLiteral("too many connections; dropped one."));
      s->abort();
      s->deleteLater();
    } else {
      new TInstanceConnection(s);
    }
  }
}

void ForgetOwnSocket() {
  RemoveOwnSocketFile();
  if (gOwn.fd >= 0) ::close(gOwn.fd);
  gOwn = TOwnSocket{};
}
}  // namespace

QString InstanceLockPath() {
  const QString stem = NameStem();
  return stem.isEmpty() ? stem : stem + QStringLiteral(".lock");
}
QString InstanceSocketPath() {
  const QString stem = NameStem();
  return stem.isEmpty() ? stem : stem + QStringLiteral(".sock");
}

bool CheckForAnotherInstance(const QStringList& args, const QString& workDir) {
  ForgetOwnSocket();  // a socket from an earlier check in this process (another home)
  TraceI(QStringLiteral("registering class."));
  const QString socketPath = InstanceSocketPath();
  if (socketPath.isEmpty()) {
    TraceI(QStringLiteral("no private runtime folder; starting without hand-over."));
    return false;
  }
  sockaddr_un addr{};
  if (!MakeAddress(socketPath, &addr)) {
    TraceI(QStringLiteral("socket path too long; starting without hand-over: ") + socketPath);
    return false;
  }

  TraceI(QStringLiteral("creating mutex."));
  QLockFile lock(InstanceLockPath());
  lock.setStaleLockTime(kStaleLockMs);
  if (!lock.tryLock(kLockWaitMs)) {
    if (lock.error() == QLockFile::LockFailedError) {
      TraceI(QStringLiteral("timed out waiting for the running instance."));
      return true;
    }
    TraceI(QStringLiteral("could not take the instance lock; starting without hand-over: ") + InstanceLockPath());
    return false;
  }

  const QByteArray socketFile = QFile::encodeName(socketPath);
  struct stat st {};
  if (::lstat(socketFile.constData(), &st) == 0) {
    TraceI(QStringLiteral("finding window."));
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kReplyTimeoutMs);
    int fd = -1, err = 0;
    switch (ConnectTo(addr, deadline, &fd, &err)) {
      case TReach::Connected: {
        // Only this user's own instance may learn the command line and working folder; a
        // socket of anyone else is no running instance (this start replaces it below).
        if (const std::optional<uid_t> uid = PeerUid(fd); !uid || *uid != ::getuid()) {
          ::close(fd);
          TraceI(QStringLiteral("refused an instance socket of another user (uid %1); starting normally.")
                     .arg(uid ? QString::number(*uid) : QStringLiteral("unknown")));
          ::unlink(socketFile.constData());
          break;
        }
        TraceI(QStringLiteral("sending message to another instance."));
        const QByteArray frame = EncodeInstanceFrame(args, workDir);
        if (frame.isEmpty()) {
          ::close(fd);
          TraceI(QStringLiteral("command line too long to hand over; starting normally."));
          return false;
        }
        return HandOver(fd, frame, deadline);  // the lock is released on return
      }
      case TReach::NoServer:
        // Left by an instance that ended without closing (we hold the lock, so no other
        // start is replacing it): this start becomes the running instance.
        TraceI(QStringLiteral("removing a stale socket file."));
        ::unlink(socketFile.constData());
        break;
      case TReach::Failed:
        TraceI(QStringLiteral("could not reach the running instance (") + ErrnoText(err) +
               QStringLiteral("); starting normally."));
        return false;
    }
  }

  TraceI(QStringLiteral("creating window."));
  QString error;
  if (!CreateListeningSocket(socketPath, &error)) {
    TraceI(QStringLiteral("could not create the instance socket (") + error +
           QStringLiteral("); starting without hand-over."));
    return false;
  }
  TraceI(QStringLiteral("releasing mutex."));
  lock.unlock();
  return false;
}

void StartServingInstances(TInstanceHandler handler) {
  gHandler = std::move(handler);
  if (gServer) return;
  if (gOwn.fd < 0) {
    TraceI(QStringLiteral("no instance socket to serve."));
    return;
  }
  auto* server = new QLocalServer(QCoreApplication::instance());
  if (!server->listen(gOwn.fd)) {
    TraceI(QStringLiteral("could not serve the instance socket: ") + server->errorString());
    delete server;
    ForgetOwnSocket();
    return;
  }
  gOwn.fd = -1;  // the server owns the descriptor now
  QObject::connect(server, &QLocalServer::newConnection, server, [server] { AcceptPending(server); });
  gServer = server;
}

void StopServingInstances() {
  gHandler = nullptr;
  // Remove the public name first, while still listening: a start that finds the file can
  // still connect (and gets no answer below), one that does not becomes the new instance.
  RemoveOwnSocketFile();
  if (gServer) {
    for (QLocalSocket* s : gServer->findChildren<QLocalSocket*>()) s->abort();
    gServer->close();
    gServer->deleteLater();
    gServer = nullptr;
  }
  ForgetOwnSocket();
}
