/*
 * Finds a track's picture, first among the pictures embedded in its tags, then among image files
 * with chosen names in its folder. ReadEmbedded opens the file through TagLib by its extension's
 * type and feeds each picture, with its picture type, into a TPictures. TPictures::Pick chooses
 * the front cover or else the first, and refuses one over maxBytes. FolderCoverPicture ranks the
 * folder's entries with FolderImageRank and reads the winner within the bound. FindCoverPicture
 * ties the two together, and CoverPictureType names a picture's format from its first bytes.
 */
#include "formats/CoverArt.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include <taglib/aifffile.h>
#include <taglib/asffile.h>
#include <taglib/asfpicture.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4coverart.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/oggflacfile.h>
#include <taglib/opusfile.h>
#include <taglib/speexfile.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include "Comps/Trace.h"
#include "core/FileNames.h"
#include "formats/ReadOnlyFile.h"

namespace {
constexpr int kFrontCover = 3;  // the picture type of ID3v2, FLAC and ASF alike
// Room an ID3v2 tag may take besides its picture before it is not read at all.
constexpr qint64 kTagSlackBytes = 1024 * 1024;

// The pictures a tag holds, in their order, with their picture types.
class TPictures {
 public:
  // Empty pictures are dropped, so Pick never hands out an empty Data.
  void Add(int type, const TagLib::ByteVector& data) {
    if (!data.isEmpty()) items_.push_back({type, data});
  }
  // The front cover, else the first; null when there is none or it is larger than maxBytes.
  TCoverPicture Pick(const QString& trackPath, qint64 maxBytes) const {
    if (items_.empty()) return {};
    // MP4 pictures are all added with type 0, so for them the first one is always taken.
    auto it = std::find_if(items_.begin(), items_.end(), [](const TItem& i) { return i.type == kFrontCover; });
    if (it == items_.end()) it = items_.begin();
    // The size check comes before the copy, so an oversized picture is never duplicated into a
    // QByteArray.
    if (static_cast<qint64>(it->data.size()) > maxBytes) {
      Trace(TraceCat::Formats, QStringLiteral("Cover art - %1: the embedded picture has %2 bytes, more than %3")
                                   .arg(ShownPath(trackPath))
                                   .arg(it->data.size())
                                   .arg(maxBytes));
      return {};
    }
    TCoverPicture p;
    p.Origin = TCoverOrigin::Embedded;
    p.Data = QByteArray(it->data.data(), static_cast<qsizetype>(it->data.size()));
    return p;
  }

 private:
  struct TItem {
    int type;
    TagLib::ByteVector data;
  };
  std::vector<TItem> items_;
};

// Only frames that cast to an attached picture frame are used; a null tag adds nothing.
void AddId3Pictures(const TagLib::ID3v2::Tag* tag, TPictures& out) {
  if (!tag) return;
  for (TagLib::ID3v2::Frame* frame : tag->frameList("APIC"))
    if (const auto* apic = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame*>(frame))
      out.Add(static_cast<int>(apic->type()), apic->picture());
}

void AddFlacPictures(const TagLib::List<TagLib::FLAC::Picture*>& list, TPictures& out) {
  for (const TagLib::FLAC::Picture* p : list) out.Add(static_cast<int>(p->type()), p->data());
}

void AddXiphPictures(TagLib::Ogg::XiphComment* tag, TPictures& out) {
  if (tag) AddFlacPictures(tag->pictureList(), out);
}

// Whether the ID3v2 tag at the start of the file declares more bytes than a picture within
// maxBytes needs (TagLib would read the whole tag into memory).
bool Id3v2TagTooLarge(const TReadOnlyFile& file, qint64 maxBytes) {
  std::array<unsigned char, 10> h{};
  // A file shorter than 10 bytes, or one without the ID3 marker, counts as having no such tag, so
  // false lets TagLib go ahead.
  if (file.ReadAt(0, reinterpret_cast<char*>(h.data()), 10) != 10 || h[0] != 'I' || h[1] != 'D' || h[2] != '3') return false;
  // The tag size is four 7-bit bytes, most significant first, with each high bit masked off. For
  // example, bytes 0,0,1,0 give 1<<7 = 128.
  const qint64 size = (qint64(h[6] & 0x7f) << 21) | (qint64(h[7] & 0x7f) << 14) | (qint64(h[8] & 0x7f) << 7) | (h[9] & 0x7f);
  // With maxBytes at 16 MiB, a tag above 17 MiB is refused, which leaves 1 MiB for frames besides
  // the picture.
  return size > maxBytes + kTagSlackBytes;
}

void ReadEmbedded(const QString& ext, TReadOnlyFile& stream, TPictures& out) {
  auto* factory = TagLib::ID3v2::FrameFactory::instance();
  // The final false asks TagLib not to read audio properties, which pictures do not need.
  if (ext == u"mp3" || ext == u"mp2") {
    TagLib::MPEG::File f(&stream, factory, false);
    if (f.isValid() && f.hasID3v2Tag()) AddId3Pictures(f.ID3v2Tag(), out);
  } else if (ext == u"flac") {
    TagLib::FLAC::File f(&stream, factory, false);
    if (f.isValid()) {
      // Picture blocks are added before the Vorbis comment's pictures, so when both hold a front
      // cover the block's is picked.
      AddFlacPictures(f.pictureList(), out);
      if (f.hasXiphComment()) AddXiphPictures(f.xiphComment(), out);
    }
  } else if (ext == u"ogg" || ext == u"oga") {
    TagLib::Ogg::Vorbis::File vorbis(&stream, false);
    if (vorbis.isValid()) {
      AddXiphPictures(vorbis.tag(), out);
    } else {
      // An .ogg or .oga file that is not valid Vorbis is tried again as Ogg FLAC. The stream is
      // rewound first because the failed attempt moved its position.
      stream.seek(0);
      TagLib::Ogg::FLAC::File flac(&stream, false);
      if (flac.isValid()) AddXiphPictures(flac.tag(), out);
    }
  } else if (ext == u"opus") {
    TagLib::Ogg::Opus::File f(&stream, false);
    if (f.isValid()) AddXiphPictures(f.tag(), out);
  } else if (ext == u"spx") {
    TagLib::Ogg::Speex::File f(&stream, false);
    if (f.isValid()) AddXiphPictures(f.tag(), out);
  } else if (ext == u"m4a" || ext == u"m4b" || ext == u"mp4" || ext == u"m4p") {
    TagLib::MP4::File f(&stream, false);
    if (f.isValid() && f.tag() && f.tag()->contains("covr"))
      for (const TagLib::MP4::CoverArt& art : f.tag()->item("covr").toCoverArtList()) out.Add(0, art.data());
  } else if (ext == u"wma" || ext == u"asf") {
    TagLib::ASF::File f(&stream, false);
    if (!f.isValid() || !f.tag()) return;
    const TagLib::ASF::AttributeListMap& map = f.tag()->attributeListMap();
    if (!map.contains("WM/Picture")) return;
    // Attributes that do not decode to a valid picture are skipped.
    for (const TagLib::ASF::Attribute& a : map["WM/Picture"]) {
      const TagLib::ASF::Picture p = a.toPicture();
      if (p.isValid()) out.Add(static_cast<int>(p.type()), p.picture());
    }
  } else if (ext == u"wav") {
    TagLib::RIFF::WAV::File f(&stream, false);
    if (f.isValid() && f.hasID3v2Tag()) AddId3Pictures(f.ID3v2Tag(), out);
  } else if (ext == u"aif" || ext == u"aiff") {
    TagLib::RIFF::AIFF::File f(&stream, false);
    if (f.isValid() && f.hasID3v2Tag()) AddId3Pictures(f.tag(), out);
  }
}

// Where a folder image's name stands among the candidates; nullopt for other names.
std::optional<int> FolderImageRank(const QString& name) {
  static const std::array<QString, 3> kBases{QStringLiteral("cover"), QStringLiteral("folder"), QStringLiteral("front")};
  static const std::array<QString, 3> kExts{QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png")};
  const qsizetype dot = name.lastIndexOf(u'.');
  // No dot, or a dot at position 0 as in ".png", means there is no base name to match.
  if (dot <= 0) return std::nullopt;
  const QString base = name.left(dot).toLower(), ext = name.mid(dot + 1).toLower();
  const auto b = std::find(kBases.begin(), kBases.end(), base);
  const auto e = std::find(kExts.begin(), kExts.end(), ext);
  if (b == kBases.end() || e == kExts.end()) return std::nullopt;
  // The rank is the base's index times 3 plus the extension's index, and lower ranks win. For
  // example, cover.jpg is 0, cover.png is 2, folder.jpeg is 4 and front.png is 8.
  return int(b - kBases.begin()) * int(kExts.size()) + int(e - kExts.begin());
}
}  // namespace

// Judged only from the leading bytes; BMP and WebP also need enough bytes for their headers.
// Anything not recognised gives an empty string.
QString CoverPictureType(const QByteArray& b) {
  if (b.startsWith("\xFF\xD8\xFF")) return QStringLiteral("jpg");
  if (b.startsWith("\x89PNG\r\n\x1A\n")) return QStringLiteral("png");
  if (b.startsWith("GIF87a") || b.startsWith("GIF89a")) return QStringLiteral("gif");
  if (b.startsWith("BM") && b.size() > 14) return QStringLiteral("bmp");
  if (b.size() > 12 && b.startsWith("RIFF") && b.mid(8, 4) == "WEBP") return QStringLiteral("webp");
  return {};
}

TCoverPicture EmbeddedCoverPicture(const QString& trackPath, qint64 maxBytes) {
  const QString ext = QFileInfo(trackPath).suffix().toLower();
  TReadOnlyFile stream(trackPath);
  if (!stream.isOpen()) return {};
  // Only MPEG files get this early check; for other extensions the bound applies only after TagLib
  // has read the tags.
  if ((ext == u"mp3" || ext == u"mp2") && Id3v2TagTooLarge(stream, maxBytes)) {
    Trace(TraceCat::Formats, QStringLiteral("Cover art - %1: the ID3v2 tag is larger than %2 bytes; its pictures are not read")
                                 .arg(ShownPath(trackPath))
                                 .arg(maxBytes));
    return {};
  }
  TPictures pictures;
  try {
    ReadEmbedded(ext, stream, pictures);
  } catch (...) {  // TagLib does not throw, but a picture is never worth a crash
    return {};
  }
  // An empty or oversized pick returns null, which makes FindCoverPicture fall back to the folder.
  return pictures.Pick(trackPath, maxBytes);
}

TCoverPicture FolderCoverPicture(const QString& folder, qint64 maxBytes) {
  const TFolderEntry* best = nullptr;
  int bestRank = 0;
  const std::vector<TFolderEntry> entries = ListFolderEntries(folder);
  for (const TFolderEntry& e : entries) {
    // Subfolders, empty files and files over maxBytes are skipped before their names are ranked.
    if (e.Folder || e.Size <= 0 || e.Size > maxBytes) continue;
    const std::optional<int> rank = FolderImageRank(e.Name);
    if (!rank) continue;
    // Two entries can share a rank only when their names differ in letter case alone, as Cover.jpg
    // and cover.jpg do. Then the name whose encoded bytes compare lower wins, so the choice does
    // not depend on the listing order.
    if (!best || *rank < bestRank || (*rank == bestRank && EncodePath(e.Name) < EncodePath(best->Name))) {
      // best points into entries, which stays alive until the function returns.
      best = &e;
      bestRank = *rank;
    }
  }
  if (!best) return {};
  TCoverPicture p;
  // A slash is added only when folder lacks one.
  p.File = (folder.endsWith(u'/') ? folder : folder + u'/') + best->Name;
  QFile file;
  if (!OpenPathFile(file, p.File)) return {};
  p.Data = file.read(maxBytes + 1);  // the file may have grown since it was listed
  // Reading maxBytes + 1 bytes lets a file that has grown show up as too large instead of being
  // cut off silently. An empty read is refused as well.
  if (p.Data.isEmpty() || p.Data.size() > maxBytes) return {};
  p.Origin = TCoverOrigin::FolderFile;
  return p;
}

TCoverPicture FindCoverPicture(const QString& trackPath, qint64 maxBytes) {
  if (!trackPath.startsWith(u'/')) return {};
  TCoverPicture p = EmbeddedCoverPicture(trackPath, maxBytes);
  if (!p.IsNull()) return p;
  // The folder searched is the directory part of the track path.
  return FolderCoverPicture(QFileInfo(trackPath).path(), maxBytes);
}
