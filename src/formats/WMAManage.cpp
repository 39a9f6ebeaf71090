/*
 * Reads a Windows Media (ASF) file's tags and technical data into a song record through TagLib,
 * and writes the record or ReplayGain values back. Reading opens the file read-only. FillTechnical
 * prefers the header parser's duration and bit rate over TagLib's, and FillRecord copies each
 * attribute only when it has text, so absent attributes keep the record's values. Writing goes
 * through EditWMA, which edits a working copy from TTagFileUpdate and commits it only after a
 * successful save; results are TTagFileResult codes.
 */
#include "formats/WMAManage.h"

#include <QFile>
#include <vector>
#include <algorithm>
#include <climits>
#include <exception>
#include <taglib/asffile.h>
#include <taglib/asfproperties.h>
#include <taglib/asftag.h>
#include <taglib/tfilestream.h>

#include "Comps/Trace.h"
#include "core/AppManage.h"
#include "core/FileNames.h"
#include "formats/AsfHeader.h"
#include "formats/TagFileUpdate.h"
#include "library/Lists.h"
#include "library/SongData.h"

using TagLib::ASF::Attribute;

namespace {

// This is the longest text taken from one attribute or field, counted in UTF-16 units.
constexpr int kMaxTextLength = 10240;

void TraceWma(const QString& text) { Trace(TraceCat::Formats, QStringLiteral("WMAManage - ") + text); }

QString Cut(QString text) {
  const qsizetype nul = text.indexOf(QChar(0));
  if (nul >= 0) text.truncate(nul);
  if (text.size() > kMaxTextLength) text.truncate(kMaxTextLength);
  return text;
}

// The first value of the attribute as text (numbers in decimal); empty when absent.
QString AttributeText(const TagLib::ASF::Tag& tag, const TagLib::String& name) {
  const TagLib::ASF::AttributeList list = tag.attribute(name);
  if (list.isEmpty()) return {};
  const Attribute& a = list.front();
  // Only the first value counts. Types not listed here, such as byte arrays and GUIDs, read as
  // empty, and a bool reads as 1 or 0.
  switch (a.type()) {
    case Attribute::UnicodeType: return Cut(ToQString(a.toString()));
    case Attribute::DWordType: return QString::number(a.toUInt());
    case Attribute::QWordType: return QString::number(a.toULongLong());
    case Attribute::WordType: return QString::number(a.toUShort());
    case Attribute::BoolType: return QString::number(a.toBool() ? 1 : 0);
    default: return {};
  }
}

// A field of the Content Description object; an attribute of the same name when it is empty
// there (some writers put "Description" among the extended attributes).
QString Described(const TagLib::String& value, const TagLib::ASF::Tag& tag, const char* name) {
  const QString text = Cut(ToQString(value));
  return text.isEmpty() ? AttributeText(tag, name) : text;
}

// This goes through AttributeText, so numeric attributes are parsed from their decimal text.
bool AttributeNumber(const TagLib::ASF::Tag& tag, const char* name, int& value) {
  return ParseWholeInt(AttributeText(tag, name), value);
}

// Empty text never clears a field, so the record keeps what it had when the file lacks the
// attribute.
void Take(QString& field, const QString& text) {
  if (!text.isEmpty()) field = text;
}

// The attributes named name in any letter case ("replaygain_track_gain", "REPLAYGAIN_TRACK_GAIN").
std::vector<TagLib::String> KeysLike(const TagLib::ASF::Tag& tag, const char* name) {
  // Every attribute name is compared, ignoring case, against name.
  std::vector<TagLib::String> keys;
  for (const auto& [key, values] : tag.attributeListMap())
    if (ToQString(key).compare(QLatin1String(name), Qt::CaseInsensitive) == 0) keys.push_back(key);
  return keys;
}

TReplayGainTexts ReplayGainTexts(const TagLib::ASF::Tag& tag) {
  TReplayGainTexts texts;
  for (const TReplayGainField& f : kReplayGainFields) {
    const std::vector<TagLib::String> keys = KeysLike(tag, f.Name);
    // Only the first matching spelling is read; texts.*f.Text is the member that this field fills.
    if (!keys.empty()) texts.*f.Text = AttributeText(tag, keys.front());
  }
  return texts;
}

void FillRecord(TSongListData& song, const TagLib::ASF::Tag& tag) {
  song.EnsureAddInfo();
  TSongAddInfo& info = *song.AddInfo;

  Take(song.SongTitle, Described(tag.title(), tag, "Title"));
  const QString artist = Described(tag.artist(), tag, "Author");
  if (!artist.isEmpty()) {
    if (song.AlbArt == song.Artist) song.AlbArt = artist;
    song.Artist = artist;
  }
  Take(info.Copyright, Described(tag.copyright(), tag, "Copyright"));
  Take(info.Comment, Described(tag.comment(), tag, "Description"));
  Take(song.Album, AttributeText(tag, "WM/AlbumTitle"));

  int n = 0;
  // Unlike the text fields, the year is reset to -1 rather than kept when AttributeNumber is
  // false.
  song.SetYear(AttributeNumber(tag, "WM/Year", n) ? ExpandTwoDigitYear(n) : -1);

  const QString genre = AttributeText(tag, "WM/Genre");
  if (!genre.isEmpty()) {
    const int id = GenreIdOfName(genre, false);
    // Genre names with no id are ignored.
    if (id >= 0) song.SetGenre(id);
  }

  if (AttributeNumber(tag, "WM/Track", n) && n >= 0) song.SetSongOrder(n);
  // The 1-based WM/TrackNumber is applied after the 0-based WM/Track, so it wins: Track 2 with
  // TrackNumber 7 gives order 6. A TrackNumber of 0 is ignored.
  if (AttributeNumber(tag, "WM/TrackNumber", n) && n > 0) song.SetSongOrder(n - 1);
  // VBR is set on every read, so a file without IsVBR makes it 0.
  song.VBR = AttributeNumber(tag, "IsVBR", n) && n != 0 ? 1 : 0;

  // WM/Composer fills Author, and WM/AlbumArtist then overrides the AlbArt that may have followed
  // the artist above.
  Take(song.Author, AttributeText(tag, "WM/Composer"));
  Take(song.AlbArt, AttributeText(tag, "WM/AlbumArtist"));
  Take(info.EncodedBy, AttributeText(tag, "WM/EncodedBy"));
  Take(info.InitialKey, AttributeText(tag, "WM/InitialKey"));
  Take(info.ISRC, AttributeText(tag, "WM/ISRC"));
  Take(info.OriginalArtist, AttributeText(tag, "WM/OriginalArtist"));
  Take(info.OriginalLyricist, AttributeText(tag, "WM/OriginalLyricist"));
  Take(info.OriginalTitle, AttributeText(tag, "WM/OriginalAlbumTitle"));
  Take(info.Publisher, AttributeText(tag, "WM/Publisher"));
  Take(info.Subtitle, AttributeText(tag, "WM/SubTitle"));
  Take(info.Lyricist, AttributeText(tag, "WM/Writer"));
  Take(info.Lyrics, AttributeText(tag, "WM/Lyrics"));
  Take(info.RatingString, Described(tag.rating(), tag, "Rating"));

  if (AttributeNumber(tag, "CDZ/Rating", n)) song.Rating = n;
  const QString mood = AttributeText(tag, "WM/Mood");
  // A non-blank mood is looked up in the mood list, which FindOrAdd may extend; only a positive id
  // is stored.
  if (TDBList* list = ValueList(vlMood); list && !mood.trimmed().isEmpty()) {
    const int id = list->FindOrAdd(mood);
    if (id > 0) info.Mood = id;
  }
  if (AttributeNumber(tag, "WM/OriginalReleaseYear", n)) info.OriginalYear = n;
  if (AttributeNumber(tag, "WM/BeatsPerMinute", n)) song.BPM = n;
  TakeReplayGain(song, ReplayGainTexts(tag));
}

// Duration and bit rate come from the header parser when it found them, and from TagLib's
// properties otherwise. Sampling rate and channels come from TagLib alone and stay unchanged when
// it reports 0.
void FillTechnical(TSongListData& song, const QString& path, const TagLib::ASF::Properties* properties) {
  TAsfHeaderInfo header;
  ReadAsfHeader(path, header);
  song.Seekable = header.Seekable() ? 1 : 0;
  if (header.HasFileProperties)
    song.SongLength = static_cast<int32_t>(std::min<int64_t>(header.DurationMs(), INT32_MAX));
  else if (properties)
    song.SongLength = properties->lengthInMilliseconds();
  if (header.HasAudioStream && header.AudioBytesPerSecond > 0)
    song.BitRate = static_cast<int32_t>(std::min<int64_t>(int64_t{header.AudioBytesPerSecond} * 8, INT32_MAX));
  else if (properties)
    song.BitRate = properties->bitrate() * 1000;
  if (properties) {
    if (properties->sampleRate() > 0) song.SamplingFrequency = properties->sampleRate();
    if (properties->channels() > 0) song.Stereo = properties->channels() == 1 ? 0 : 1;
  }
}

// setAttribute replaces every value the attribute had.
void SetString(TagLib::ASF::Tag& tag, const char* name, const QString& value) {
  tag.setAttribute(name, Attribute(ToTagString(value)));
}
// An empty value leaves the file's attribute as it is.
void SetStringIfAny(TagLib::ASF::Tag& tag, const char* name, const QString& value) {
  if (!value.isEmpty()) SetString(tag, name, value);
}

void WriteRecord(TagLib::ASF::Tag& tag, TSongListData& song) {
  // Attributes some writers add beside the content description's fields (FFmpeg: "title",
  // "Author"); other readers take them first, so they would keep showing the old values.
  std::vector<TagLib::String> shadows;
  // Names are compared in upper case. The keys are collected first and removed after the walk, so
  // the attribute map is not changed while it is being iterated.
  for (const auto& [key, values] : tag.attributeListMap()) {
    const TagLib::String upper = key.upper();
    if (upper == "TITLE" || upper == "AUTHOR" || upper == "COPYRIGHT" || upper == "DESCRIPTION") shadows.push_back(key);
  }
  for (const TagLib::String& key : shadows) tag.removeItem(key);
  // Title, artist and album are written even when empty, which clears the file's values.
  tag.setTitle(ToTagString(song.SongTitle));
  tag.setArtist(ToTagString(song.Artist));
  if (song.AddInfo && !song.AddInfo->Comment.isEmpty()) tag.setComment(ToTagString(song.AddInfo->Comment));
  if (song.AddInfo && !song.AddInfo->Copyright.isEmpty()) tag.setCopyright(ToTagString(song.AddInfo->Copyright));
  SetString(tag, "WM/AlbumTitle", song.Album);
  // A year of 0 writes an empty value; a negative year leaves the attribute alone.
  if (song.Year >= 0) SetString(tag, "WM/Year", song.Year == 0 ? QString() : QString::number(song.Year));
  SetStringIfAny(tag, "WM/Genre", song.GetGenreName());
  // Both numberings are written, 0-based and 1-based, matching what FillRecord reads: order 4
  // gives WM/Track 4 and WM/TrackNumber 5.
  if (song.SongOrder >= 0) {
    tag.setAttribute("WM/Track", Attribute(static_cast<unsigned int>(song.SongOrder)));
    tag.setAttribute("WM/TrackNumber", Attribute(static_cast<unsigned int>(song.SongOrder + 1)));
  }
  SetStringIfAny(tag, "WM/Composer", song.Author);
  SetStringIfAny(tag, "WM/AlbumArtist", song.AlbArt);
  // Without AddInfo, the extra fields, BPM and rating are left untouched in the file.
  if (const TSongAddInfo* info = song.AddInfo) {
    if (song.BPM > 0) SetString(tag, "WM/BeatsPerMinute", QString::number(song.BPM));
    SetStringIfAny(tag, "WM/EncodedBy", info->EncodedBy);
    SetStringIfAny(tag, "WM/InitialKey", info->InitialKey);
    SetStringIfAny(tag, "WM/ISRC", info->ISRC);
    if (TDBList* list = ValueList(vlMood); list && info->Mood > 0)
      SetStringIfAny(tag, "WM/Mood", list->NameOfId(info->Mood));
    SetStringIfAny(tag, "WM/OriginalArtist", info->OriginalArtist);
    SetStringIfAny(tag, "WM/OriginalLyricist", info->OriginalLyricist);
    SetStringIfAny(tag, "WM/OriginalAlbumTitle", info->OriginalTitle);
    if (info->OriginalYear > 0) SetString(tag, "WM/OriginalReleaseYear", QString::number(info->OriginalYear));
    SetStringIfAny(tag, "WM/Publisher", info->Publisher);
    SetStringIfAny(tag, "WM/SubTitle", info->Subtitle);
    SetStringIfAny(tag, "WM/Writer", info->Lyricist);
    SetStringIfAny(tag, "WM/Lyrics", info->Lyrics);
    SetString(tag, "CDZ/Rating", QString::number(song.Rating));
  }
  // Every write stamps the tool name and version.
  SetString(tag, "WM/ToolName", QStringLiteral("Cadenzo"));
  SetString(tag, "WM/ToolVersion", QString::fromLatin1(kCadenzoVersion));
}

}  // namespace

// Opens the stream read-only and reads the audio properties. Any exception from TagLib is traced
// and answered with tfrCannotOpen, like a file that cannot be opened.
int ReadWMA(const QString& path, TSongListData& song) {
  try {
    TagLib::FileStream stream(EncodePath(path).constData(), true);
    if (!stream.isOpen()) {
      TraceWma(QStringLiteral("cannot open %1").arg(path));
      return tfrCannotOpen;
    }
    TagLib::ASF::File file(&stream, true);
    if (!file.isValid() || !file.tag()) {
      TraceWma(QStringLiteral("%1 is not a valid ASF file").arg(path));
      return tfrCannotOpen;
    }
    // The technical data first: a look-up in the library that fails while the tags are taken
    // loses no more than the tags.
    FillTechnical(song, path, file.audioProperties());
    FillRecord(song, *file.tag());
    return tfrOk;
  } catch (const std::exception& e) {
    TraceWma(QStringLiteral("cannot read %1: %2").arg(path, QString::fromLocal8Bit(e.what())));
    return tfrCannotOpen;
  }
}

namespace {
// Changes the attributes of the file through a copy that replaces it once saved.
template <typename F>
int EditWMA(const QString& path, F&& edit) {
  TTagFileUpdate update(path, "WMAManage");
  // A nonzero result from Begin is passed on, and nothing is edited.
  if (const int result = update.Begin()) return result;
  try {
    {
      // The file lives in this inner block, so TagLib closes the working copy before Commit. Audio
      // properties are not read, since only tags change.
      TagLib::ASF::File file(QFile::encodeName(update.WorkPath()).constData(), false);
      if (!file.isValid() || !file.tag()) {
        TraceWma(QStringLiteral("%1 is not a valid ASF file").arg(path));
        return tfrCannotOpen;
      }
      if (file.readOnly()) {
        TraceWma(QStringLiteral("cannot write %1: the file is read-only").arg(path));
        return tfrReadOnly;
      }
      edit(*file.tag());
      if (!file.save()) {
        TraceWma(QStringLiteral("cannot save the attributes of %1").arg(path));
        return tfrSaveFailed;
      }
    }
    // This is reached only after a successful save, and Commit's result is the answer.
    return update.Commit();
  } catch (const std::exception& e) {
    TraceWma(QStringLiteral("cannot write %1: %2").arg(path, QString::fromLocal8Bit(e.what())));
    return tfrSaveFailed;
  }
}
}  // namespace

int WriteWMA(const QString& path, TSongListData& song) {
  // The added info is loaded first because WriteRecord writes its fields.
  song.LoadAddInfo();
  return EditWMA(path, [&song](TagLib::ASF::Tag& tag) { WriteRecord(tag, song); });
}

int ReadWMAReplayGain(const QString& path, TReplayGainTexts& texts) {
  // Audio properties are not read here; only the tags are needed.
  TagLib::FileStream stream(EncodePath(path).constData(), true);
  if (!stream.isOpen()) return tfrCannotOpen;
  TagLib::ASF::File file(&stream, false);
  if (!file.isValid() || !file.tag()) return tfrCannotOpen;
  texts = ReplayGainTexts(*file.tag());
  return tfrOk;
}

int WriteWMAReplayGain(const QString& path, const TReplayGainTexts& texts) {
  return EditWMA(path, [&texts](TagLib::ASF::Tag& tag) {
    for (const TReplayGainField& f : kReplayGainFields) {
      const QString& text = texts.*f.Text;
      if (text.isEmpty()) continue;
      // Every spelling of the field is removed before the field is written once under its
      // lower-case name, so "REPLAYGAIN_TRACK_GAIN" becomes "replaygain_track_gain". Fields with
      // empty text keep the file's values.
      for (const TagLib::String& key : KeysLike(tag, f.Name)) tag.removeItem(key);
      tag.setAttribute(ToTagString(QString::fromLatin1(f.Name).toLower()), Attribute(ToTagString(text)));
    }
  });
}
