/*
 * Loads discs awaiting a CDDB lookup (or one given media) from the library into a query, and
 * writes each disc's chosen match back. ParseTOCData turns a stored TOC string into track offsets,
 * and QueryFromLibrary builds the query's discs from the Medias table. ApplyResults walks the
 * discs and hands each valid choice to ApplyDisc. ApplyDisc writes the artists, album, genre, song
 * rows and memos, updates the media's label and query state, writes the CD title file, and updates
 * any open list records on the main thread.
 */
#include "cdaudio/CddbApply.h"

#include "Comps/MainThread.h"
#include "Comps/Progress.h"
#include "Comps/Trace.h"
#include "scanning/CDTitleFile.h"
#include "core/EventHub.h"
#include "library/ArtistsManage.h"
#include "library/DBPlus.h"
#include "library/Lists.h"
#include "library/SongData.h"
#include "scanning/MediaManage.h"


// The first word is ignored, the second is the first track and the third the last. Then come four
// words per entry, the last three of each being minutes, seconds and frames: 2, 30, 10 gives 2 *
// 4500 + 30 * 75 + 10 = 11260 frames.
bool ParseTOCData(const QString& toc, TCDDBDataIn* disc) {
  const QStringList words = toc.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  std::vector<int> n;
  for (const QString& w : words) n.push_back(w.toInt());
  if (n.size() < 3) return false;
  const int first = n[1];
  const int count = n[2] - first + 1;
  // Between 1 and 99 tracks, with words for every track entry plus the lead-out entry: tracks 1 to
  // 2 need 3 + 4 * 3 = 15 words.
  if (count < 1 || count > 99 || n.size() < 3 + 4 * static_cast<size_t>(count + 1)) return false;
  auto frames = [&](int entry) {
    const size_t at = 3 + 4 * static_cast<size_t>(entry);
    return static_cast<quint32>(n[at + 1] * 4500 + n[at + 2] * 75 + n[at + 3]);
  };
  disc->FirstTrack = first;
  disc->TrackCount = count;
  disc->TrackOffsets.clear();
  for (int t = 0; t < count; ++t) disc->TrackOffsets.push_back(frames(t));
  // The disc length comes from the lead-out entry, in whole seconds rounded down.
  disc->DiscSeconds = static_cast<int>(frames(count) / 75);
  return true;
}

std::unique_ptr<TQueryCDDB> QueryFromLibrary(int idMedia) {
  std::unique_ptr<TQueryCDDB> q = TQueryCDDB::FromSettings();
  const QString columns = QStringLiteral("SELECT IDMedia, ShowLabel, CDDBId, SerialNumber, TOCData FROM Medias ");
  // An idMedia of -1 selects every audio CD not yet queried (CDDBQueryState 0); any other value
  // selects just that media.
  std::unique_ptr<TQueryPlus> rows =
      idMedia == -1 ? OpenString(columns + QStringLiteral("WHERE IsAudioCD=1 AND CDDBQueryState=0"))
                    : OpenString(columns + QStringLiteral("WHERE IDMedia=?"), {idMedia});
  for (; rows && !rows->Eof(); rows->Next()) {
    TCDDBDataIn disc;
    disc.IDMedia = static_cast<int>(rows->Int(0));
    disc.Label = rows->Str(1);
    disc.DiscId = static_cast<quint32>(rows->Int(2));
    disc.SerialNumber = static_cast<qint32>(rows->Int(3));
    const bool ok = ParseTOCData(rows->Str(4), &disc);
    q->Discs.push_back(std::move(disc));
    // A disc whose TOC does not parse is still added to the query, and the rows after it are not
    // read.
    if (!ok) {
      Trace(TraceCat::CD, "FREEDB: Terminating - Incorrect TOC.");
      break;
    }
  }
  return q;
}

namespace {
// The values written for one track slot of a match.
struct TSlotValues {
  int ArtistId = -1;
  QString Artist;
  QString Title;
};

QString GenreNameOf(const TCDDBDataOut& m) {
  if (!m.Genre.isEmpty()) return m.Genre;
  // Without a genre name the category is used, with "newage" spelt "new age".
  return m.Category == QLatin1String("newage") ? QStringLiteral("new age") : m.Category;
}

// The extended text as the track's memo: added once, after what the memo already says.
void AddMemo(int idMedia, int audioTrack, const QString& text) {
  std::unique_ptr<TQueryPlus> song = OpenString(QStringLiteral("SELECT ID FROM Songs WHERE IDMedia=? AND AudioCDTrack=?"),
                                                {idMedia, audioTrack});
  if (!song || song->Eof()) return;
  const qint64 id = song->Int(0);
  std::unique_ptr<TQueryPlus> memo = OpenString(QStringLiteral("SELECT MemoText FROM Memos WHERE IdSong=? AND MemoType=?"),
                                                {id, kMemoFreedbExtended});
  // A song without this memo gets it inserted; an existing memo that already contains the text is
  // left alone, so applying twice adds nothing. Otherwise the text is appended after a line break.
  if (!memo || memo->Eof()) {
    ExecuteString(QStringLiteral("INSERT INTO Memos (IdSong, MemoType, MemoText) VALUES (?, ?, ?)"),
                  {id, kMemoFreedbExtended, text});
  } else if (!memo->Str(0).contains(text)) {
    ExecuteString(QStringLiteral("UPDATE Memos SET MemoText=MemoText || ? WHERE IdSong=? AND MemoType=?"),
                  {QStringLiteral("\r\n") + text, id, kMemoFreedbExtended});
  }
}

// Track j of the title file: the artist before " / " when there is one, and a title that holds
// " - " gets the disc artist, so reading it back does not split it there.
QString TitleFileTrack(const TCDDBDataOut& m, int j) {
  const QString& title = m.TrackTitles.value(j);
  // Track artist "A" and title "B" give "A / B"; with no track artist, a title "Intro - Live" gets
  // the album artist in front.
  if (!m.TrackArtists.value(j).isEmpty()) return m.TrackArtists[j] + QStringLiteral(" / ") + title;
  if (!title.contains(QLatin1String(" - "))) return title;
  return m.AlbumArtist + QStringLiteral(" / ") + title;
}

void WriteTitleFile(const TCDDBDataIn& disc, const TCDDBDataOut& m) {
  TCDTitleSection s;
  s.Artist = m.AlbumArtist;
  s.Title = m.Album;
  s.Year = m.Year;
  s.Genre = m.Genre;
  for (int j = 0; j < m.TrackCount; ++j) s.Tracks << TitleFileTrack(m, j);
  QString error;
  if (!WriteCDTitleSection(disc.SerialNumber, s, &error))
    Trace(TraceCat::CD, QStringLiteral("Exception while writing to CDPlayer.ini: ") + error);
}

// The list's records of the disc take the values (main thread: the views own them).
void UpdateRecords(const std::vector<TSongListData*>& tracks, const TCDDBDataIn& disc, const TCDDBDataOut& m,
                   int albumArtistId, int albumId, int genreId, const std::vector<TSlotValues>& slots) {
  // Records are matched by media and by slot AudioCDTrack - FirstTrack; records of other media or
  // outside the slots stay untouched, and one TracksChanged carries all changed records, none when
  // nothing changed.
  RunOnMainThread([&] {
    std::vector<TSongListData*> changed;
    for (TSongListData* song : tracks) {
      const int j = song->AudioCDTrack - disc.FirstTrack;
      if (song->IDMedia != disc.IDMedia || j < 0 || j >= static_cast<int>(slots.size())) continue;
      song->AlbArt = m.AlbumArtist;
      song->IDAlbArt = albumArtistId;
      song->Artist = slots[j].Artist;
      song->IDArtist = slots[j].ArtistId;
      song->IDAlbum = albumId;
      song->Album = m.Album;
      song->SongTitle = slots[j].Title;
      song->SetSongOrder(j);
      if (m.Year >= 0) song->SetYear(m.Year);
      if (genreId >= 0) song->SetGenre(genreId);
      changed.push_back(song);
    }
    if (!changed.empty()) Q_EMIT Events().TracksChanged(changed);
  });
}

void ApplyDisc(const TCDDBDataIn& disc, const TCDDBDataOut& m, const std::vector<TSongListData*>* tracks) {
  const int media = disc.IDMedia;
  int albumArtistId = -1, albumId = -1;
  // Artist and album are found or created only for a media id of 1 or more; otherwise both ids
  // stay -1.
  if (media >= 1) {
    albumArtistId = FindOrCreateArtist(m.AlbumArtist, false);
    albumId = FindOrCreateAlbum(albumArtistId, m.Album, false);
  }
  ExecuteString(QStringLiteral("UPDATE Medias SET ShowLabel=? WHERE IDMedia=?"),
                {m.AlbumArtist + QStringLiteral(" - ") + m.Album, media});
  LoadMediaCache();
  const int genreId = GenreIdOfName(GenreNameOf(m), false);
  std::vector<TSlotValues> slots;
  for (int j = 0; j < m.TrackCount; ++j) {
    TSlotValues v;
    const QString& artist = m.TrackArtists.value(j);
    v.Artist = artist.isEmpty() ? m.AlbumArtist : artist;
    // A track without its own artist takes the album artist's id; for a media id of 0 or less the
    // id is -1.
    v.ArtistId = media > 0 ? (artist.isEmpty() ? albumArtistId : FindOrCreateArtist(artist, false)) : -1;
    v.Title = m.TrackTitles.value(j);
    ProgressSetText(QStringLiteral(" - song: %s"), {v.Title}, 0);
    QString sql = QStringLiteral("UPDATE Songs SET IDArtist=?, IDAlbum=?, SongTitle=?, SongOrder=?");
    QVariantList params{v.ArtistId, albumId, v.Title, j};
    if (m.Year >= 0) {
      sql += QStringLiteral(", Year=?");
      params << m.Year;
    }
    if (genreId >= 0) {
      sql += QStringLiteral(", Genre=?");
      params << genreId;
    }
    // Rows are keyed by AudioCDTrack = slot + FirstTrack, so slot 0 of a disc starting at track 1
    // updates track 1. Year and genre are set only when known (0 or more), leaving stored ones
    // otherwise.
    ExecuteString(sql + QStringLiteral(" WHERE IDMedia=? AND AudioCDTrack=?"), params << media << j + disc.FirstTrack);
    if (!m.TrackExtended.value(j).isEmpty()) AddMemo(media, j + disc.FirstTrack, m.TrackExtended[j]);
    slots.push_back(v);
  }
  if (tracks) UpdateRecords(*tracks, disc, m, albumArtistId, albumId, genreId, slots);
  // Marks the media as queried and stores the chosen entry.
  ExecuteString(QStringLiteral("UPDATE Medias SET CDDBQueryState=1, CDDBQueryResult=? WHERE IDMedia=?"), {m.Entry, media});
  WriteTitleFile(disc, m);
  // For a negative media id a drive update is started after the title file is written.
  if (media < 0) StartDriveUpdate();
}
}  // namespace

int ApplyResults(TQueryCDDB& query, const std::vector<TSongListData*>* tracks) {
  const int discs = static_cast<int>(query.Discs.size());
  for (int i = 0; i < discs; ++i) {
    if (query.ShouldStop()) break;
    const TCDDBDataIn& disc = query.Discs[static_cast<size_t>(i)];
    // Discs without a chosen match inside their match list are skipped.
    if (disc.ChosenMatch < 0 || disc.ChosenMatch >= static_cast<int>(disc.Matches.size())) continue;
    ProgressSetText(QStringLiteral("Updating media %s (%d of %d)"), {disc.ShownLabel(), i + 1, discs}, discs);
    ApplyDisc(disc, disc.Matches[static_cast<size_t>(disc.ChosenMatch)], tracks);
  }
  // The result is 0 in every case, including when ShouldStop ends the loop early.
  return 0;
}
