/*
 * Gives the text of each track-list cell and applies in-place cell edits to a TSongListData record
 * and the library. CellText picks a field by column tag. ApplyCellEdit checks that the column can
 * be edited, parses the typed text and then either calls the library's edit functions or writes
 * one Songs column itself through StoreField, which also tells the tracks-changed hook. File
 * renames and moves go through a mover function installed by SetTrackFileMover, which is kept
 * under gMoverMutex. The status line sums tracks into TTrackTotals.
 */
#include "navigation/TrackCells.h"

#include <QLocale>
#include <climits>
#include <mutex>
#include <optional>

#include "core/FileNames.h"
#include "library/ArtistsManage.h"
#include "library/DBPlus.h"
#include "library/Lists.h"
#include "library/SongData.h"
#include "library/SongFormat.h"
#include "navigation/NodeKinds.h"
#include "scanning/MediaManage.h"

namespace {
std::mutex gMoverMutex;
// Empty until SetTrackFileMover installs a function; it is read and written only under
// gMoverMutex.
TTrackFileMover gMover;

QString NumberOrEmpty(qint64 value) { return value > 0 ? QString::number(value) : QString(); }

QString TitleText(const TSongListData& s, int nodeKind, int row) {
  int number = -1;
  switch (KindInfo(nodeKind).TitleNumber) {
    // The stored positions count from 0, so the first one shows as "1. "; a negative value or kind
    // None leaves the title without a number.
    case TTitleNumber::Position: number = s.ListPosition >= 0 ? s.ListPosition + 1 : -1; break;
    case TTitleNumber::Row: number = row >= 0 ? row + 1 : -1; break;
    case TTitleNumber::Track: number = s.SongOrder >= 0 ? s.SongOrder + 1 : -1; break;
    case TTitleNumber::None: break;
  }
  return number > 0 ? QString::number(number) + QStringLiteral(". ") + s.SongTitle : s.SongTitle;
}

// A number typed into a cell: empty gives emptyValue; text that is not a number gives nothing.
std::optional<qint64> ParseNumber(const QString& text, qint64 emptyValue) {
  // Uses toInt, so text outside int's range fails to parse just like non-numbers. An empty cell
  // returns emptyValue, not nullopt.
  const QString t = text.trimmed();
  if (t.isEmpty()) return emptyValue;
  bool ok = false;
  const int n = t.toInt(&ok);
  return ok ? std::optional<qint64>(n) : std::nullopt;
}

// One column of one track: the record's field first, then its library row.
bool StoreField(TSongListData& s, const QString& assignment, const QVariantList& values) {
  // Callers change the record before this is called. The UPDATE only runs for tracks with an ID
  // above 0; other tracks change in memory only and still notify the hook. A failed UPDATE returns
  // false without telling the hook.
  if (s.ID > 0 && !ExecuteString(QStringLiteral("UPDATE Songs SET ") + assignment + QStringLiteral(" WHERE ID = ?"),
                                 QVariantList(values) << s.ID))
    return false;
  TellTracksChanged({&s});
  return true;
}

bool StoreInt(TSongListData& s, int32_t& field, const QString& assignment, qint64 value) {
  // Out-of-range or unchanged values return false before anything is written.
  if (value < INT_MIN || value > INT_MAX || field == value) return false;
  field = static_cast<int32_t>(value);
  return StoreField(s, assignment, {value});
}

bool EditTitle(TSongListData& s, QString text, int nodeKind) {
  int32_t order = s.SongOrder;
  if (TitleShowsTrackNumber(nodeKind)) {
    int digits = 0;
    while (digits < text.size() && text.at(digits).isDigit() && text.at(digits).unicode() < 128) ++digits;
    if (digits > 0 && digits < text.size() && text.at(digits) == u'.') {
      bool ok = false;
      const int number = text.left(digits).toInt(&ok);
      if (!ok) return false;
      TSongListData probe;
      // The number goes through SetSongOrder on a scratch record, so that setter's handling
      // applies without changing s before the comparison below.
      probe.SetSongOrder(number - 1);
      order = probe.SongOrder;
      text.remove(0, digits + 1);
      if (text.startsWith(u' ')) text.remove(0, 1);
    }
  }
  if (text == s.SongTitle && order == s.SongOrder) return false;
  s.SongTitle = text;
  s.SongOrder = order;
  return StoreField(s, QStringLiteral("SongTitle = ?, SongOrder = ?"), {text, order});
}

bool MoveFile(TSongListData& s, const QString& newPath) {
  // The comparison ignores case, so a change only in letter case counts as no change.
  if (newPath.isEmpty() || newPath.compare(s.SongPath, Qt::CaseInsensitive) == 0) return false;
  TTrackFileMover mover;
  {
    std::lock_guard<std::mutex> lock(gMoverMutex);
    // The mover is copied under the lock and called outside it, so the lock is not held during the
    // file operation.
    mover = gMover;
  }
  return mover && mover(s, newPath);
}
}  // namespace

bool TitleShowsTrackNumber(int kind) { return KindInfo(kind).TitleNumber == TTitleNumber::Track; }

// With no slash, lastIndexOf gives -1, so the whole path is returned.
QString FileNamePart(const QString& path) { return path.mid(path.lastIndexOf(u'/') + 1); }

QString FileExtensionLower(const QString& path) {
  const QString name = FileNamePart(path);
  const qsizetype dot = name.lastIndexOf(u'.');
  return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

QString DisplayPath(const TSongListData& s) { return DisplayPath(s.SongPath, s.IDMedia); }

QString DisplayPath(const QString& songPath, int idMedia) {
  if (!songPath.startsWith(u'?')) return ShownPath(songPath);
  // The "?" and the character after it are dropped; for example, "?:/music/a.mp3" shows the
  // caption in brackets followed by "/music/a.mp3".
  return u'[' + MediaCaptionOfId(idMedia) + u']' + ShownPath(songPath.mid(2));
}

QString CellText(TSongListData& s, int tag, int nodeKind, int row) {
  switch (tag) {
    case ctTitle: return TitleText(s, nodeKind, row);
    case ctArtist: return s.Artist;
    case ctAlbum: return s.Album;
    case ctFilename: return ShownPath(FileNamePart(s.SongPath));
    case ctLength: return FormatDuration(s.SongLength);
    case ctYear: return NumberOrEmpty(s.Year);
    case ctGenre: return s.GetGenreName();
    case ctPlayed: return QString::number(s.PlayCounter);
    case ctLastPlayed:
      return s.LastTimePlayed != 0 ? QLocale().toString(DayNumberToDateTime(s.LastTimePlayed), QLocale::ShortFormat)
                                   : QString();
    case ctTrack: return s.SongOrder >= 0 ? QString::number(s.SongOrder + 1) : QString();
    case ctRating: return {};  // drawn as stars
    case ctBitrate: return FormatBitrate(s.BitRate);
    case ctMedia: return MediaCaptionOfId(s.IDMedia);
    case ctCustom1: return s.Custom1;
    case ctCustom2: return s.Custom2;
    case ctCustom3: return s.Custom3;
    case ctFileSize: return FormatFileSize(s.FileLength);
    case ctBPM: return NumberOrEmpty(s.BPM);
    case ctSampleRate: return FormatNumber(s.SamplingFrequency);
    case ctChannels: return FormatChannels(s.Stereo);
    case ctLeveling: return FormatGain(s.NormalizeTrack);
    case ctAlbumArtist: return s.AlbArt;
    case ctPath: return DisplayPath(s);
    case ctType: return FileExtensionLower(s.SongPath);
    default: return {};
  }
}

void TTrackTotals::Add(const TSongListData& s) {
  ++Count;
  // Counts every track, but only adds positive sizes and lengths.
  if (s.FileLength > 0) Size += s.FileLength;
  if (s.SongLength > 0) Length += s.SongLength;
}

QString StatusText(const TTrackTotals& all, const TTrackTotals* selected) {
  const auto part = [](const TTrackTotals& t) {
    // The "s" is added only when Count is above 1, so 0 shows as "0 file".
    return QStringLiteral("%1 file%2, %3, %4")
        .arg(t.Count)
        .arg(t.Count > 1 ? QStringLiteral("s") : QString())
        .arg(FormatFileSize(t.Size), FormatDuration(t.Length));
  };
  QString text = u' ' + part(all);
  if (selected && selected->Count > 0) text += QStringLiteral(" (Selected: ") + part(*selected) + u')';
  return text;
}

bool ApplyCellEdit(TSongListData& s, int tag, const QVariant& value, int nodeKind) {
  if (!ColumnEditable(tag)) return false;
  const QString text = value.toString();
  const QString trimmed = text.trimmed();
  switch (tag) {
    case ctTitle:
      return EditTitle(s, text, nodeKind);
    case ctArtist: {
      if (text == s.Artist) return false;
      const int artist = FindOrCreateArtist(text, false);
      if (artist < 0) return false;
      SetTracksArtist({&s}, artist);
      return true;
    }
    case ctAlbum: {
      if (text == s.Album) return false;
      // A track with no album uses its own artist, otherwise the album's artist; a negative id
      // becomes 0.
      const int albumArtist = s.IDAlbum <= 0 ? s.IDArtist : s.IDAlbArt;
      const int album = FindOrCreateAlbum(std::max(albumArtist, 0), text, false);
      if (album < 0) return false;
      SetTracksAlbum({&s}, album, false);
      return true;
    }
    case ctAlbumArtist: {
      if (text == s.AlbArt) return false;
      const int artist = FindOrCreateArtist(text, false);
      // The track keeps its album name and moves to that name's album under the new album artist.
      const int album = artist < 0 ? -1 : FindOrCreateAlbum(artist, s.Album, false);
      if (album < 0) return false;
      SetTracksAlbum({&s}, album, false);
      return true;
    }
    case ctFilename: {
      if (trimmed.isEmpty() || trimmed.contains(u'/')) return false;  // a name, not a path
      const qsizetype slash = s.SongPath.lastIndexOf(u'/');
      // Keeps the folder part, including its trailing slash; a path with no slash gives just the
      // new name.
      return MoveFile(s, s.SongPath.left(slash + 1) + trimmed);
    }
    case ctPath:
      return !trimmed.isEmpty() && MoveFile(s, trimmed);
    case ctYear: {
      // An empty cell gives -1, which CellText shows as empty because only positive years are
      // shown.
      const auto year = ParseNumber(text, -1);
      if (!year || *year == s.Year) return false;
      SetTracksYear({&s}, static_cast<int>(*year));
      return true;
    }
    case ctGenre: {
      const int genre = GenreIdOfName(trimmed, true);
      if (genre == s.Genre) return false;
      SetTracksGenre({&s}, genre);
      return true;
    }
    case ctTrack: {
      const auto number = ParseNumber(text, 0);
      // Typed numbers count from 1 and are stored from 0. An empty cell gives 0, which is stored
      // as -1, so the cell shows empty.
      return number && StoreInt(s, s.SongOrder, QStringLiteral("SongOrder = ?"), *number - 1);
    }
    case ctRating: {
      bool ok = false;
      const int choice = value.toInt(&ok);
      if (!ok) return false;
      const int rating = RatingOfComboIndex(choice);
      if (rating == s.Rating) return false;
      // A negative rating is passed on as -1; any other rating is divided by 10 before it is set.
      SetTracksRating({&s}, rating < 0 ? -1 : rating / 10);
      return true;
    }
    case ctBitrate: {
      const auto kbps = ParseNumber(text, -1);
      if (!kbps) return false;
      // Typed as kbps and stored as bits per second, so 320 is stored as 320000. An empty cell or
      // a negative number stores -1.
      return StoreInt(s, s.BitRate, QStringLiteral("BitRate = ?"), *kbps < 0 ? -1 : *kbps * 1000);
    }
    case ctBPM: {
      const auto bpm = ParseNumber(text, -1);
      return bpm && StoreInt(s, s.BPM, QStringLiteral("BPM = ?"), *bpm);
    }
    case ctCustom1:
    case ctCustom2:
    case ctCustom3: {
      QString& field = tag == ctCustom1 ? s.Custom1 : tag == ctCustom2 ? s.Custom2 : s.Custom3;
      if (text == field) return false;
      field = text;
      // The tags are consecutive, so ctCustom2 writes the Custom2 column.
      return StoreField(s, QStringLiteral("Custom%1 = ?").arg(tag - ctCustom1 + 1), {text});
    }
    default:
      return false;
  }
}

void SetTrackFileMover(TTrackFileMover mover) {
  std::lock_guard<std::mutex> lock(gMoverMutex);
  gMover = std::move(mover);
}
