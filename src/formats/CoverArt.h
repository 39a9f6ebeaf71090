#pragma once
// The picture of a track: the one embedded in its tags, else an image file in its folder.
//
// Embedded pictures, through TagLib: ID3v2 APIC frames (MP3, MP2, WAV, AIFF), FLAC picture
// blocks, Vorbis comments' METADATA_BLOCK_PICTURE (Ogg Vorbis, Opus, Speex, Ogg FLAC), MP4
// "covr" items and ASF "WM/Picture" attributes. Of several, the front cover (picture type 3)
// wins, else the first. Folder images: cover.*, folder.* and front.* with the extension jpg,
// jpeg or png, in any letter case; the first of them in that order (names, then extensions,
// then the exact bytes of the name for names that differ in case only).
//
// Everything is bounded: a picture larger than maxBytes is refused (an embedded one makes way
// for the folder image), an ID3v2 tag that declares more than maxBytes beyond its frames is not
// read at all, and an image file is read only when it is no larger than maxBytes. The bytes are
// handed over as they are; decoding them (and refusing a broken picture) is the viewer's part.
//
// Threads: any thread; the functions touch files only (call them off the main thread).
#include <QByteArray>
#include <QString>

inline constexpr qint64 kMaxCoverBytes = 16 * 1024 * 1024;

enum class TCoverOrigin { None, Embedded, FolderFile };

struct TCoverPicture {
  TCoverOrigin Origin = TCoverOrigin::None;
  QByteArray Data;  // the picture's bytes (also those of a folder image)
  QString File;     // the folder image's path (FolderFile only)
  bool IsNull() const { return Origin == TCoverOrigin::None; }
};

// The track's picture: embedded first, then the folder image. Only absolute paths are looked at
// (a track of an absent medium, "?:/…", has none).
TCoverPicture FindCoverPicture(const QString& trackPath, qint64 maxBytes = kMaxCoverBytes);
// The embedded picture alone, chosen by the file's extension (any letter case).
TCoverPicture EmbeddedCoverPicture(const QString& trackPath, qint64 maxBytes = kMaxCoverBytes);
// The folder image of folder, read; a null picture when there is none within maxBytes.
TCoverPicture FolderCoverPicture(const QString& folder, qint64 maxBytes = kMaxCoverBytes);

// What the picture's first bytes say it is: "jpg", "png", "gif", "bmp" or "webp"; empty for
// anything else.
QString CoverPictureType(const QByteArray& bytes);
