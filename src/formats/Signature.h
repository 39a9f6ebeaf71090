#pragma once
// The content signature of a track (an MD5 digest of at most 15 MiB of its audio data) and the
// file-type code of a song file used by the signature and by conversion.
#include <QString>

#include "library/SongData.h"

// File-type codes by extension.
enum TSongFileType : int {
  sftOther = 0,
  sftMP3 = 1,
  sftWMA = 2,
  sftWAV = 3,
  sftVQF = 4,
  sftOGG = 5,
  sftCDA = 6,
};

// The text after the last dot of the last path component ("/" separates components); empty
// when there is no dot there ("track.", "/music.d/track").
QString SongFileExtension(const QString& path);
// The type code of a path by its extension, compared ignoring case.
TSongFileType ClassifySongFile(const QString& path);

// Ranges of at least this many bytes are digested in three pieces.
constexpr qint64 kSignatureWholeLimit = 15728640;  // 15 MiB
constexpr qint64 kSignaturePiece = 5242880;        // 5 MiB

// Digests size bytes of the file at path from offset and stores the result in song's
// Signature (created when missing, SignType 2, the 16 digest bytes as four little-endian
// words). A range below 15 MiB is digested whole; a longer one as its first 5 MiB, 5 MiB
// after skipping (size - 15 MiB) / 2 bytes past the first piece, and its last 5 MiB.
// A negative offset or size means no range: the whole file, except audio-CD tracks, which
// get no signature. A range reaching past the end of the file is cut there.
// True when a signature was stored; false (the record unchanged) for an empty range, a file
// that cannot be opened or read (traced) or an audio-CD track without a range.
[[nodiscard]] bool ComputeSignature(TSongListData& song, const QString& path, qint64 offset = -1, qint64 size = -1);
