// Writing the song record into ID3 tags.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cstring>
#include <exception>
#include <functional>
#include <vector>
#include <taglib/commentsframe.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/mpegfile.h>
#include <taglib/tbytevectorstream.h>
#include <taglib/popularimeterframe.h>
#include <taglib/textidentificationframe.h>
#include <taglib/unsynchronizedlyricsframe.h>

#include "Comps/Trace.h"
#include "core/FileNames.h"
#include "core/Settings.h"
#include "formats/ID3Frames.h"
#include "formats/ID3Tags.h"
#include "formats/TagFileUpdate.h"
#include "library/Lists.h"
#include "library/SongData.h"

using TagLib::ID3v2::CommentsFrame;
using TagLib::ID3v2::PopularimeterFrame;
using TagLib::ID3v2::TextIdentificationFrame;
using TagLib::ID3v2::UnsynchronizedLyricsFrame;

namespace {

constexpr int kLastId3Genre = 147;
const TagLib::ByteVector kLanguage("XXX", 3);

void RemoveFrames(TagLib::ID3v2::Tag& tag, const char* id) { tag.removeFrames(TagLib::ByteVector(id)); }

// Sets the first frame of the id to the fields (one UTF-8 text frame is left), or removes the
// frames of the id when fields is empty.
void SetFields(TagLib::ID3v2::Tag& tag, const char* id, const TagLib::StringList& fields) {
  const TagLib::ByteVector frameId(id);
  TextIdentificationFrame* keep = nullptr;
  const std::vector<TagLib::ID3v2::Frame*> frames(tag.frameList(frameId).begin(), tag.frameList(frameId).end());
  for (auto* frame : frames) {
    auto* text = dynamic_cast<TextIdentificationFrame*>(frame);
    if (!keep && text && !fields.isEmpty())
      keep = text;
    else
      tag.removeFrame(frame);
  }
  if (fields.isEmpty()) return;
  if (!keep) {
    keep = new TextIdentificationFrame(frameId, TagLib::String::UTF8);
    tag.addFrame(keep);
  }
  keep->setTextEncoding(TagLib::String::UTF8);
  keep->setText(fields);
}

void SetText(TagLib::ID3v2::Tag& tag, const char* id, const QString& value) {
  SetFields(tag, id, value.isEmpty() ? TagLib::StringList() : TagLib::StringList(ToTagString(value)));
}

void SetNumber(TagLib::ID3v2::Tag& tag, const char* id, bool present, int value) {
  SetText(tag, id, present ? QString::number(value) : QString());
}

// The comment with that description: set to value, or removed when value is empty (the ID3v1
// comment is kept, holding one space).
void SetComment(TagLib::ID3v2::Tag& tag, const QString& description, const QString& value) {
  auto* frame = dynamic_cast<CommentsFrame*>(id3::FindComment(tag, description));
  const bool v1Comment = description == QLatin1String(id3::kV1CommentDescription);
  if (value.isEmpty() && !v1Comment) {
    if (frame) tag.removeFrame(frame);
    return;
  }
  if (!frame) {
    frame = new CommentsFrame(TagLib::String::UTF8);
    tag.addFrame(frame);
  }
  frame->setTextEncoding(TagLib::String::UTF8);
  frame->setDescription(ToTagString(description));
  frame->setLanguage(kLanguage);
  frame->setText(ToTagString(value.isEmpty() ? QStringLiteral(" ") : value));
}

void SetLyrics(TagLib::ID3v2::Tag& tag, const QString& value) {
  auto* frame = dynamic_cast<UnsynchronizedLyricsFrame*>(id3::FindFrame(tag, "USLT"));
  if (value.isEmpty()) {
    if (frame) tag.removeFrame(frame);
    return;
  }
  if (!frame) {
    frame = new UnsynchronizedLyricsFrame(TagLib::String::UTF8);
    tag.addFrame(frame);
  }
  frame->setTextEncoding(TagLib::String::UTF8);
  frame->setLanguage(kLanguage);
  frame->setText(ToTagString(value));
}

// The program's POPM frame, else the first one; none is made for a song without rating.
void SetRating(TagLib::ID3v2::Tag& tag, int rating) {
  PopularimeterFrame* target = nullptr;
  for (auto* frame : tag.frameList("POPM")) {
    auto* popm = dynamic_cast<PopularimeterFrame*>(frame);
    if (!popm) continue;
    if (!target || popm->email() == kPopmOwner) target = popm;
    if (popm->email() == kPopmOwner) break;
  }
  if (!target && rating < 0) return;
  if (!target) {
    target = new PopularimeterFrame();
    tag.addFrame(target);
  }
  target->setEmail(kPopmOwner);
  target->setRating(RatingToPopm(rating));
}

QString ListText(int listType, int id) {
  TDBList* list = ValueList(listType);
  return list && id > 0 ? list->NameOfId(id) : QString();
}

void WriteV2(TagLib::ID3v2::Tag& tag, TSongListData& song) {
  const TSongAddInfo& info = *song.AddInfo;

  // The total of "n/m" and a full TDRC time stamp of the same year are kept.
  const QString oldTrack = ToQString(tag.frameList("TRCK").isEmpty() ? TagLib::String() : tag.frameList("TRCK").front()->toString());
  const QString oldDate = ToQString(tag.frameList("TDRC").isEmpty() ? TagLib::String() : tag.frameList("TDRC").front()->toString());

  // No duplicates of these survive; TYER, TORY and IPLS have ID3v2.4 successors.
  for (const char* id : {"TALB", "TBPM", "TCOM", "TCON", "TEXT", "TIT2", "TPE1", "TPE2", "TPUB", "TRCK", "TYER",
                         "TORY", "IPLS"})
    RemoveFrames(tag, id);

  SetText(tag, "TPE1", song.Artist);
  SetText(tag, "TALB", song.Album);
  SetText(tag, "TPE2", song.AlbArt);
  SetText(tag, "TIT2", song.SongTitle);
  SetText(tag, "TCOM", song.Author);
  SetText(tag, "TCOP", info.Copyright);
  SetText(tag, "TENC", info.EncodedBy);
  SetText(tag, "TEXT", info.Lyricist);
  SetText(tag, "TIT1", info.ContentGroup);
  SetText(tag, "TIT3", info.Subtitle);
  SetText(tag, "TKEY", info.InitialKey);
  SetFields(tag, "TIPL",
            info.InvolvedPeople.isEmpty() ? TagLib::StringList() : id3::InvolvedPeopleFields(info.InvolvedPeople));
  SetText(tag, "TOAL", info.OriginalTitle);
  SetText(tag, "TOPE", info.OriginalArtist);
  SetText(tag, "TOLY", info.OriginalLyricist);
  SetNumber(tag, "TDOR", info.OriginalYear >= 1, info.OriginalYear);
  SetText(tag, "TPUB", info.Publisher);
  if (song.SongOrder >= 0) {
    const qsizetype slash = oldTrack.indexOf(QLatin1Char('/'));
    SetText(tag, "TRCK", QString::number(song.SongOrder + 1) + (slash >= 0 ? oldTrack.mid(slash) : QString()));
  }
  SetText(tag, "TSRC", info.ISRC);
  SetText(tag, "TSSE", info.Encoder);
  int oldYear = 0;
  if (song.Year >= 1 && ParseWholeInt(oldDate.left(4), oldYear) && oldYear == song.Year)
    SetText(tag, "TDRC", oldDate);
  else
    SetNumber(tag, "TDRC", song.Year >= 1, song.Year);
  SetLyrics(tag, info.Lyrics);
  SetRating(tag, song.Rating);
  SetComment(tag, QString(), info.Comment);
  SetComment(tag, QLatin1String(id3::kV1CommentDescription), info.Comment.left(30));
  if (song.Genre >= 0) {
    const QString name = song.GetGenreName();
    SetText(tag, "TCON", (song.Genre <= 99999 ? QStringLiteral("(%1)").arg(song.Genre) : QString()) + name);
  }
  SetNumber(tag, "TBPM", song.BPM >= 0, song.BPM);
  SetComment(tag, QStringLiteral("Cadenzo_Tempo"), ListText(vlTempo, info.Tempo));
  SetText(tag, "TMOO", ListText(vlMood, info.Mood));
  SetComment(tag, QStringLiteral("Cadenzo_Occasion"), ListText(vlOccasion, info.Occasion));
  SetComment(tag, QStringLiteral("Cadenzo_Preference"), ListText(vlQuality, info.Quality));
  SetComment(tag, QStringLiteral("Cadenzo_Custom1"), song.Custom1);
  SetComment(tag, QStringLiteral("Cadenzo_Custom2"), song.Custom2);
  SetComment(tag, QStringLiteral("Cadenzo_Custom3"), song.Custom3);
}

void WriteV1(TagLib::ID3v1::Tag& tag, const TSongListData& song) {
  tag.setTitle(ToTagString(LatinOneOnly(song.SongTitle)));
  tag.setArtist(ToTagString(LatinOneOnly(song.Artist)));
  tag.setAlbum(ToTagString(LatinOneOnly(song.Album)));
  tag.setYear(song.Year >= 1 && song.Year <= 9999 ? static_cast<unsigned>(song.Year) : 0);
  tag.setComment(ToTagString(LatinOneOnly(song.AddInfo->Comment)));
  tag.setTrack(song.SongOrder >= 0 && song.SongOrder < 255 ? static_cast<unsigned>(song.SongOrder + 1) : 0);
  tag.setGenreNumber(song.Genre >= 0 && song.Genre <= kLastId3Genre ? static_cast<unsigned>(song.Genre) : 255);
}

void TraceId3(const QString& text) { Trace(TraceCat::Formats, QStringLiteral("ID3Tags - ") + text); }

// ---- Writing in place ------------------------------------------------------------------------
// When the file's ID3v2 tag has room for the new one (its padding takes up the difference),
// only the tags' bytes change: the new tag is made by TagLib on a copy of the old tag in memory,
// written over the old one at the same size with one write, and the ID3v1 tag likewise (or
// appended). A process killed meanwhile has made each write or not; the audio is never
// touched. A tag that needs more room rewrites the whole file through a copy instead.
constexpr int kNotInPlace = 1;
constexpr qint64 kMaxTagInMemory = 16 * 1024 * 1024;

bool ReadAt(int fd, char* into, qint64 size, qint64 at) {
  for (qint64 done = 0; done < size;) {
    const ssize_t n = ::pread(fd, into + done, static_cast<size_t>(size - done), at + done);
    if (n <= 0) return false;
    done += n;
  }
  return true;
}

bool WriteAt(int fd, const char* from, qint64 size, qint64 at) {
  return ::pwrite(fd, from, static_cast<size_t>(size), at) == static_cast<ssize_t>(size);
}

// Changes the tags of a file: v2 is given when kinds has 2, v1 when it has 1.
using TId3Edit = std::function<void(TagLib::ID3v2::Tag* v2, TagLib::ID3v1::Tag* v1)>;

// Saves the kinds of tag edited, rendering ID3v2 as ID3v2.4. False when TagLib fails.
bool EditAndSave(TagLib::MPEG::File& file, int kinds, const TId3Edit& edit) {
  int tags = TagLib::MPEG::File::NoTags;
  if (kinds & 2) tags |= TagLib::MPEG::File::ID3v2;
  if (kinds & 1) tags |= TagLib::MPEG::File::ID3v1;
  edit(kinds & 2 ? file.ID3v2Tag(true) : nullptr, kinds & 1 ? file.ID3v1Tag(true) : nullptr);
  return tags == TagLib::MPEG::File::NoTags ||
         file.save(tags, TagLib::File::StripNone, TagLib::ID3v2::v4, TagLib::File::DoNotDuplicate);
}

int WriteInPlace(const QString& path, int kinds, const TId3Edit& edit) {
  if (!(kinds & 2)) return kNotInPlace;
  const QByteArray native = EncodePath(path);
  struct stat st {};
  // A file without any write permission bit is read-only, root included: the copy path says so.
  if (::stat(native.constData(), &st) != 0 || !S_ISREG(st.st_mode) || !(st.st_mode & 0222)) return kNotInPlace;
  const int fd = ::open(native.constData(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return kNotInPlace;
  struct TClose {
    int fd;
    ~TClose() { ::close(fd); }
  } close{fd};
  char header[10];
  if (!ReadAt(fd, header, 10, 0) || std::memcmp(header, "ID3", 3) != 0 || header[3] < 2 || header[3] > 4) return kNotInPlace;
  for (int i = 6; i < 10; ++i)
    if (header[i] & 0x80) return kNotInPlace;
  const qint64 oldSize = id3::TagSizeOfHeader(reinterpret_cast<const unsigned char*>(header));
  if (oldSize > st.st_size || oldSize > kMaxTagInMemory) return kNotInPlace;
  QByteArray old(oldSize, Qt::Uninitialized);
  if (!ReadAt(fd, old.data(), oldSize, 0)) return kNotInPlace;
  char tail[128];
  const bool hadV1 = st.st_size - oldSize >= 128 && ReadAt(fd, tail, 128, st.st_size - 128) && std::memcmp(tail, "TAG", 3) == 0;
  TagLib::ByteVector bytes(old.constData(), static_cast<unsigned>(old.size()));
  if (hadV1) bytes.append(TagLib::ByteVector(tail, 128));
  TagLib::ByteVectorStream stream(bytes);
  {
    TagLib::MPEG::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
    if (!file.isValid() || !EditAndSave(file, kinds, edit)) return kNotInPlace;
  }
  const TagLib::ByteVector& made = *stream.data();
  if (made.size() < 10 || !made.startsWith("ID3") || (made[5] & 0x10)) return kNotInPlace;
  const qint64 newSize = id3::TagSizeOfHeader(reinterpret_cast<const unsigned char*>(made.data()));
  if (newSize > oldSize || newSize > static_cast<qint64>(made.size())) return kNotInPlace;
  QByteArray tag(made.data(), static_cast<qsizetype>(newSize));
  tag.append(QByteArray(oldSize - newSize, '\0'));  // more padding: the old tag's size
  for (int i = 0; i < 4; ++i) tag[6 + i] = static_cast<char>(((oldSize - 10) >> (7 * (3 - i))) & 0x7F);
  if (!WriteAt(fd, tag.constData(), oldSize, 0)) return tfrSaveFailed;  // nothing written: the old tag stays
  if (kinds & 1) {
    if (made.size() < newSize + 128 || !TagLib::ByteVector(made.data() + made.size() - 128, 3).startsWith("TAG") ||
        !WriteAt(fd, made.data() + made.size() - 128, 128, hadV1 ? st.st_size - 128 : st.st_size))
      return tfrSaveFailed;
  }
  return tfrOk;
}

// Edits the file's tags in place when the ID3v2 tag has room, else through a copy.
int EditID3Tags(const QString& path, int kinds, const TId3Edit& edit) {
  try {
    if (const int result = WriteInPlace(path, kinds, edit); result != kNotInPlace) return result;
  } catch (const std::exception& e) {
    TraceId3(QStringLiteral("cannot write the tags of %1 in place: %2").arg(path, QString::fromLocal8Bit(e.what())));
  }
  TTagFileUpdate update(path, "ID3Tags");
  if (const int result = update.Begin()) return result;
  try {
    {
      TagLib::MPEG::File file(QFile::encodeName(update.WorkPath()).constData(), TagLib::ID3v2::FrameFactory::instance(), false);
      if (!file.isOpen()) {
        TraceId3(QStringLiteral("cannot open %1").arg(path));
        return tfrCannotOpen;
      }
      if (file.readOnly()) {
        TraceId3(QStringLiteral("cannot write %1: the file is read-only").arg(path));
        return tfrReadOnly;
      }
      if (!EditAndSave(file, kinds, edit)) {
        TraceId3(QStringLiteral("cannot save the tags of %1").arg(path));
        return tfrSaveFailed;
      }
    }
    return update.Commit();
  } catch (const std::exception& e) {
    TraceId3(QStringLiteral("cannot write the tags of %1: %2").arg(path, QString::fromLocal8Bit(e.what())));
    return tfrSaveFailed;
  }
}

}  // namespace

int WriteID3Tags(TSongListData& song) {
  const int kinds = Settings()->StoreID3TagVersion & 3;
  if (kinds == 0) return tfrOk;  // no tag kind chosen: the file stays as it is
  song.LoadAddInfo();
  if (!song.AddInfo) song.EnsureAddInfo();
  return EditID3Tags(song.SongPath, kinds, [&song](TagLib::ID3v2::Tag* v2, TagLib::ID3v1::Tag* v1) {
    if (v2) WriteV2(*v2, song);
    if (v1) WriteV1(*v1, song);
  });
}

int WriteID3ReplayGain(const QString& path, const TReplayGainTexts& texts) {
  return EditID3Tags(path, 2, [&texts](TagLib::ID3v2::Tag* v2, TagLib::ID3v1::Tag*) {
    if (v2) id3::SetReplayGainFrames(*v2, texts);
  });
}
