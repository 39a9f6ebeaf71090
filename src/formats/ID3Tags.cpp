// Reading ID3 tags into the song record.
#include "formats/ID3Tags.h"

#include <cctype>
#include <cstring>
#include <vector>

#include <QFile>
#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>
#include <taglib/commentsframe.h>
#include <taglib/id3v1genres.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2header.h>
#include <taglib/mpegfile.h>
#include <taglib/popularimeterframe.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tbytevectorstream.h>
#include <taglib/tfilestream.h>
#include <taglib/unsynchronizedlyricsframe.h>

#include "Comps/Trace.h"
#include "core/FileNames.h"
#include "formats/ID3Frames.h"
#include "library/Lists.h"
#include "library/SongData.h"

using TagLib::ID3v2::CommentsFrame;
using TagLib::ID3v2::PopularimeterFrame;
using TagLib::ID3v2::TextIdentificationFrame;
using TagLib::ID3v2::UnsynchronizedLyricsFrame;

int RatingToPopm(int rating) {
  if (rating < 0) return 0;
  const long byte = std::lround((rating * 255.0 + 255.0) / 101.0);
  return static_cast<int>(std::clamp(byte, 1L, 255L));
}

int PopmToRating(int popm) {
  if (popm <= 0) return -1;
  return static_cast<int>(std::lround(std::min(popm, 255) * 101.0 / 255.0 - 1.0));
}

namespace {

constexpr int kMaxTextLength = 100000;
constexpr int kLastId3Genre = 147;

// The frame's text up to its first NUL (the first field of a multi-value text frame); empty
// for a text longer than kMaxTextLength.
QString FrameText(const TagLib::ID3v2::Frame* frame) {
  if (!frame) return {};
  QString text;
  if (auto* f = dynamic_cast<const TextIdentificationFrame*>(frame)) {
    const TagLib::StringList fields = f->fieldList();
    const TagLib::ByteVector id = f->frameID();
    if (id == "TIPL" || id == "IPLS")
      text = id3::InvolvedPeopleText(fields);
    else if (!fields.isEmpty())
      text = ToQString(fields.front());
  } else if (auto* c = dynamic_cast<const CommentsFrame*>(frame)) {
    text = ToQString(c->text());
  } else if (auto* l = dynamic_cast<const UnsynchronizedLyricsFrame*>(frame)) {
    text = ToQString(l->text());
  } else {
    text = ToQString(frame->toString());
  }
  const qsizetype nul = text.indexOf(QChar(0));
  if (nul >= 0) text.truncate(nul);
  return text.size() > kMaxTextLength ? QString() : text;
}

// The ID3v2 frames with the ID3v1 tag standing in for the frames it can hold.
class TTagView {
 public:
  // The frames are indexed once: a tag is asked for some thirty frames and comments.
  TTagView(const TagLib::ID3v2::Tag* v2, const TagLib::ID3v1::Tag* v1) : v2_(v2), v1_(v1) {
    if (!v2_) return;
    for (TagLib::ID3v2::Frame* frame : v2_->frameList()) {
      const uint32_t id = FrameKey(frame->frameID().data(), frame->frameID().size());
      if (id == FrameKey("COMM", 4)) {
        if (auto* comment = dynamic_cast<TagLib::ID3v2::CommentsFrame*>(frame))
          comments_.push_back({ToQString(comment->description()), comment});
      }
      bool known = false;
      for (const auto& f : frames_) known = known || f.first == id;
      if (!known) frames_.emplace_back(id, frame);
    }
  }

  bool Has(const char* id) const { return Frame(id) != nullptr; }
  const TagLib::ID3v2::Frame* Frame(const char* id) const {
    const uint32_t key = FrameKey(id, std::strlen(id));
    for (const auto& f : frames_)
      if (f.first == key) return f.second;
    return nullptr;
  }

  QString Text(const char* id) const {
    if (const TagLib::ID3v2::Frame* frame = Frame(id)) return FrameText(frame);
    if (!v1_) return {};
    if (std::strcmp(id, "TIT2") == 0) return ToQString(v1_->title());
    if (std::strcmp(id, "TPE1") == 0) return ToQString(v1_->artist());
    if (std::strcmp(id, "TALB") == 0) return ToQString(v1_->album());
    if (std::strcmp(id, "TYER") == 0) return v1_->year() ? QString::number(v1_->year()) : QString();
    if (std::strcmp(id, "TRCK") == 0) return v1_->track() ? QString::number(v1_->track()) : QString();
    return {};
  }

  QString Comment(const QString& description) const {
    for (const auto& c : comments_)
      if (c.first == description) return FrameText(c.second);
    if (v1_ && description == QLatin1String(id3::kV1CommentDescription)) return ToQString(v1_->comment());
    return {};
  }

  // The genre fields: TCON's (TagLib has already turned "(13)Pop" into "Pop" and "(200)Foo"
  // into "200", "Foo"), else the ID3v1 genre number.
  TagLib::StringList Genre() const {
    if (const auto* f = dynamic_cast<const TextIdentificationFrame*>(Frame("TCON"))) return f->fieldList();
    if (v1_ && v1_->genreNumber() != 255) return TagLib::StringList(TagLib::String::number(static_cast<int>(v1_->genreNumber())));
    return {};
  }

  const PopularimeterFrame* Popm() const {
    if (!v2_) return nullptr;
    const PopularimeterFrame* first = nullptr;
    for (const auto* frame : v2_->frameList("POPM")) {
      const auto* popm = dynamic_cast<const PopularimeterFrame*>(frame);
      if (!popm) continue;
      if (popm->email() == kPopmOwner) return popm;
      if (!first) first = popm;
    }
    return first;
  }

 private:
  // A frame id's four characters as one number (shorter ids, as in v2.2 tags, pad with 0).
  static uint32_t FrameKey(const char* id, size_t n) {
    uint32_t key = 0;
    for (size_t i = 0; i < 4; ++i) key = key << 8 | (i < n ? static_cast<unsigned char>(id[i]) : 0u);
    return key;
  }

  const TagLib::ID3v2::Tag* v2_;
  const TagLib::ID3v1::Tag* v1_;
  std::vector<std::pair<uint32_t, const TagLib::ID3v2::Frame*>> frames_;  // the first frame of each id
  std::vector<std::pair<QString, const TagLib::ID3v2::Frame*>> comments_;  // COMM frames by description
};

// The genre id of TCON's fields: a number 0..147 is the id; otherwise the name (the field after
// an out-of-range number, or the only field) is looked up, an unknown name that is an ID3v1
// genre name gets that number, and any other name becomes a user genre. -1 when nothing fits.
int GenreOfFields(const TagLib::StringList& fields) {
  if (fields.isEmpty()) return -1;
  QString name = ToQString(fields[0]).trimmed();
  int number = -1;
  if (ParseWholeInt(name, number)) {
    if (number >= 0 && number <= kLastId3Genre) return number;
    name = fields.size() > 1 ? ToQString(fields[1]).trimmed() : QString();
    if (number >= 0 && number <= 255 && name.isEmpty()) name = ToQString(TagLib::ID3v1::genre(number));
  }
  if (name.isEmpty() || name == QLatin1String("RX") || name == QLatin1String("CR")) return -1;
  const int known = GenreIdOfName(name, false);
  if (known >= 0) return known;
  const int index = TagLib::ID3v1::genreIndex(ToTagString(name));
  if (index >= 0 && index <= kLastId3Genre) return index;
  return GenreIdOfName(name, true);
}

// The id of a value-list entry with that text (a new entry for a new text); 0 for none.
int ListEntry(int listType, const QString& text) {
  TDBList* list = ValueList(listType);
  if (!list || text.trimmed().isEmpty()) return 0;
  return std::max(list->FindOrAdd(text), 0);
}

void Take(QString& field, const QString& text) {
  if (!text.isEmpty()) field = text;
}

void FillRecord(TSongListData& song, const TTagView& tags, bool v23) {
  song.EnsureAddInfo();
  TSongAddInfo& info = *song.AddInfo;

  const QString artist = tags.Text("TPE1");
  if (!artist.isEmpty()) {
    if (song.AlbArt == song.Artist) song.AlbArt = artist;
    song.Artist = artist;
  }
  Take(song.Album, tags.Text("TALB"));
  Take(song.AlbArt, tags.Text("TPE2"));
  Take(song.SongTitle, tags.Text("TIT2"));
  Take(song.Author, tags.Text("TCOM"));
  Take(info.Copyright, tags.Text("TCOP"));
  Take(info.EncodedBy, tags.Text("TENC"));
  Take(info.Lyricist, tags.Text("TEXT"));
  Take(info.InvolvedPeople, tags.Has("TIPL") ? tags.Text("TIPL") : tags.Text("IPLS"));
  Take(info.ContentGroup, tags.Text("TIT1"));
  Take(info.Subtitle, tags.Text("TIT3"));
  Take(info.InitialKey, tags.Text("TKEY"));
  Take(info.OriginalTitle, tags.Text("TOAL"));
  Take(info.OriginalArtist, tags.Text("TOPE"));
  Take(info.OriginalLyricist, tags.Text("TOLY"));

  int n = 0;
  // TDOR is a time stamp ("1985-04-01"); TORY a year.
  if (tags.Has("TDOR") ? ParseWholeInt(tags.Text("TDOR").left(4), n) : ParseWholeInt(tags.Text("TORY"), n))
    info.OriginalYear = n;

  const QString track = tags.Text("TRCK");
  if (ParseWholeInt(track.section(QLatin1Char('/'), 0, 0), n)) song.SetSongOrder(n - 1);

  Take(info.Publisher, tags.Text("TPUB"));
  Take(info.ISRC, tags.Text("TSRC"));
  Take(info.Encoder, tags.Text("TSSE"));
  Take(info.Lyrics, tags.Text("USLT"));

  if (const PopularimeterFrame* popm = tags.Popm()) song.Rating = PopmToRating(popm->rating());

  Take(info.Comment, tags.Comment(QLatin1String(id3::kV1CommentDescription)));
  Take(info.Comment, tags.Comment(QString()));
  if (info.Comment == QLatin1String(" ")) info.Comment.clear();

  // A TDRC text is a time stamp whose first four characters are the year. TYER holds a year,
  // in ID3v2.3 tags (and ID3v1 tags) sometimes with two digits. TagLib hands out the TYER of an
  // ID3v2.3 tag as TDRC.
  if (tags.Has("TDRC") && ParseWholeInt(tags.Text("TDRC").left(4), n))
    song.SetYear(v23 ? ExpandTwoDigitYear(n) : n);
  else if (ParseWholeInt(tags.Text("TYER"), n))
    song.SetYear(ExpandTwoDigitYear(n));

  const int genre = GenreOfFields(tags.Genre());
  if (genre >= 0) song.SetGenre(genre);

  if (ParseWholeInt(tags.Text("TBPM"), n)) song.BPM = n;
  // A stated length that is far from the measured one (a tag copied from another file) loses.
  if (ParseWholeInt(tags.Text("TLEN"), n) && n > 0 && (song.SongLength <= 0 || std::abs(n - song.SongLength) <= 1000))
    song.SongLength = n;

  info.Tempo = ListEntry(vlTempo, tags.Comment(QStringLiteral("MusicMatch_Tempo")));
  info.Mood = ListEntry(vlMood, tags.Comment(QStringLiteral("MusicMatch_Mood")));
  info.Occasion = ListEntry(vlOccasion, tags.Comment(QStringLiteral("MusicMatch_Situation")));
  info.Quality = ListEntry(vlQuality, tags.Comment(QStringLiteral("MusicMatch_Preference")));
  const auto takeEntry = [](int32_t& field, int listType, const QString& text) {
    if (!text.isEmpty()) field = ListEntry(listType, text);
  };
  takeEntry(info.Tempo, vlTempo, tags.Comment(QStringLiteral("Cadenzo_Tempo")));
  takeEntry(info.Mood, vlMood, tags.Text("TMOO"));
  takeEntry(info.Occasion, vlOccasion, tags.Comment(QStringLiteral("Cadenzo_Occasion")));
  takeEntry(info.Quality, vlQuality, tags.Comment(QStringLiteral("Cadenzo_Preference")));

  Take(song.Custom1, tags.Comment(QStringLiteral("Cadenzo_Custom1")));
  Take(song.Custom2, tags.Comment(QStringLiteral("Cadenzo_Custom2")));
  Take(song.Custom3, tags.Comment(QStringLiteral("Cadenzo_Custom3")));
}

constexpr uint32_t kMaxCleanedTag = 64u << 20;  // larger tags are read as they are

using id3::SyncSafe;
uint32_t BigEndian(const unsigned char* p, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = v << 8 | p[i];
  return v;
}

// The ID3v2 tag at the start of the stream without its frames of zero size, when it has any
// (empty otherwise). TagLib ends a tag at its first empty frame, so every frame after an
// empty POPM or TOPE would be lost; other readers skip such frames, and so does this one.
TagLib::ByteVector TagWithoutEmptyFrames(TagLib::IOStream& stream) {
  stream.seek(0);
  const TagLib::ByteVector head = stream.readBlock(10);
  if (head.size() != 10 || !head.startsWith("ID3")) return {};
  const auto* h = reinterpret_cast<const unsigned char*>(head.data());
  const int version = h[3];
  const uint32_t end = 10 + SyncSafe(h + 6);
  if (version < 2 || version > 4 || end > kMaxCleanedTag) return {};
  if (version <= 3 && (h[5] & 0x80) != 0) return {};  // the whole tag unsynchronised
  if (version == 2 && (h[5] & 0x40) != 0) return {};  // compressed
  // The tag's first bytes are read at once (a tag without pictures is all of them); frame
  // headers beyond them are read one by one, the frames between them skipped. The whole tag
  // is read only when it has an empty frame.
  constexpr uint32_t kFirstBytes = 16 * 1024;
  const TagLib::ByteVector first = head + stream.readBlock(std::min(end, kFirstBytes) - 10);
  TagLib::ByteVector far;
  const auto bytesAt = [&](uint32_t pos, uint32_t n) -> const unsigned char* {
    if (pos + n <= first.size()) return reinterpret_cast<const unsigned char*>(first.data()) + pos;
    stream.seek(static_cast<long>(pos));
    far = stream.readBlock(n);
    return far.size() == n ? reinterpret_cast<const unsigned char*>(far.data()) : nullptr;
  };
  uint32_t pos = 10;
  if (version >= 3 && (h[5] & 0x40) != 0) {  // an extended header
    const unsigned char* e = bytesAt(10, 4);
    if (!e) return {};
    pos += version == 3 ? 4 + BigEndian(e, 4) : SyncSafe(e);
  }
  const uint32_t headerSize = version == 2 ? 6 : 10, idSize = version == 2 ? 3 : 4;
  const uint32_t framesStart = pos;
  std::vector<std::pair<uint32_t, uint32_t>> kept;  // offset and length of each frame kept
  bool dropped = false;
  while (pos < end && end - pos >= headerSize) {
    const unsigned char* f = bytesAt(pos, headerSize);
    if (!f || f[0] == 0) break;  // the end of the file, or padding
    for (uint32_t i = 0; i < idSize; ++i)
      if (!std::isupper(f[i]) && !std::isdigit(f[i])) return {};  // not a frame: leave it to TagLib
    const uint32_t length = version == 2 ? BigEndian(f + 3, 3) : version == 3 ? BigEndian(f + 4, 4) : SyncSafe(f + 4);
    if (length > end - pos - headerSize) break;
    if (length == 0)
      dropped = true;
    else
      kept.emplace_back(pos, headerSize + length);
    pos += headerSize + length;
  }
  if (!dropped || framesStart > end) return {};
  stream.seek(0);
  const TagLib::ByteVector tag = stream.readBlock(end);
  if (tag.size() != end) return {};
  TagLib::ByteVector cleaned = tag.mid(0, framesStart);
  for (const auto& [offset, length] : kept) cleaned.append(tag.mid(offset, length));
  const uint32_t newSize = cleaned.size() - 10;
  for (int i = 0; i < 4; ++i) cleaned[6 + i] = static_cast<char>((newSize >> (7 * (3 - i))) & 0x7F);
  cleaned[5] = static_cast<char>(h[5] & ~0x10);  // no footer
  return cleaned;
}

void TraceId3(const QString& text) { Trace(TraceCat::Formats, QStringLiteral("ID3Tags - ") + text); }

}  // namespace

int ReadID3Tags(TSongListData& song) {
  TagLib::FileStream stream(EncodePath(song.SongPath).constData(), true);
  if (!stream.isOpen()) {
    TraceId3(QStringLiteral("cannot open %1").arg(song.SongPath));
    return tfrCannotOpen;
  }
  return ReadID3Tags(song, stream);
}

int ReadID3Tags(TSongListData& song, TagLib::IOStream& stream, bool* hasTag) {
  if (hasTag) *hasTag = false;
  try {
    TagLib::ID3v2::FrameFactory* factory = TagLib::ID3v2::FrameFactory::instance();
    const TagLib::ByteVector cleaned = TagWithoutEmptyFrames(stream);
    stream.seek(0);
    TagLib::MPEG::File file(&stream, factory, false);
    const TagLib::ID3v2::Tag* v2 = file.hasID3v2Tag() ? file.ID3v2Tag() : nullptr;
    const TagLib::ID3v1::Tag* v1 = file.hasID3v1Tag() ? file.ID3v1Tag() : nullptr;
    std::optional<TagLib::ByteVectorStream> cleanedStream;
    std::optional<TagLib::MPEG::File> cleanedFile;
    if (!cleaned.isEmpty()) {
      cleanedStream.emplace(cleaned);
      cleanedFile.emplace(&*cleanedStream, factory, false);
      if (cleanedFile->hasID3v2Tag()) v2 = cleanedFile->ID3v2Tag();
    }
    if (hasTag) *hasTag = v2 != nullptr || v1 != nullptr;
    FillRecord(song, TTagView(v2, v1), v2 && v2->header()->majorVersion() <= 3);
    if (v2) TakeReplayGain(song, id3::ReplayGainTexts(*v2));
    return tfrOk;
  } catch (const std::exception& e) {
    TraceId3(QStringLiteral("cannot read the tags of %1: %2").arg(song.SongPath, QString::fromLocal8Bit(e.what())));
    return tfrCannotOpen;
  }
}

int ReadID3ReplayGain(const QString& path, TReplayGainTexts& texts) {
  TagLib::FileStream stream(EncodePath(path).constData(), true);
  if (!stream.isOpen()) return tfrCannotOpen;
  TagLib::MPEG::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
  if (file.hasID3v2Tag()) texts = id3::ReplayGainTexts(*file.ID3v2Tag());
  return tfrOk;
}
