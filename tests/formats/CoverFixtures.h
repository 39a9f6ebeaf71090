#pragma once
// Fixtures of the cover-art tests: short audio files made by ffmpeg, pictures drawn by QImage
// and written into the files' tags by TagLib, as other taggers store them.
#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <utility>
#include <vector>

#include <taglib/asffile.h>
#include <taglib/asfpicture.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4coverart.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>

#include "support/TestSupport.h"

namespace covertest {

// A picture of w × h in one colour, encoded as format ("JPEG", "PNG").
inline QByteArray Picture(int w, int h, const char* format = "JPEG", QRgb colour = qRgb(200, 40, 40)) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes;
}

// Under a second of tone in the container the extension names (mp3, flac, ogg, m4a, wma).
inline void MakeAudio(const QString& path) {
  RunTool(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                                      QStringLiteral("-i"), QStringLiteral("sine=frequency=440:duration=0.3"), QStringLiteral("-y"), path});
}

using TPictureList = std::vector<std::pair<int, QByteArray>>;  // picture type, bytes

inline TagLib::ByteVector Bytes(const QByteArray& b) { return TagLib::ByteVector(b.constData(), unsigned(b.size())); }

// Adds the pictures, in their order, to the tags of the file (by its extension). False when the
// file cannot take them.
inline bool AddPictures(const QString& path, const TPictureList& pictures) {
  const QByteArray name = QFile::encodeName(path);
  const QString ext = QFileInfo(path).suffix().toLower();
  const auto flacPicture = [](int type, const QByteArray& b) {
    auto* p = new TagLib::FLAC::Picture;
    p->setType(TagLib::FLAC::Picture::Type(type));
    p->setMimeType("image/jpeg");
    p->setData(Bytes(b));
    return p;
  };
  if (ext == u"mp3") {
    TagLib::MPEG::File f(name.constData());
    for (const auto& [type, b] : pictures) {
      auto* frame = new TagLib::ID3v2::AttachedPictureFrame;
      frame->setType(TagLib::ID3v2::AttachedPictureFrame::Type(type));
      frame->setMimeType("image/jpeg");
      frame->setPicture(Bytes(b));
      f.ID3v2Tag(true)->addFrame(frame);
    }
    return f.save();
  }
  if (ext == u"flac") {
    TagLib::FLAC::File f(name.constData());
    for (const auto& [type, b] : pictures) f.addPicture(flacPicture(type, b));
    return f.save();
  }
  if (ext == u"ogg") {
    TagLib::Ogg::Vorbis::File f(name.constData());
    for (const auto& [type, b] : pictures) f.tag()->addPicture(flacPicture(type, b));
    return f.save();
  }
  if (ext == u"m4a") {
    TagLib::MP4::File f(name.constData());
    TagLib::MP4::CoverArtList list;
    for (const auto& pic : pictures) list.append(TagLib::MP4::CoverArt(TagLib::MP4::CoverArt::JPEG, Bytes(pic.second)));
    f.tag()->setItem("covr", TagLib::MP4::Item(list));
    return f.save();
  }
  if (ext == u"wma") {
    TagLib::ASF::File f(name.constData());
    for (const auto& [type, b] : pictures) {
      TagLib::ASF::Picture p;
      p.setType(TagLib::ASF::Picture::Type(type));
      p.setMimeType("image/jpeg");
      p.setPicture(Bytes(b));
      f.tag()->addAttribute("WM/Picture", TagLib::ASF::Attribute(p));
    }
    return f.save();
  }
  return false;
}

}  // namespace covertest
