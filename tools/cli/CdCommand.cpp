// cadenzo-cli cd and rip: an audio CD (a drive, or a BIN/CUE or cdrdao TOC image) as the
// program reads it, and its tracks ripped through the conversion pipeline with a rip log.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "CliCommon.h"
#include "Comps/ThreadContext.h"
#include "appcore/AppCore.h"
#include "scanning/CdDisc.h"
#include "cdaudio/CdDriveSettings.h"
#include "cdaudio/Conversion.h"
#include "cdaudio/RipLog.h"
#include "core/FileNames.h"
#include "core/PathUtils.h"
#include "formats/Masks.h"
#include "library/SongData.h"

namespace {
// Device paths under /dev/ are passed on unchanged; image files become absolute paths.
QString SourceOf(const QString& arg) { return arg.startsWith(QStringLiteral("/dev/")) ? arg : AbsolutePath(arg); }

std::unique_ptr<TCdDisc> OpenDisc(const QString& arg) {
  QString error;
  std::unique_ptr<TCdDisc> disc = TCdDisc::Open(SourceOf(arg), &error);
  // On failure the error is printed here, so callers only need to return.
  if (!disc) ErrFile(arg, error);
  return disc;
}

// The record a track of the disc gets: its CD-Text, or "Track NN".
TSongRef TrackRecord(const TCdDisc& disc, const TCdTrack& t) {
  // The path is built from the disc source and track number; SongOrder is zero-based, so track 1
  // sorts first.
  TSongRef song = MakeRef<TSongListData>();
  song->SongPath = CdTrackPath(disc.Source(), t.Number);
  song->AudioCDTrack = t.Number;
  song->SongOrder = t.Number - 1;
  // A track without a CD-Text title becomes "Track 03" for track 3, padded to two digits.
  song->SongTitle = t.Title.isEmpty() ? QStringLiteral("Track %1").arg(t.Number, 2, 10, QLatin1Char('0')) : t.Title;
  // A track without its own performer takes the album performer.
  song->Artist = !t.Performer.isEmpty() ? t.Performer : disc.AlbumPerformer();
  song->Album = disc.AlbumTitle();
  song->AlbArt = disc.AlbumPerformer();
  song->SongLength = static_cast<int32_t>(t.LengthMs());
  return song;
}
}  // namespace

int CdInfo(QStringList args) {
  // Exactly one disc source is taken; anything else prints the usage.
  if (args.size() != 1) return Usage();
  std::unique_ptr<TCdDisc> disc = OpenDisc(args.front());
  if (!disc) return 1;
  QJsonArray tracks;
  for (const TCdTrack& t : disc->Tracks())
    tracks.append(QJsonObject{{QStringLiteral("number"), t.Number},
                              {QStringLiteral("audio"), t.Audio},
                              {QStringLiteral("lsn"), t.Lsn},
                              {QStringLiteral("offset"), t.Frames()},
                              {QStringLiteral("sectors"), t.Sectors},
                              {QStringLiteral("length_ms"), static_cast<qint64>(t.LengthMs())},
                              {QStringLiteral("title"), t.Title},
                              {QStringLiteral("performer"), t.Performer},
                              {QStringLiteral("isrc"), t.Isrc}});
  const QJsonObject o{{QStringLiteral("source"), ShownPath(disc->Source())},
                      {QStringLiteral("first"), disc->FirstTrack()},
                      {QStringLiteral("last"), disc->LastTrack()},
                      {QStringLiteral("leadout"), disc->LeadOutLsn() + 150},
                      {QStringLiteral("freedb_id"), QStringLiteral("%1").arg(disc->FreedbId(), 8, 16, QLatin1Char('0'))},
                      {QStringLiteral("seconds"), disc->DiscSeconds()},
                      {QStringLiteral("title"), disc->AlbumTitle()},
                      {QStringLiteral("performer"), disc->AlbumPerformer()},
                      {QStringLiteral("catalog"), disc->Catalog()},
                      {QStringLiteral("toc"), disc->TocData()},
                      {QStringLiteral("tracks"), tracks}};
  Out(QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)));
  return 0;
}

int RipDisc(QStringList args) {
  QString format = QStringLiteral("wav"), out, mask;
  QList<int> wanted;
  // Paranoia is 1 for --paranoia, 0 for --no-paranoia, and -1 when neither is given, which keeps
  // the drive's setting.
  int paranoia = -1;  // -1: the drive's setting
  bool replace = false, accurateRip = true, testAndCopy = false;
  while (!args.isEmpty() && args.front().startsWith(QStringLiteral("--"))) {
    const QString option = args.takeFirst();
    if (option == QStringLiteral("--no-paranoia") || option == QStringLiteral("--paranoia")) {
      paranoia = option == QStringLiteral("--paranoia");
    } else if (option == QStringLiteral("--test-and-copy")) {
      testAndCopy = true;
    } else if (option == QStringLiteral("--no-accuraterip")) {
      accurateRip = false;
    } else if (option == QStringLiteral("--replace")) {
      replace = true;
    } else if (args.isEmpty()) {
      return Usage();
    } else if (option == QStringLiteral("--format")) {
      format = args.takeFirst().toLower();
    } else if (option == QStringLiteral("--out")) {
      out = AbsolutePath(args.takeFirst());
    } else if (option == QStringLiteral("--mask")) {
      mask = MaskOfArgument(args.takeFirst());
    } else if (option == QStringLiteral("--tracks")) {
      // "--tracks 1,3" gives {1, 3}; empty parts are skipped, and any part that is not a number
      // prints the usage.
      for (const QString& n : args.takeFirst().split(u',', Qt::SkipEmptyParts)) {
        bool ok = false;
        wanted << n.trimmed().toInt(&ok);
        if (!ok) return Usage();
      }
    } else {
      return Usage();
    }
  }
  static const QStringList kFormats{QStringLiteral("mp3"), QStringLiteral("wma"), QStringLiteral("ogg"), QStringLiteral("wav")};
  if (args.size() != 1 || !kFormats.contains(format)) return Usage();
  std::unique_ptr<TCdDisc> disc = OpenDisc(args.front());
  if (!disc) return 1;
  TAppCore core(TCoreParts::LibraryTool());
  if (!StartCore(core)) return 2;
  TFormatSettings settings = core.Conversion().Rip;
  // The format's place in kFormats becomes ActiveFormat, so this list's order must match the
  // settings' format order.
  settings.ActiveFormat = static_cast<int>(kFormats.indexOf(format));
  // Without --mask, the first rip mask from the list is used, or "%T - %S" when the list is empty.
  if (mask.isEmpty()) mask = MaskList(TMaskList::Rip).value(0, QStringLiteral("%T - %S"));
  if (out.isEmpty()) out = AbsolutePath(QStringLiteral("."));
  // The output folder is put in front of the mask, so each target path starts inside `out`.
  mask = IncludeTrailingSlash(out) + mask;

  int status = 0;
  TSongRefs songs;
  for (const TCdTrack& t : disc->Tracks()) {
    if (!wanted.isEmpty() && !wanted.contains(t.Number)) continue;
    if (!t.Audio) {
      // A data track is skipped silently unless it was asked for by number, which then sets status
      // 1 but does not stop the rip.
      if (wanted.contains(t.Number)) ErrFile(args.front(), QStringLiteral("track %1 is a data track").arg(t.Number)), status = 1;
      continue;
    }
    TSongRef song = TrackRecord(*disc, t);
    // If any track's target would fall outside `out`, the whole rip is refused before anything is
    // read.
    if (!PathIsInFolder(ConversionTarget(*song, out + u'/', mask, settings), out)) {
      ErrFile(args.front(), QStringLiteral("the mask leads out of %1").arg(ShownPath(out)));
      return 1;
    }
    songs.push_back(std::move(song));
  }
  // Requested numbers that the disc lacks are reported, but the tracks that exist are still
  // ripped.
  for (int n : wanted)
    if (!disc->Track(n)) ErrFile(args.front(), QStringLiteral("the disc has no track %1").arg(n)), status = 1;
  // With nothing to rip the result is 1 even when no error was printed, e.g. on a disc with only
  // data tracks.
  if (songs.empty()) return status ? status : 1;

  TConvertEnvironment env;
  env.Replace = replace;
  env.Rip = RipOptionsFor(disc->Source());
  if (paranoia >= 0) env.Rip.Paranoia = paranoia == 1;
  env.Rip.TestAndCopy = testAndCopy;
  TNoDialogsScope quiet;  // nothing is asked: a file that exists is kept unless --replace
  // The outcomes follow `songs` by index, which the loop below relies on to name each track.
  const std::vector<TConvertOutcome> outcomes = RunConversion(Borrow(songs), mask, settings, env);
  QString logFolder;
  for (size_t i = 0; i < outcomes.size(); ++i) {
    const TConvertOutcome& o = outcomes[i];
    if (o.Result == erOk) {
      Out(QStringLiteral("track %1 -> %2").arg(songs[i]->AudioCDTrack).arg(ShownPath(o.Target)));
      // The log goes into the folder of the first track that was ripped; if none was, it goes into
      // `out`.
      if (logFolder.isEmpty()) logFolder = FolderOfPath(o.Target);
    } else {
      ErrFile(args.front(), QStringLiteral("track %1: %2").arg(songs[i]->AudioCDTrack).arg(o.Error.simplified()));
      status = 1;
    }
  }
  const QString log = IncludeTrailingSlash(logFolder.isEmpty() ? out : logFolder) + QStringLiteral("rip.log");
  QString error;
  // The checksums against other people's rips of the disc, when the network is there.
  if (!WriteRipLogFor(*disc, env.Rip, outcomes, log, accurateRip, &error)) {
    // A log that cannot be written fails the command with 1, even when every track was ripped.
    ErrFile(log, error);
    return 1;
  }
  Out(QStringLiteral("log -> %1").arg(ShownPath(log)));
  return status;
}
