#pragma once
// The freedb exchange over the CDDB line protocol (CDDBP, a TCP connection) or HTTP (one GET
// of the server's CGI per command), protocol level 6 (UTF-8) with level 5 (Latin-1) when the
// server refuses 6.
//
// Limits on what a server sends: a reply line is at most kCddbMaxLineBytes, a whole reply
// (an entry with its lines) at most kCddbMaxReplyBytes; more fails the exchange with a message
// that says so. Every command is traced "FREEDB: Send: '…'", every reply "FREEDB: Received: '…'".
//
// Threads: runs on the calling thread (a worker), blocking; the terminate request (or the
// query's StopRequested) is asked before each reply read, disc and match and while waiting.
#include <QByteArray>
#include <QString>

#include "cdaudio/CddbTypes.h"

constexpr int kCddbMaxLineBytes = 4096;
constexpr int kCddbMaxReplyBytes = 1024 * 1024;
// The reasons given when a limit is broken.
QString TooLongLineText();
QString TooLargeReplyText();

// Looks up every disc of the query and reads each match's entry. 0 finished, 1 stopped by a
// terminate request between steps, -1 failed: the failure was shown ("There was an error while
// connecting to FreeDB: " + the reason) and is in LastError.
int RunQuery(TQueryCDDB& q);

// The command texts (disc ids as 8 lower-case hexadecimal digits).
QString CddbQueryCommand(const TCDDBDataIn& disc);
QString CddbReadCommand(const QString& category, quint32 discId);
// The HTTP request URL of a command: the command's words and the hello fields percent-encoded,
// joined by "+".
QByteArray CddbHttpUrl(const TQueryCDDB& q, const QString& command, int protocolLevel);
// A hello field: blanks would split it, so they become "_".
QString CddbHelloField(const QString& text);
