// cadenzo-cli freedb: looks one disc up in freedb and prints each match as a JSON line.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "CliCommon.h"
#include "cdaudio/CddbProtocol.h"
#include "core/Settings.h"

namespace {
// TrackCount decides how many track entries are written. QStringList::value gives an empty string
// for any index past the end of the names list.
QJsonObject MatchJson(const TCDDBDataOut& m) {
  QJsonArray tracks;
  for (int j = 0; j < m.TrackCount; ++j)
    tracks.append(QJsonObject{{QStringLiteral("artist"), m.TrackArtists.value(j)},
                              {QStringLiteral("title"), m.TrackTitles.value(j)}});
  // The disc id is written as eight lowercase hex digits; for example, 0x1a2b3c becomes
  // "001a2b3c".
  return {{QStringLiteral("category"), m.Category},
          {QStringLiteral("discid"), QString::asprintf("%08x", m.DiscId)},
          {QStringLiteral("dtitle"), m.DTitle},
          {QStringLiteral("artist"), m.AlbumArtist},
          {QStringLiteral("album"), m.Album},
          {QStringLiteral("year"), m.Year},
          {QStringLiteral("genre"), m.Genre},
          {QStringLiteral("tracks"), tracks}};
}
}  // namespace

int FreedbLookup(QStringList args) {
  ReadIniSettings();
  std::unique_ptr<TQueryCDDB> q = TQueryCDDB::FromSettings();
  QString server = Settings()->FreedbServerName;
  while (!args.isEmpty() && args.front().startsWith(QStringLiteral("--"))) {
    const QString option = args.takeFirst();
    if (option == QStringLiteral("--http")) q->UseHTTP = true;
    else if (option == QStringLiteral("--server") && !args.isEmpty()) server = args.takeFirst();
    else return Usage();
  }
  q->SetServer(server);
  TCDDBDataIn disc;
  bool ok = args.size() >= 3;
  // The disc id is read as hexadecimal, and the track count that follows is read as decimal.
  if (ok) disc.DiscId = args.takeFirst().toUInt(&ok, 16);
  if (ok) disc.TrackCount = args.takeFirst().toInt(&ok);
  // After the id and count, exactly TRACKS offsets plus SECONDS must remain. For example, TRACKS 3
  // needs four more arguments.
  if (!ok || disc.TrackCount < 1 || disc.TrackCount > 99 || args.size() != disc.TrackCount + 1) return Usage();
  for (int t = 0; ok && t < disc.TrackCount; ++t) disc.TrackOffsets.push_back(args.takeFirst().toUInt(&ok));
  if (ok) disc.DiscSeconds = args.takeFirst().toInt(&ok);
  if (!ok) return Usage();
  disc.FirstTrack = 1;
  q->Discs.push_back(disc);
  // If the exchange fails, the status is 1 and no lines are printed.
  if (RunQuery(*q) != 0) return 1;
  // Only one disc was queued, so its matches are the only ones to print.
  for (const TCDDBDataOut& m : q->Discs[0].Matches)
    Out(QString::fromUtf8(QJsonDocument(MatchJson(m)).toJson(QJsonDocument::Compact)));
  return 0;
}
