#pragma once
// Frame access shared by the ID3 reader and writer. Internal to the formats library.
#include <QString>
#include <taglib/tstringlist.h>
#include <taglib/id3v2tag.h>

namespace id3 {

inline constexpr const char kV1CommentDescription[] = "ID3v1 Comment";

// The comment frame with that description (exact), or null.
TagLib::ID3v2::Frame* FindComment(const TagLib::ID3v2::Tag& tag, const QString& description);
// The first frame of that id, or null.
TagLib::ID3v2::Frame* FindFrame(const TagLib::ID3v2::Tag& tag, const char* id);

// InvolvedPeople as one text: "role: name" pairs joined by "; " (a pair without role is the name).
QString InvolvedPeopleText(const TagLib::StringList& fields);
TagLib::StringList InvolvedPeopleFields(const QString& text);

}  // namespace id3
