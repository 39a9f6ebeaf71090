#include "formats/ID3Frames.h"

#include <QStringList>

#include <taglib/commentsframe.h>

#include "formats/TagText.h"

namespace id3 {

TagLib::ID3v2::Frame* FindComment(const TagLib::ID3v2::Tag& tag, const QString& description) {
  const TagLib::String wanted = ToTagString(description);
  for (auto* frame : tag.frameList("COMM")) {
    auto* comment = dynamic_cast<TagLib::ID3v2::CommentsFrame*>(frame);
    if (comment && comment->description() == wanted) return comment;
  }
  return nullptr;
}

TagLib::ID3v2::Frame* FindFrame(const TagLib::ID3v2::Tag& tag, const char* id) {
  const auto& list = tag.frameListMap();
  const auto it = list.find(TagLib::ByteVector(id));
  return it == list.end() || it->second.isEmpty() ? nullptr : it->second.front();
}

QString InvolvedPeopleText(const TagLib::StringList& fields) {
  QStringList parts;
  for (unsigned i = 0; i < fields.size(); i += 2) {
    const QString role = ToQString(fields[i]);
    if (i + 1 >= fields.size()) {
      parts << role;
      break;
    }
    const QString name = ToQString(fields[i + 1]);
    parts << (role.isEmpty() ? name : role + QStringLiteral(": ") + name);
  }
  return parts.join(QStringLiteral("; "));
}

TagLib::StringList InvolvedPeopleFields(const QString& text) {
  TagLib::StringList fields;
  for (const QString& part : text.split(QStringLiteral("; "))) {
    const qsizetype colon = part.indexOf(QStringLiteral(": "));
    fields.append(colon < 0 ? TagLib::String() : ToTagString(part.left(colon)));
    fields.append(ToTagString(colon < 0 ? part : part.mid(colon + 2)));
  }
  return fields;
}

}  // namespace id3
