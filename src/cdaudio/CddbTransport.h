#pragma once
// The two transports of the freedb exchange (used by CddbProtocol.cpp only).
#include <QString>
#include <QStringList>
#include <memory>

#include "cdaudio/CddbTypes.h"

// One reply: its first line, its code, and the lines of its multi-line part (210 and 211;
// without the closing ".").
struct TCddbReply {
  QString Line;
  QStringList Lines;
  TCddbCode Code;
};

class TCddbLink {
 public:
  explicit TCddbLink(TQueryCDDB& q) : q_(q) {}
  virtual ~TCddbLink() = default;
  // CDDBP: connects, reads the greeting, says hello and sets the protocol level. HTTP: nothing.
  [[nodiscard]] virtual bool Open() = 0;
  // Sends a command and reads its reply. False (LastError set) when no reply could be read.
  [[nodiscard]] virtual bool Command(const QString& command, TCddbReply* reply) = 0;
  virtual void Close() = 0;
  bool UserBreak() const { return userBreak_; }

 protected:
  bool Fail(const QString& text);
  bool Stopped();  // a terminate request: fails with "User break."
  void Received(const TCddbReply& reply);
  // Splits and decodes the raw lines of a reply; false when a limit is broken.
  bool MakeReply(const QList<QByteArray>& raw, int level, TCddbReply* reply);
  TQueryCDDB& q_;
  bool userBreak_ = false;
};

std::unique_ptr<TCddbLink> MakeCddbpLink(TQueryCDDB& q);
std::unique_ptr<TCddbLink> MakeHttpLink(TQueryCDDB& q);
bool IsMultiLineCode(int code);
