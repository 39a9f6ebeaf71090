/*
 * Serves the D-Bus interface. The constructor exports every public slot at the object path, then
 * claims the service name, undoing the export if the name is taken; the destructor unregisters
 * only when both succeeded. Each slot first checks through callerAllowed that the sender runs
 * under the same uid, and playback slots then check through needPlayer that a player exists. A
 * failed check sends an error reply and the slot returns an empty or zero value. Row lists from
 * the library are capped at kMaxRows.
 */
#include "automation/AutomationBus.h"

#include <unistd.h>

#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QFileInfo>

#include "Comps/Trace.h"
#include "core/FileNames.h"
#include "core/Settings.h"
#include "library/DBPlus.h"
#include "library/SongRows.h"
#include "playback/FullPlayer.h"
#include "scanning/CdDisc.h"
#include "scanning/SongStore.h"

namespace {
// For example, a FindTracks limit of 50000 becomes 10000, and 0 or a negative limit becomes 1.
constexpr int kMaxRows = 10000;
const QString kNotAllowed = QStringLiteral("org.cadenzo.Error.NotAllowed");
}  // namespace

TAutomationBus::TAutomationBus(TFullPlayer* player, const QDBusConnection& bus) : player_(player), bus_(bus) {
  // Registered before the object is exported, so these list types can be marshalled in replies.
  qDBusRegisterMetaType<QList<QVariantMap>>();
  qDBusRegisterMetaType<QList<QStringList>>();
  if (!bus_.isConnected()) {
    Trace(TraceCat::Scripts, QStringLiteral("Automation: no session bus"));
    return;
  }
  // When the export fails the name is never claimed and registered_ stays false.
  if (!bus_.registerObject(QLatin1String(kObjectPath), this, QDBusConnection::ExportAllSlots)) return;
  registered_ = bus_.registerService(QLatin1String(kServiceName));
  if (!registered_) {
    bus_.unregisterObject(QLatin1String(kObjectPath));
    Trace(TraceCat::Scripts, QStringLiteral("Automation: the name %1 is taken").arg(QLatin1String(kServiceName)));
  }
}

TAutomationBus::~TAutomationBus() {
  if (!registered_) return;
  bus_.unregisterService(QLatin1String(kServiceName));
  bus_.unregisterObject(QLatin1String(kObjectPath));
}

bool TAutomationBus::callerAllowed() {
  // Direct C++ calls, not made through D-Bus, are always allowed.
  if (!calledFromDBus()) return true;
  const QDBusReply<uint> uid = connection().interface()->serviceUid(message().service());
  // A failed uid lookup counts as a refusal.
  if (uid.isValid() && uid.value() == ::getuid()) return true;
  sendErrorReply(kNotAllowed, QStringLiteral("Only the user running Cadenzo may drive it."));
  return false;
}

bool TAutomationBus::needPlayer() {
  if (player_) return true;
  // The error reply goes only to a bus call; a direct call just gets false.
  if (calledFromDBus()) sendErrorReply(QStringLiteral("org.cadenzo.Error.NoPlayer"), QStringLiteral("The player is not running."));
  return false;
}

QString TAutomationBus::Version() { return callerAllowed() ? QStringLiteral("1.4.1") : QString(); }

void TAutomationBus::Play() {
  if (callerAllowed() && needPlayer()) player_->Play();
}
void TAutomationBus::Pause() {
  // Pauses only while playing and not already paused, so a repeated Pause never resumes through
  // TogglePause.
  if (callerAllowed() && needPlayer() && player_->IsPlaying() && !player_->IsPaused()) player_->TogglePause();
}
void TAutomationBus::Stop() {
  if (callerAllowed() && needPlayer()) player_->Stop();
}
void TAutomationBus::Next() {
  if (callerAllowed() && needPlayer()) player_->Next();
}
void TAutomationBus::Previous() {
  if (callerAllowed() && needPlayer()) player_->Previous();
}

int TAutomationBus::AddTracks(const QStringList& paths, bool playNow) {
  if (!callerAllowed() || !needPlayer()) return 0;
  TSongRefs songs;
  for (const QString& given : paths) {
    QString disc;
    int track = 0;
    // CD track paths are kept as given and not checked on disk; other paths are made absolute and
    // must be existing files.
    const bool cd = ParseCdTrackPath(given, &disc, &track);
    const QString path = cd ? given : AbsolutePath(given);
    if (!cd && !PathIsFile(path)) continue;  // only files that are there
    TSongRef song = MakeRef<TSongListData>();
    // A nonzero result means the song could not be loaded; that path is skipped without an error.
    if (LoadSongForPath(path, *song, {}, false, true, false, true) != 0) continue;
    songs.push_back(std::move(song));
  }
  // Nothing loaded: 0, and Now Playing is unchanged.
  if (songs.empty()) return 0;
  // Added songs start at the old count; with 5 entries the first one added is index 5, which
  // playNow plays.
  const int before = player_->Count();
  player_->AddSongs(Borrow(songs), false, false, false);
  if (playNow) {
    player_->SetCurrentIndex(before);
    player_->Play();
  }
  // The number added, which can be less than the number of paths.
  return static_cast<int>(songs.size());
}

QStringList TAutomationBus::NowPlaying() {
  QStringList paths;
  if (!callerAllowed() || !needPlayer()) return paths;
  for (int i = 0; i < player_->Count(); ++i)
    if (const TSongListData* s = player_->Song(i)) paths << s->SongPath;
  return paths;
}

// -1 also when the caller is refused or there is no player.
int TAutomationBus::CurrentIndex() { return callerAllowed() && needPlayer() ? player_->CurrentIndex : -1; }

int TAutomationBus::TrackCount() {
  if (!callerAllowed()) return 0;
  auto q = OpenString(QStringLiteral("SELECT COUNT(*) FROM Songs"));
  // 0 when the query fails or yields no row; no player is needed.
  return q && !q->Eof() ? static_cast<int>(q->Int(0)) : 0;
}

QList<QVariantMap> TAutomationBus::FindTracks(const QString& text, int limit) {
  QList<QVariantMap> rows;
  if (!callerAllowed()) return rows;
  // The caller's text is a value, never part of the statement.
  const QString pattern = u'%' + QString(text).replace(u'\\', QStringLiteral("\\\\")).replace(u'%', QStringLiteral("\\%")).replace(u'_', QStringLiteral("\\_")) + u'%';
  const TSongRefs songs = LoadSongs(
      QStringLiteral(" AND (Songs.SongTitle LIKE ? ESCAPE '\\' OR Artists.Artist LIKE ? ESCAPE '\\' OR Albums.Album LIKE ? ESCAPE '\\')"
                     " ORDER BY Songs.ID LIMIT ?"),
      {pattern, pattern, pattern, std::clamp(limit, 1, kMaxRows)});
  for (const TSongRef& s : songs)
    rows.append(QVariantMap{{QStringLiteral("ID"), s->ID},
                            {QStringLiteral("Title"), s->SongTitle},
                            {QStringLiteral("Artist"), s->Artist},
                            {QStringLiteral("Album"), s->Album},
                            {QStringLiteral("Path"), s->SongPath},
                            {QStringLiteral("Length"), s->SongLength}});
  return rows;
}

QList<QStringList> TAutomationBus::ExecuteSQL(const QString& sql) {
  QList<QStringList> rows;
  if (!callerAllowed()) return rows;
  if (!Settings()->AllowSqlOnBus) {
    sendErrorReply(kNotAllowed, QStringLiteral("Raw SQL is not offered on the bus; scripts run inside Cadenzo may use it, or set "
                                               "AllowSqlOnBus=1 in the [Automation] section of Cadenzo.ini."));
    return rows;
  }
  auto q = OpenString(sql, {}, false);
  if (!q) {
    sendErrorReply(QStringLiteral("org.cadenzo.Error.Failed"), QStringLiteral("The statement failed: ") + LibraryError());
    return rows;
  }
  // Rows beyond kMaxRows are dropped without notice; each field is returned as a string.
  for (; !q->Eof() && rows.size() < kMaxRows; q->Next()) {
    QStringList row;
    for (int c = 0; c < q->FieldCount(); ++c) row << q->Str(c);
    rows.append(row);
  }
  return rows;
}
