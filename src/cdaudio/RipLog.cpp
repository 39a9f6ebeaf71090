/*
 * Builds and writes the text log of a rip. RipLogText assembles the header (drive, read mode, disc
 * ids, AccurateRip look-up state), a table of contents and one section per ripped track with its
 * checksums. When a look-up succeeded, it also matches those checksums against the database's
 * pressings. WriteRipLog saves the text as UTF-8, WriteRipLogFor fetches the AccurateRip data
 * first, and StartRipLog does all of this on a worker thread, opening the disc again there.
 */
#include "cdaudio/RipLog.h"

#include <QDateTime>
#include <QFile>
#include <QHash>

#include "Comps/DialogService.h"
#include "Comps/GenThread.h"
#include "Comps/Progress.h"
#include "cdaudio/CDDBUtils.h"
#include "core/FileNames.h"

namespace {
// Eight uppercase hex digits, zero-padded: 0x1A2B becomes "00001A2B".
QString Hex(uint32_t v) { return QStringLiteral("%1").arg(v, 8, 16, QLatin1Char('0')).toUpper(); }

// Sectors as minutes:seconds.frames at 75 sectors a second. For example, 9235 sectors gives
// 9235/4500 = 2 minutes, 9235/75 % 60 = 3 seconds and 9235 % 75 = 10, so "02:03.10".
QString Msf(int32_t sectors) {
  return QStringLiteral("%1:%2.%3").arg(sectors / 4500, 2, 10, QLatin1Char('0')).arg(sectors / 75 % 60, 2, 10, QLatin1Char('0'))
      .arg(sectors % 75, 2, 10, QLatin1Char('0'));
}
}  // namespace

QString RipLogText(const TCdDisc& disc, const TRipOptions& options, const std::vector<TConvertOutcome>& outcomes,
                   const TAccurateRipResult& accurateRip) {
  QString t;
  t += QStringLiteral("Cadenzo rip log, %1\n\n").arg(QDateTime::currentDateTime().toString(Qt::ISODate));
  t += QStringLiteral("Drive:          %1\n").arg(ShownPath(disc.Source()));
  t += QStringLiteral("Read offset:    0 (not corrected)\n");
  t += QStringLiteral("Read mode:      %1, up to %2 retries per sector%3\n")
           .arg(options.Paranoia ? QStringLiteral("secure (paranoia: overlap, verify)") : QStringLiteral("burst (no verification)"))
           .arg(options.MaxRetries)
           .arg(options.TestAndCopy ? QStringLiteral(", test and copy") : QString());
  if (!disc.AlbumPerformer().isEmpty() || !disc.AlbumTitle().isEmpty())
    t += QStringLiteral("Disc (CD-Text): %1 / %2\n").arg(disc.AlbumPerformer(), disc.AlbumTitle());
  // The freedb id is shown in lowercase hex, unlike the track checksums.
  t += QStringLiteral("freedb id:      %1\n").arg(Hex(disc.FreedbId()).toLower());
  const TAccurateRipIds arIds = AccurateRipIdsOf(disc);
  t += QStringLiteral("AccurateRip:    %1\n").arg(arIds.Path());
  // Three cases are printed: not looked up, looked up with an error (the error text), or looked up
  // with the number of pressings found.
  if (accurateRip.LookedUp)
    t += QStringLiteral("                %1\n").arg(accurateRip.Error.isEmpty() ? QStringLiteral("%1 pressing(s) in the database").arg(accurateRip.Pressings.size())
                                                                            : accurateRip.Error);
  else
    t += QStringLiteral("                not looked up\n");
  t += QStringLiteral("\nTable of contents\n");
  // The position of each audio track among the disc's audio tracks (the database's order).
  QHash<int, int> audioIndex;
  for (const TCdTrack& tr : disc.Tracks())
    if (tr.Audio) audioIndex.insert(tr.Number, static_cast<int>(audioIndex.size()));
  t += QStringLiteral("  Track |  Start   |  Length  | Start sector | End sector\n");
  // Data tracks are listed too, marked with "*"; the end sector is inclusive, Lsn + Sectors − 1.
  for (const TCdTrack& tr : disc.Tracks())
    t += QStringLiteral("  %1%2 | %3 | %4 | %5 | %6\n")
             .arg(tr.Number, 5)
             .arg(tr.Audio ? QLatin1String(" ") : QLatin1String("*"))
             .arg(Msf(tr.Lsn), 8)
             .arg(Msf(tr.Sectors), 8)
             .arg(tr.Lsn, 12)
             .arg(tr.Lsn + tr.Sectors - 1, 10);
  t += QStringLiteral("  (* data track)\n");
  int failed = 0, suspicious = 0;
  for (const TConvertOutcome& o : outcomes) {
    // Outcomes not marked Ripped get no section and do not count in the totals.
    if (!o.Ripped) continue;
    const TRipTrackReport& r = o.Rip;
    t += QStringLiteral("\nTrack %1\n").arg(r.Track, 2, 10, QLatin1Char('0'));
    t += QStringLiteral("  File:          %1\n").arg(ShownPath(o.Target));
    // Cancelled tracks are counted as failed as well.
    if (o.Result != erOk) {
      ++failed;
      t += QStringLiteral("  Status:        %1\n")
               .arg(o.Result == erCancelled ? QStringLiteral("cancelled") : QStringLiteral("FAILED: ") + o.Error);
      continue;
    }
    // A track is exact only when it was read completely, with no sectors given up and, if it was
    // tested, with matching test and copy CRCs.
    const bool exact = r.Complete && r.Skips == 0 && (!r.Tested || r.TestCrc == r.CopyCrc);
    if (!exact) ++suspicious;
    // A peak of 32768 shows as 100.0 % and 16384 as 50.0 %.
    t += QStringLiteral("  Peak level:    %1 %\n").arg(100.0 * r.Peak / 32768.0, 0, 'f', 1);
    if (r.Tested)
      t += QStringLiteral("  Test CRC:      %1%2\n").arg(Hex(r.TestCrc), r.TestCrc == r.CopyCrc ? QString() : QStringLiteral(" (DIFFERS from the copy)"));
    t += QStringLiteral("  Copy CRC:      %1\n").arg(Hex(r.CopyCrc));
    t += QStringLiteral("  AccurateRip:   v1 %1, v2 %2").arg(Hex(r.AccurateRipV1), Hex(r.AccurateRipV2));
    if (accurateRip.LookedUp && accurateRip.Error.isEmpty()) {
      // A track not in audioIndex is passed as −1. A confidence above 0 wins; otherwise Listed
      // picks the read-offset note over "not in the database".
      const TAccurateRipMatch m = MatchAccurateRip(accurateRip.Pressings, audioIndex.value(r.Track, -1), r.AccurateRipV1, r.AccurateRipV2);
      t += m.Confidence > 0 ? QStringLiteral(", accurately ripped (confidence %1)").arg(m.Confidence)
           : m.Listed       ? QStringLiteral(", NOT in the database's results (the drive's read offset may differ)")
                            : QStringLiteral(", not in the database");
    }
    t += u'\n';
    t += QStringLiteral("  Read errors:   %1, corrected: %2, sectors given up: %3\n").arg(r.ReadErrors).arg(r.Fixups).arg(r.Skips);
    t += QStringLiteral("  Status:        %1\n").arg(exact ? QStringLiteral("copy OK") : QStringLiteral("SUSPICIOUS (sectors could not be read exactly)"));
  }
  // Either count being non-zero gives the summary line with both counts.
  t += failed || suspicious ? QStringLiteral("\n%1 track(s) failed, %2 suspicious.\n").arg(failed).arg(suspicious)
                            : QStringLiteral("\nAll tracks read without errors.\n");
  return t;
}

bool WriteRipLog(const QString& path, const QString& text, QString* error) {
  QFile file;
  if (!OpenPathFile(file, path, QIODevice::WriteOnly | QIODevice::Truncate, error)) return false;
  const QByteArray bytes = text.toUtf8();
  // A short write or a failed flush is reported with QFile's error text; the file may then be left
  // partly written.
  if (file.write(bytes) != bytes.size() || !file.flush()) {
    *error = file.errorString();
    return false;
  }
  return true;
}

bool WriteRipLogFor(const TCdDisc& disc, const TRipOptions& options, const std::vector<TConvertOutcome>& outcomes,
                    const QString& path, bool lookUp, QString* error) {
  TAccurateRipResult ar;
  // Offline, or with lookUp unset, ar keeps LookedUp false and the log says "not looked up".
  if (lookUp && ComputerIsOnline()) {
    ar.LookedUp = true;
    const TAccurateRipIds ids = AccurateRipIdsOf(disc);
    const QByteArray reply = AccurateRipOverHttp()(ids.Path(), &ar.Error);
    // The reply is parsed only when the fetch set no error; a parse error lands in the same Error
    // field.
    if (ar.Error.isEmpty()) ar.Pressings = ParseAccurateRipReply(reply, ids, &ar.Error);
  }
  return WriteRipLog(path, RipLogText(disc, options, outcomes, ar), error);
}

bool StartRipLog(const QString& source, const TRipOptions& options, const std::vector<TConvertOutcome>& outcomes,
                 const QString& path) {
  auto* threader = new TThreader;  // frees itself when the thread ends
  // Everything is captured by value, because the worker runs after the caller's arguments are
  // gone.
  threader->OnCallProcObj = [source, options, outcomes, path](TGenThread&, const QVariant&) {
    ProgressSetText(QStringLiteral("Writing the rip log %s"), {ShownPath(path)}, 1);
    QString error;
    // The disc is opened again on the worker from source; a failure there is shown with its error,
    // just like a failed write.
    const std::unique_ptr<TCdDisc> disc = TCdDisc::Open(source, &error);
    if (!disc || !WriteRipLogFor(*disc, options, outcomes, path, true, &error))
      MessageDialog(QStringLiteral("The rip log could not be written: ") + error, mtError, Btn(mbOK));
  };
  return TThreadedProgress::Start(*threader) != nullptr;
}
