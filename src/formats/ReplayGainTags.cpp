/*
 * Turns ReplayGain tag texts into checked numbers and moves them between files and song records.
 * Reading and writing pick a tag reader or writer the same way: the format plug-in registry is
 * asked first, then the extension decides (MP3 goes to ID3, WMA to the WMA reader and writer).
 * Every text goes through one number parser, and gains are kept within ±60 dB and peaks within (0,
 * 10]. Writing checks the values before it touches the file, asks the player to release the file
 * around the write, and afterwards puts back the modification time read before the write.
 */
#include "formats/ReplayGainTags.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <QFileInfo>
#include <cmath>
#include <exception>

#include "Comps/MainThread.h"
#include "Comps/Trace.h"
#include "core/FileNames.h"
#include "formats/FormatsHandler.h"
#include "formats/ID3Tags.h"
#include "formats/TagText.h"
#include "formats/TagWriting.h"
#include "formats/WMAManage.h"
#include "library/SongData.h"

namespace {
constexpr double kMaxGain = 60.0;  // dB either way
constexpr double kMaxPeak = 10.0;
constexpr qsizetype kMaxText = 64;  // longer texts are no ReplayGain value

// The number at the start of a tag text, with an optional "dB" after it.
std::optional<double> ParseNumber(QStringView text) {
  // The length is checked on the raw text, before trimming, so blanks count toward the 64
  // characters.
  if (text.size() > kMaxText) return std::nullopt;
  QString t = text.trimmed().toString();
  // The match ignores case, so "+1.23 dB" and "+1.23 DB" both become "+1.23".
  if (t.endsWith(QStringLiteral("db"), Qt::CaseInsensitive)) t = t.chopped(2).trimmed();
  t.replace(QChar(0x2212), u'-');  // the minus sign some taggers write
  // A comma becomes the decimal point only when there is no point: "-3,1" becomes "-3.1", while
  // "1,234.5" keeps its comma and is refused by the character check below.
  if (!t.contains(u'.')) t.replace(u',', u'.');
  // Only digits, one sign, a point and an exponent: "nan", "inf" and hex forms are no values.
  for (const QChar c : t)
    if (!c.isDigit() && c != u'.' && c != u'+' && c != u'-' && c != u'e' && c != u'E') return std::nullopt;
  bool ok = false;
  const double v = t.toDouble(&ok);
  if (!ok || !std::isfinite(v)) return std::nullopt;
  return v;
}

// Always false, so callers can write "return Refused(...)" or "ok || Refused(...)".
bool Refused(const QString& message, QString* error) {
  if (error) *error = message;
  return false;
}

// The writer's result as a message.
QString WriteFailure(int result) {
  switch (result) {
    case tfrReadOnly: return QStringLiteral("The file cannot be written (it is read-only).");
    case tfrNoRoom: return QStringLiteral("The disk is full; the file is unchanged.");
    case tfrCannotOpen: return QStringLiteral("The file cannot be opened as a file of its type.");
    default: return QStringLiteral("The tags could not be saved; the file is unchanged.");
  }
}

enum class TTagKind { None, Plugin, Id3, Wma };

// A plug-in that claims the path wins over the extension, even for an MP3 file; any other
// unclaimed type gives None.
TTagKind KindOf(const QString& path) {
  if (const TFormatHandlers* registry = FormatRegistry(); registry && registry->FindFormatPlugin(path))
    return TTagKind::Plugin;
  const QString ext = QFileInfo(path).suffix();
  if (ext.compare(QStringLiteral("mp3"), Qt::CaseInsensitive) == 0) return TTagKind::Id3;
  if (ext.compare(QStringLiteral("wma"), Qt::CaseInsensitive) == 0) return TTagKind::Wma;
  return TTagKind::None;
}
}  // namespace

std::optional<double> ParseReplayGainGain(QStringView text) {
  const std::optional<double> v = ParseNumber(text);
  // For example, "-61 dB" parses to -61 but is refused as outside ±60.
  return v && std::fabs(*v) <= kMaxGain ? v : std::nullopt;
}

std::optional<double> ParseReplayGainPeak(QStringView text) {
  const std::optional<double> v = ParseNumber(text);
  // The lower bound is exclusive: a zero or negative peak is refused.
  return v && *v > 0 && *v <= kMaxPeak ? v : std::nullopt;
}

void TakeReplayGain(TSongListData& song, const TReplayGainTexts& texts) {
  if (song.HasLeveling()) return;  // an analysis (or an earlier read) wins
  std::optional<double> gain = ParseReplayGainGain(texts.TrackGain);
  // The album gain is used only when the track gain is missing or unusable. The peak falls back on
  // its own, so a track gain can end up paired with the album peak.
  if (!gain) gain = ParseReplayGainGain(texts.AlbumGain);
  if (!gain) return;
  std::optional<double> peak = ParseReplayGainPeak(texts.TrackPeak);
  if (!peak) peak = ParseReplayGainPeak(texts.AlbumPeak);
  song.NormalizeTrack = *gain;
  song.MaxSample = peak.value_or(1.0);  // unknown peak: full scale, so leveling never clips it
}

std::optional<TReplayGainValues> ReadReplayGainTags(const QString& path) {
  TReplayGainTexts texts;
  // Starts as a failure, so a path no reader handles (kind None) yields no values.
  int result = tfrCannotOpen;
  try {
    switch (KindOf(path)) {
      case TTagKind::Plugin: result = ReadReplayGainByPlugin(path, texts); break;
      case TTagKind::Id3: result = ReadID3ReplayGain(path, texts); break;
      case TTagKind::Wma: result = ReadWMAReplayGain(path, texts); break;
      case TTagKind::None: break;
    }
  } catch (const std::exception& e) {
    Trace(TraceCat::Formats, QStringLiteral("ReplayGain - cannot read %1: %2").arg(path, QString::fromUtf8(e.what())));
    return std::nullopt;
  }
  const std::optional<double> gain = ParseReplayGainGain(texts.TrackGain);
  // A reader failure and an unusable track gain both give no values. Unlike TakeReplayGain, an
  // album gain alone is not enough here.
  if (result != tfrOk || !gain) return std::nullopt;
  TReplayGainValues v;
  v.TrackGain = *gain;
  v.TrackPeak = ParseReplayGainPeak(texts.TrackPeak).value_or(1.0);
  v.AlbumGain = ParseReplayGainGain(texts.AlbumGain);
  v.AlbumPeak = ParseReplayGainPeak(texts.AlbumPeak);
  return v;
}

bool WriteReplayGainTags(const QString& path, const TReplayGainValues& v, QString* error) {
  const auto gainOk = [](double g) { return std::isfinite(g) && std::fabs(g) <= kMaxGain; };
  const auto peakOk = [](double p) { return std::isfinite(p) && p > 0 && p <= kMaxPeak; };
  // These are the parsers' ranges, so any value accepted here reads back through
  // ParseReplayGainGain and ParseReplayGainPeak.
  if (!gainOk(v.TrackGain) || !peakOk(v.TrackPeak) || (v.AlbumGain && !gainOk(*v.AlbumGain)) ||
      (v.AlbumPeak && !peakOk(*v.AlbumPeak)))
    return Refused(QStringLiteral("The ReplayGain values are out of range."), error);
  // Audio-CD tracks are refused before the plug-in registry is asked about them.
  const TTagKind kind = QFileInfo(path).suffix().compare(QStringLiteral("cda"), Qt::CaseInsensitive) == 0
                            ? TTagKind::None
                            : KindOf(path);
  if (kind == TTagKind::None) return Refused(QStringLiteral("ReplayGain tags cannot be written to this file type."), error);
  struct stat st {};
  // The stat result is kept: its modification time is written back after a successful save. A path
  // that is not a regular file gets the same "does not exist" message.
  if (!StatPath(path, &st) || !S_ISREG(st.st_mode))
    return Refused(QStringLiteral("The file %1 does not exist.").arg(ShownPath(path)), error);

  TReplayGainTexts texts;
  // For example, a gain of 3.456 is written as "3.46 dB" and a peak of 0.9 as "0.900000". Album
  // texts stay empty when no album value is given.
  texts.TrackGain = QString::number(v.TrackGain, 'f', 2) + QStringLiteral(" dB");
  texts.TrackPeak = QString::number(v.TrackPeak, 'f', 6);
  if (v.AlbumGain) texts.AlbumGain = QString::number(*v.AlbumGain, 'f', 2) + QStringLiteral(" dB");
  if (v.AlbumPeak) texts.AlbumPeak = QString::number(*v.AlbumPeak, 'f', 6);

  // The player lets go of the file while it is replaced.
  const TFileRelease release = CurrentRelease();
  bool released = false;
  // Resume is called below only when Release reported true.
  if (release.Release) RunOnMainThread([&] { released = release.Release(path); });
  int result = tfrSaveFailed;
  try {
    switch (kind) {
      case TTagKind::Plugin: result = WriteReplayGainByPlugin(path, texts); break;
      case TTagKind::Id3: result = WriteID3ReplayGain(path, texts); break;
      case TTagKind::Wma: result = WriteWMAReplayGain(path, texts); break;
      case TTagKind::None: break;
    }
  } catch (const std::exception& e) {
    // An exception from a writer counts as a failed save. Control still reaches the Resume call
    // below, so the player gets the file back.
    Trace(TraceCat::Formats, QStringLiteral("ReplayGain - cannot write %1: %2").arg(path, QString::fromUtf8(e.what())));
    result = tfrSaveFailed;
  }
  if (result == tfrOk) {
    // The date stays, so a rescan does not take the new tags for a changed file.
    const struct timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
    if (::utimensat(AT_FDCWD, EncodePath(path).constData(), times, 0) != 0)
      Trace(TraceCat::Formats, QStringLiteral("ReplayGain - the date of %1 could not be set back").arg(ShownPath(path)));
  }
  if (released && release.Resume) RunOnMainThread([&] { release.Resume(); });
  Trace(TraceCat::Formats, QStringLiteral("ReplayGain - %1 %2").arg(result == tfrOk ? QStringLiteral("written to") : QStringLiteral("not written to"), ShownPath(path)));
  // On failure the result code becomes a message; for example, tfrNoRoom reads "The disk is full".
  return result == tfrOk || Refused(WriteFailure(result), error);
}
