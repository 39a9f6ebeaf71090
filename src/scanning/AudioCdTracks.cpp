/*
 * Builds song records for the tracks of an audio CD. ReadAudioCD walks the disc's audio tracks and
 * keeps the library's record when LoadSongForPath finds one. Otherwise it fills a new record from
 * the disc's table of contents and CD-Text, with names from the CD title file's section for the
 * disc taking precedence. When asked, it also writes a label, the disc id and the TOC data to the
 * disc's Medias row. ReadCDATrack refills one record from its track path, and InstallCdTrackReader
 * registers it through SetCdTrackReader.
 */
#include "scanning/AudioCdTracks.h"

#include "Comps/DialogService.h"
#include "Comps/ThreadContext.h"
#include "formats/ReadSong.h"
#include "library/DBPlus.h"
#include "scanning/CDTitleFile.h"
#include "scanning/CdDisc.h"
#include "scanning/VolumeKeys.h"
#include "scanning/MediaManage.h"
#include "scanning/SongStore.h"

namespace {
// The disc's section of the CD title file, read once per disc.
std::optional<TCDTitleSection> TitleSectionOf(const TCdDisc& disc) { return ReadCDTitleSection(SerialOfVolume(disc.VolumeKey())); }

// The record of one audio track, as the disc describes it; the CD title file's names (a
// look-up's or the user's) win over the disc's CD-Text.
void FillFromDisc(TSongListData& song, const TCdDisc& disc, const TCdTrack& t, const std::optional<TCDTitleSection>& named) {
  // SongOrder counts from 0 at the disc's first track.
  song.AudioCDTrack = t.Number;
  song.SongOrder = t.Number - disc.FirstTrack();
  song.SongLength = static_cast<int32_t>(t.LengthMs());
  // Each sector holds 2352 bytes. The bit rate is 44100 samples × 16 bits × 2 channels.
  song.FileLength = int64_t{t.Sectors} * 2352;
  song.BitRate = 1411200;
  song.Stereo = 1;
  song.SamplingFrequency = 44100;
  song.Seekable = 1;
  // A track without a CD-Text title gets a two-digit name such as "Track 03".
  song.SongTitle = t.Title.isEmpty() ? QStringLiteral("Track %1").arg(t.Number, 2, 10, QLatin1Char('0')) : t.Title;
  const QString performer = t.Performer.isEmpty() ? disc.AlbumPerformer() : t.Performer;
  if (!performer.isEmpty()) song.Artist = performer;
  if (!disc.AlbumTitle().isEmpty()) song.Album = disc.AlbumTitle();
  if (!disc.AlbumPerformer().isEmpty()) song.AlbArt = disc.AlbumPerformer();
  if (!named) return;
  // The title file's artist replaces both the album artist and the track artist.
  if (!named->Artist.isEmpty()) song.AlbArt = song.Artist = named->Artist;
  if (!named->Title.isEmpty()) song.Album = named->Title;
  if (named->Year > 0) song.SetYear(named->Year);
  const int index = t.Number - disc.FirstTrack();
  // Track names in the title file are indexed from the disc's first track, like SongOrder.
  if (index < named->Tracks.size() && !named->Tracks[index].isEmpty()) {
    const TCDTitleTrack track = SplitCDTitleTrack(named->Tracks[index]);
    song.SongTitle = track.Title;
    if (!track.Artist.isEmpty()) song.Artist = track.Artist;
  }
}
}  // namespace

// Returns -1 after an error message when the disc cannot be opened, and 0 otherwise. New records
// are appended to list.
int ReadAudioCD(const QString& source, int idMedia, bool includeKnown, bool updateMedia, TSongRefs& list, bool* hasAudio) {
  if (hasAudio) *hasAudio = false;
  QString error;
  const std::unique_ptr<TCdDisc> disc = TCdDisc::Open(source, &error);
  if (!disc) {
    if (MayShowDialogs()) MessageDialog(QStringLiteral("TOC of CD-ROM unit %1 was not read successfuly.").arg(source), mtError, Btn(mbOK));
    return -1;
  }
  const size_t before = list.size();
  const std::optional<TCDTitleSection> named = TitleSectionOf(*disc);
  for (const TCdTrack& t : disc->Tracks()) {
    if (!t.Audio) continue;
    if (hasAudio) *hasAudio = true;
    TSongRef song = MakeRef<TSongListData>();
    song->AudioCDTrack = t.Number;
    song->SetMedia(idMedia);
    LoadSongForPath(CdTrackPath(source, t.Number), *song, {}, false, false, false, true);
    // An ID above 0 means the track is already in the library; it is kept only when includeKnown
    // is set.
    if (song->ID > 0) {
      if (includeKnown) list.push_back(std::move(song));
      continue;
    }
    // Tracks not in the library get ID -1 and a path built from the source and the track number.
    song->ID = -1;
    song->SongPath = CdTrackPath(source, t.Number);
    song->SetMedia(idMedia);
    FillFromDisc(*song, *disc, t, named);
    list.push_back(std::move(song));
  }
  // The Medias row is updated only when this call added at least one record.
  if (updateMedia && idMedia > 0 && list.size() > before) {
    auto row = OpenString(QStringLiteral("SELECT ShowLabel FROM Medias WHERE IDMedia = ?"), {idMedia});
    QString label = row && !row->Eof() ? row->Str(0) : QString();
    // A label that is empty or still the generic one becomes "album artist - album" from the first
    // added track, or just the album when there is no album artist.
    if (label.isEmpty() || label == QStringLiteral("Audio CD")) {
      const TSongListData& first = *list[before];
      if (!first.Album.isEmpty()) label = first.AlbArt.isEmpty() ? first.Album : first.AlbArt + QStringLiteral(" - ") + first.Album;
    }
    ExecuteString(QStringLiteral("UPDATE Medias SET ShowLabel = ?, CDDBId = ?, TOCData = ?, IsAudioCD = 1 WHERE IDMedia = ?"),
                  {label, static_cast<qint64>(disc->FreedbId()), disc->TocData(), idMedia});
  }
  return 0;
}

int ReadCDATrack(TSongListData& song) {
  QString source, error;
  int number = 0;
  // A path that does not name a CD track, a disc that cannot be opened, or a track that is missing
  // or not audio all give rsCannotOpen.
  if (!ParseCdTrackPath(song.SongPath, &source, &number)) return rsCannotOpen;
  const std::unique_ptr<TCdDisc> disc = TCdDisc::Open(source, &error);
  const TCdTrack* t = disc ? disc->Track(number) : nullptr;
  if (!t || !t->Audio) return rsCannotOpen;
  FillFromDisc(song, *disc, *t, TitleSectionOf(*disc));
  // Here SongOrder counts from track number 1, not from the disc's first track.
  song.SongOrder = number - 1;
  return rsOk;
}

void InstallCdTrackReader() { SetCdTrackReader(ReadCDATrack); }
