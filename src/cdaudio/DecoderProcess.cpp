/*
 * Runs one input plug-in in a helper process and turns its byte stream into decoded blocks. Open
 * spawns the helper on one socket pair that serves as its standard input and output, then waits
 * for the init message. ReadBlock and Seek pull framed messages through readMessage, which buffers
 * raw bytes with fillAtLeast. Each failure goes through fail, which keeps the first reason, ends
 * the decode and calls stopHelper, as the destructor also does.
 */
#include "cdaudio/DecoderProcess.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "Comps/Trace.h"
#include "cdaudio/DecoderProtocol.h"
#include "core/FileNames.h"

extern char** environ;

namespace {
using namespace cdz_decoder;
using Clock = std::chrono::steady_clock;

void DTrace(const char* text) { Trace(TraceCat::CD, text); }

constexpr size_t kReadChunk = 256 * 1024;

// Clamped at 0 because poll waits forever on a negative timeout, so a deadline that has passed
// must become an immediate check.
int MsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}
}  // namespace

// Falls back to CADENZO_BIN_DIR, without checking it, only when no executable sits beside the
// program. With neither, the path beside the program is still returned, so the start failure names
// that path.
QString TWinAmpDecode::DefaultHelper() {
  const QString name = QStringLiteral("cadenzo-decoder");
  const QString beside = QCoreApplication::applicationDirPath() + u'/' + name;
  if (QFileInfo(beside).isExecutable()) return beside;
  // Tests and benchmarks run from their own folders; the build's programs are in one place.
  const QByteArray bin = qgetenv("CADENZO_BIN_DIR");
  if (!bin.isEmpty()) return QFile::decodeName(bin) + u'/' + name;
  return beside;
}

TWinAmpDecode::~TWinAmpDecode() {
  if (pid_ > 0) DTrace("WA Decode, Destroying.");
  atEnd_ = true;
  stopHelper();
}

// Only the first reason is kept, so failures caused by the shutdown itself do not hide the
// original cause.
bool TWinAmpDecode::fail(const QString& why) {
  if (!failed_) error_ = why;
  failed_ = true;
  atEnd_ = true;
  stopHelper();
  return false;
}

void TWinAmpDecode::stopHelper() {
  // The stop command is sent without blocking and the write side is then shut, so the helper also
  // sees the end of its input if the command is lost.
  if (fromHelper_ >= 0) {
    const char stop = kCmdStop;
    ::send(fromHelper_, &stop, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    ::shutdown(fromHelper_, SHUT_WR);
  }
  // Polls up to 400 times at 5 ms, about 2 s. A waitpid error other than EINTR ends the wait,
  // since no child is then left to wait for.
  if (pid_ > 0) {
    int status = 0;
    bool gone = false;
    // A helper that is stuck in its plug-in does not see the stop request: it is killed.
    for (int i = 0; i < 400 && !gone; ++i) {
      const pid_t r = ::waitpid(pid_, &status, WNOHANG);
      if (r == pid_ || (r < 0 && errno != EINTR)) gone = true;
      else std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!gone) {
      ::kill(pid_, SIGKILL);
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
    }
    pid_ = -1;
    DTrace("WA Decode, Destroyed.");
  }
  if (fromHelper_ >= 0) ::close(fromHelper_);
  fromHelper_ = -1;
}

bool TWinAmpDecode::Open(const QString& helper, const QString& plugin, const QString& file, TTimeouts timeouts) {
  timeouts_ = timeouts;
  file_ = file;
  // fds[1] becomes both the helper's stdin and stdout, and fds[0] carries commands and messages on
  // this side. Close-on-exec is set on both, and dup2 clears it only on the copies, so the child
  // keeps just those two descriptors.
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
    return fail(QStringLiteral("The decoder cannot be started: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
  const QByteArray helperPath = QFile::encodeName(helper);
  const QByteArray pluginPath = QFile::encodeName(plugin);
  const QByteArray filePath = EncodePath(file);
  char* argv[] = {const_cast<char*>(helperPath.constData()), const_cast<char*>(pluginPath.constData()),
                  const_cast<char*>(filePath.constData()), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  pid_t pid = -1;
  const int r = ::posix_spawn(&pid, helperPath.constData(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  // Closing the child's end here lets recv see end of file once the helper exits. fds[0] is kept
  // even when the spawn fails, so that fail closes it.
  fromHelper_ = fds[0];
  if (r != 0) return fail(QStringLiteral("The decoder %1 cannot be started: %2").arg(helper, QString::fromLocal8Bit(std::strerror(r))));
  pid_ = pid;
  DTrace("WA Decode, Waiting for init.");
  // Other message types are skipped, and each wait gets the full init timeout anew.
  for (;;) {
    const TWait w = readMessage(timeouts_.initMs);
    if (w == TWait::Timeout) {
      DTrace("WA Decode, Not Initialized.");
      return fail(QStringLiteral("The decoder did not open the file within %1 s.").arg(timeouts_.initMs / 1000.0));
    }
    if (w == TWait::End || type_ == kMsgFailed) {
      DTrace("WA Decode, Not Initialized.");
      return fail(w == TWait::End ? error_ : QString::fromUtf8(payload_.data(), static_cast<qsizetype>(payload_.size())));
    }
    if (type_ != kMsgInit) continue;
    DTrace("WA Decode, decoder started.");
    const auto* p = reinterpret_cast<const unsigned char*>(payload_.data());
    rate_ = static_cast<int>(GetU32(p));
    channels_ = static_cast<int>(GetU32(p + 4));
    bits_ = static_cast<int>(GetU32(p + 8));
    lengthMs_ = GetU32(p + 12);
    seekable_ = GetU32(p + 16) != 0;
    // lengthMs_ comes from an unsigned field, so lengths of 2^31 ms and above are refused.
    if (rate_ <= 0 || rate_ > 768000 || channels_ <= 0 || channels_ > 64 || bits_ <= 0 || bits_ > 32 || lengthMs_ > INT32_MAX) {
      DTrace("WA Decode, Not Initialized.");
      return fail(QStringLiteral("The decoder reported a format that cannot be right."));
    }
    DTrace("WA Decode, Initialized.");
    return true;
  }
}

// False with error_ empty means the deadline passed; false with error_ set means the helper closed
// the socket.
bool TWinAmpDecode::fillAtLeast(size_t n, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (in_.size() - inPos_ < n) {
    // Consumed bytes are dropped before reading: all at once when nothing is left, otherwise by
    // shifting the rest down once more than 256 KiB have been consumed.
    if (inPos_ > 0 && inPos_ == in_.size()) {
      in_.clear();
      inPos_ = 0;
    } else if (inPos_ > kReadChunk) {
      in_.erase(in_.begin(), in_.begin() + static_cast<std::ptrdiff_t>(inPos_));
      inPos_ = 0;
    }
    pollfd pfd{fromHelper_, POLLIN, 0};
    const int left = MsLeft(deadline);
    const int pr = ::poll(&pfd, 1, left);
    if (pr < 0 && errno == EINTR) continue;
    if (pr == 0) return false;
    const size_t old = in_.size();
    in_.resize(old + kReadChunk);
    const ssize_t got = ::recv(fromHelper_, in_.data() + old, kReadChunk, 0);
    in_.resize(old + static_cast<size_t>(std::max<ssize_t>(got, 0)));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      // The helper has gone without a word: it crashed or was killed.
      int status = 0;
      QString how = QStringLiteral("The decoder stopped without finishing the file");
      // pid_ is cleared after reaping, so stopHelper does not wait for the helper again.
      if (pid_ > 0 && ::waitpid(pid_, &status, 0) == pid_) {
        pid_ = -1;
        if (WIFSIGNALED(status)) how += QStringLiteral(" (it crashed with signal %1)").arg(WTERMSIG(status));
        else if (WIFEXITED(status)) how += QStringLiteral(" (exit status %1)").arg(WEXITSTATUS(status));
      }
      error_ = how + u'.';
      return false;
    }
  }
  return true;
}

// error_ is cleared first so that fillAtLeast's result can be told apart: empty means Timeout, set
// means End. Header and payload share one deadline.
TWinAmpDecode::TWait TWinAmpDecode::readMessage(int timeoutMs) {
  if (fromHelper_ < 0) return TWait::End;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  error_.clear();
  if (!fillAtLeast(kHeaderBytes, timeoutMs)) return error_.isEmpty() ? TWait::Timeout : TWait::End;
  const auto* h = reinterpret_cast<const unsigned char*>(in_.data() + inPos_);
  const char type = static_cast<char>(h[0]);
  const uint32_t len = GetU32(h + 1);
  // Data may carry up to 64 KiB, init exactly 20 bytes, a seek answer exactly 4 and any other type
  // up to 4096. A bad length is refused before its payload is awaited.
  const uint32_t limit = type == kMsgData ? kMaxDataPayload : type == kMsgInit ? kInitPayload : type == kMsgSeekDone ? 4 : kMaxTextPayload;
  if (len > limit || (type == kMsgInit && len != kInitPayload) || (type == kMsgSeekDone && len != 4)) {
    error_ = QStringLiteral("The decoder sent a message that makes no sense.");
    return TWait::End;
  }
  if (!fillAtLeast(kHeaderBytes + len, MsLeft(deadline))) return error_.isEmpty() ? TWait::Timeout : TWait::End;
  type_ = type;
  const char* start = in_.data() + inPos_ + kHeaderBytes;
  payload_.assign(start, start + len);
  inPos_ += kHeaderBytes + len;
  return TWait::Message;
}

// payload_ is reused for every message, so data stays valid only until the next call.
int TWinAmpDecode::ReadBlock(int& bytes, const char*& data) {
  bytes = 0;
  data = nullptr;
  if (failed_) return -1;
  if (atEnd_) return 0;
  for (;;) {
    const TWait w = readMessage(timeouts_.blockMs);
    if (w == TWait::Timeout) {
      fail(QStringLiteral("The decoder stopped answering (nothing for %1 s).").arg(timeouts_.blockMs / 1000.0));
      return -1;
    }
    if (w == TWait::End) {
      fail(error_);
      return -1;
    }
    switch (type_) {
      case kMsgData:
        // Empty data blocks are skipped, since bytes == 0 is how the end is reported.
        if (payload_.empty()) continue;
        bytes = static_cast<int>(payload_.size());
        data = payload_.data();
        return 0;
      case kMsgEnd:
        atEnd_ = true;  // the helper stays for a seek until it is dropped
        return 0;
      case kMsgFailed:
        fail(QString::fromUtf8(payload_.data(), static_cast<qsizetype>(payload_.size())));
        return -1;
      default:
        continue;  // a late seek answer
    }
  }
}

// Returns false without failing when the decoder has already failed, is closed or is not seekable,
// or when the helper refuses the seek. A timeout or a lost helper goes through fail.
bool TWinAmpDecode::Seek(int64_t ms) {
  if (failed_ || fromHelper_ < 0 || !seekable_) return false;
  DTrace("WA Decode, going to seek.");
  unsigned char cmd[5];
  cmd[0] = static_cast<unsigned char>(kCmdSeek);
  PutU32(cmd + 1, static_cast<uint32_t>(std::clamp<int64_t>(ms, 0, INT32_MAX)));
  // MSG_NOSIGNAL turns a vanished helper into a send error instead of SIGPIPE.
  if (::send(fromHelper_, cmd, sizeof cmd, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof cmd))
    return fail(QStringLiteral("The decoder has gone."));
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeouts_.seekMs);
  for (;;) {
    const TWait w = readMessage(MsLeft(deadline));
    if (w == TWait::Timeout) return fail(QStringLiteral("The decoder did not seek within %1 s.").arg(timeouts_.seekMs / 1000.0));
    if (w == TWait::End) return fail(error_);
    if (type_ == kMsgFailed) return fail(QString::fromUtf8(payload_.data(), static_cast<qsizetype>(payload_.size())));
    if (type_ == kMsgEnd) {  // the file ended before the seek was taken: the helper plays it again
      atEnd_ = true;
      continue;
    }
    if (type_ != kMsgSeekDone) continue;  // blocks from before the seek are dropped
    DTrace("WA Decode, seek done.");
    // A negative answer is a refusal: false is returned, but the decoder stays usable and atEnd_
    // is left unchanged.
    if (static_cast<int32_t>(GetU32(reinterpret_cast<const unsigned char*>(payload_.data()))) < 0) return false;
    atEnd_ = false;
    return true;
  }
}
