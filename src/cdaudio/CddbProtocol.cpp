/*
 * Runs the freedb conversation over whichever link RunQuery creates. For each disc it sends a cddb
 * query and turns the reply into matches. It then sends a cddb read for each match and parses the
 * returned entry into it. Exchange does the work between the link's Open and the Close that
 * RunQuery always calls afterwards. Failures set LastError, and RunQuery reports them in one error
 * dialog.
 */
#include "cdaudio/CddbProtocol.h"

#include <QUrl>

#include "Comps/DialogService.h"
#include "Comps/Progress.h"
#include "Comps/Trace.h"
#include "cdaudio/CddbEntry.h"
#include "cdaudio/CddbTransport.h"

QString CddbQueryCommand(const TCDDBDataIn& disc) {
  // Example: id 0x1a2b3c, 3 tracks, offsets 150, 12000 and 24000, and 900 seconds give "cddb query
  // 001a2b3c 3 150 12000 24000 900".
  QString cmd = QString::asprintf("cddb query %08x %d", disc.DiscId, disc.TrackCount);
  for (quint32 offset : disc.TrackOffsets) cmd += QLatin1Char(' ') + QString::number(offset);
  return cmd + QLatin1Char(' ') + QString::number(disc.DiscSeconds);
}

QString CddbReadCommand(const QString& category, quint32 discId) {
  return QStringLiteral("cddb read ") + category + QString::asprintf(" %08x", discId);
}

QString CddbHelloField(const QString& text) {
  QString field = text.simplified();
  // simplified trims and collapses whitespace first, so "  my  host " becomes "my_host"; an empty
  // field becomes "unknown" so the hello keeps four words.
  field.replace(QLatin1Char(' '), QLatin1Char('_'));
  return field.isEmpty() ? QStringLiteral("unknown") : field;
}

namespace {
// Each word is percent-encoded alone, so a '+' inside a word becomes %2B and only the joins are
// literal '+', the form encoding of a space.
QByteArray EncodedWords(const QStringList& words) {
  QByteArrayList parts;
  for (const QString& w : words) parts << QUrl::toPercentEncoding(w);
  return parts.join('+');
}

// "category discid title" (the part of a query reply after the code, or a line of the list).
bool ParseMatchLine(const QString& text, TCDDBDataOut* match) {
  // Example: "rock 7a0b2c09 Artist / Album" gives category "rock", id 0x7a0b2c09 and title "Artist
  // / Album"; a non-hexadecimal id or an empty category rejects the line.
  const QStringList words = text.trimmed().split(QLatin1Char(' '));
  if (words.size() < 2) return false;
  bool ok = false;
  match->Category = words[0];
  match->DiscId = words[1].toUInt(&ok, 16);
  match->DTitle = words.mid(2).join(QLatin1Char(' '));
  return ok && !match->Category.isEmpty();
}

std::vector<TCDDBDataOut> MatchesOfReply(const TCddbReply& r) {
  std::vector<TCDDBDataOut> matches;
  TCDDBDataOut m;
  // On 200, the single match sits on the first line after the code and its space (mid(4)); 210 and
  // 211 list matches in the multi-line part. Any other code gives an empty list.
  if (r.Code.Code == 200) {
    if (ParseMatchLine(r.Line.mid(4), &m)) matches.push_back(m);
  } else if (IsMultiLineCode(r.Code.Code)) {
    for (const QString& line : r.Lines) {
      if (line.isEmpty() || line.startsWith(QLatin1Char('.'))) break;
      if (ParseMatchLine(line, &m)) matches.push_back(m);
    }
  }
  return matches;
}

// A reply that ends the exchange rather than one disc's look-up: no handshake, or the server
// refused the command itself.
bool IsFatalCode(const TCddbCode& c) { return c.Code == 409 || c.Class == 5 || c.Class < 0; }

// 0, 1 (stopped between steps) or -1 (LastError says why).
int Exchange(TQueryCDDB& q, TCddbLink& link) {
  ProgressSetText(QStringLiteral(" - Opening connection..."), {}, 0);
  if (!link.Open()) return -1;
  const int discs = static_cast<int>(q.Discs.size());
  for (int i = 0; i < discs; ++i) {
    TCDDBDataIn& disc = q.Discs[static_cast<size_t>(i)];
    // A stop seen here returns 1 with no error; a stop seen inside the link fails the command
    // instead, so Exchange returns -1.
    if (q.ShouldStop()) return 1;
    ProgressSetText(QStringLiteral("Freedb query for %s (%d of %d)"), {disc.ShownLabel(), i + 1, discs}, discs);
    ProgressSetPosition(i);
    ProgressPushStage(1);
    // The custom deleter pops the stage pushed above whenever this iteration ends, including the
    // early returns.
    const std::unique_ptr<void, void (*)(void*)> stage(&disc, [](void*) { ProgressPopStage(); });
    Trace(TraceCat::CD, QStringLiteral("FREEDB: Sending query for disc %1").arg(i + 1));
    TCddbReply r;
    if (!link.Command(CddbQueryCommand(disc), &r)) return -1;
    // Only fatal codes end the exchange; a disc without matches keeps an empty Matches list and
    // the loop goes on.
    if (IsFatalCode(r.Code)) {
      q.LastError = r.Line;
      q.Error = true;
      return -1;
    }
    disc.Matches = MatchesOfReply(r);
    const int count = static_cast<int>(disc.Matches.size());
    ProgressSetText(QStringLiteral(" - Retrieving result %d of %d"), {0, count}, count);
    for (int j = 0; j < count; ++j) {
      if (q.ShouldStop()) return 1;
      TCDDBDataOut& match = disc.Matches[static_cast<size_t>(j)];
      Trace(TraceCat::CD, QStringLiteral("FREEDB: Querying match %1").arg(j + 1));
      if (!link.Command(CddbReadCommand(match.Category, match.DiscId), &r)) return -1;
      // Only a 210 reply is parsed; otherwise the match keeps its query-line fields and an empty
      // Entry.
      if (r.Code.Code == 210) {
        match.Entry = r.Lines.join(QLatin1Char('\n'));
        ParseXmcdEntry(match);
      }
      ProgressSetPosition(j + 1);
    }
  }
  Trace(TraceCat::CD, "FREEDB: Sending quit");
  // Over HTTP each command is a separate request, so quit is sent only on a CDDBP connection.
  if (!q.UseHTTP) {
    TCddbReply bye;
    (void)link.Command(QStringLiteral("quit"), &bye);  // the answer changes nothing
  }
  return 0;
}
}  // namespace

QByteArray CddbHttpUrl(const TQueryCDDB& q, const QString& command, int protocolLevel) {
  // A server containing a colon is taken as an IPv6 address and bracketed; other names are
  // converted to their ASCII (ACE) form.
  const QByteArray host = q.Server.contains(QLatin1Char(':')) ? '[' + q.Server.toLatin1() + ']' : QUrl::toAce(q.Server);
  const QStringList hello = {CddbHelloField(q.UserName), CddbHelloField(q.UserDomain), CddbHelloField(q.ClientName),
                             CddbHelloField(q.ClientVersion)};
  return "http://" + host + ':' + QByteArray::number(q.Port) + q.HttpPath.toUtf8() +
         "?cmd=" + EncodedWords(command.split(QLatin1Char(' '), Qt::SkipEmptyParts)) + "&hello=" + EncodedWords(hello) +
         "&proto=" + QByteArray::number(protocolLevel);
}

int RunQuery(TQueryCDDB& q) {
  q.Error = false;
  q.LastError.clear();
  // The link lives for the whole exchange; Close runs after every outcome, including stops and
  // failures.
  std::unique_ptr<TCddbLink> link = q.UseHTTP ? MakeHttpLink(q) : MakeCddbpLink(q);
  const int result = Exchange(q, *link);
  link->Close();
  if (result >= 0) return result;
  // When LastError is empty, the last reply's first line serves as the reason; a stop (1) returns
  // without a dialog.
  const QString reason = q.LastError.isEmpty() ? q.ReplyText : q.LastError;
  MessageDialog(QStringLiteral("There was an error while connecting to FreeDB: ") + reason, mtError, Btn(mbOK));
  return -1;
}
