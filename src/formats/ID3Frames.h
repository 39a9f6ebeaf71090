#pragma once
// Frame access shared by the ID3 reader and writer. Internal to the formats library.
#include <QString>
#include <cstdint>
#include <taglib/tstringlist.h>
#include <taglib/id3v2tag.h>

#include "formats/ReplayGainTags.h"

namespace id3 {

inline constexpr const char kV1CommentDescription[] = "ID3v1 Comment";

// A syncsafe number of an ID3v2 header or frame: 4 bytes of 7 bits each.
inline uint32_t SyncSafe(const unsigned char* p) {
  return uint32_t(p[0] & 0x7F) << 21 | uint32_t(p[1] & 0x7F) << 14 | uint32_t(p[2] & 0x7F) << 7 | (p[3] & 0x7F);
}
// The bytes an ID3v2 tag takes, from its 10-byte header: header, body and a v2.4 footer.
inline qint64 TagSizeOfHeader(const unsigned char* header) {
  return 10 + qint64{SyncSafe(header + 6)} + (header[3] == 4 && (header[5] & 0x10) ? 10 : 0);
}

// The comment frame with that description (exact), or null.
TagLib::ID3v2::Frame* FindComment(const TagLib::ID3v2::Tag& tag, const QString& description);
// The first frame of that id, or null.
TagLib::ID3v2::Frame* FindFrame(const TagLib::ID3v2::Tag& tag, const char* id);

// InvolvedPeople as one text: "role: name" pairs joined by "; " (a pair without role is the name).
QString InvolvedPeopleText(const TagLib::StringList& fields);
TagLib::StringList InvolvedPeopleFields(const QString& text);

// The ReplayGain texts of the tag's TXXX frames (descriptions in any letter case; the first of each).
TReplayGainTexts ReplayGainTexts(const TagLib::ID3v2::Tag& tag);
// Sets a TXXX frame for each non-empty text, replacing the frames of that description in any
// letter case; the others stay.
void SetReplayGainFrames(TagLib::ID3v2::Tag& tag, const TReplayGainTexts& texts);

}  // namespace id3
