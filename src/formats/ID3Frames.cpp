/*
 * Looks up and converts ID3v2 frames for the ID3 reader and writer: comment and first-of-id
 * lookups, the involved-people fields turned into one "role: name; ..." text and back, and the
 * ReplayGain TXXX frames read into and written from TReplayGainTexts through the member pointers
 * of kReplayGainFields.
 */
#include "formats/ID3Frames.h"

#include <QStringList>

#include <taglib/commentsframe.h>
#include <taglib/textidentificationframe.h>
#include <vector>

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
  // An id whose list is empty counts as absent, so front() is only taken on a non-empty list.
  return it == list.end() || it->second.isEmpty() ? nullptr : it->second.front();
}

QString InvolvedPeopleText(const TagLib::StringList& fields) {
  QStringList parts;
  for (unsigned i = 0; i < fields.size(); i += 2) {
    const QString role = ToQString(fields[i]);
    // An odd field count leaves a last role without name; it is added alone and ends the loop, so
    // fields A, B, C give "A: B; C".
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
    // A part without ": " gets an empty role and the whole part as name: "Bob" gives fields "" and
    // "Bob", which InvolvedPeopleText turns back into "Bob".
    fields.append(colon < 0 ? TagLib::String() : ToTagString(part.left(colon)));
    fields.append(ToTagString(colon < 0 ? part : part.mid(colon + 2)));
  }
  return fields;
}

namespace {
using TagLib::ID3v2::UserTextIdentificationFrame;

// The TXXX frames whose description is name in any letter case.
std::vector<UserTextIdentificationFrame*> UserTexts(const TagLib::ID3v2::Tag& tag, const char* name) {
  std::vector<UserTextIdentificationFrame*> found;
  for (auto* frame : tag.frameList("TXXX"))
    if (auto* txxx = dynamic_cast<UserTextIdentificationFrame*>(frame);
        txxx && ToQString(txxx->description()).compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
      found.push_back(txxx);
  return found;
}
}  // namespace

TReplayGainTexts ReplayGainTexts(const TagLib::ID3v2::Tag& tag) {
  TReplayGainTexts texts;
  for (const TReplayGainField& f : kReplayGainFields) {
    const auto frames = UserTexts(tag, f.Name);
    if (frames.empty()) continue;
    const TagLib::StringList fields = frames.front()->fieldList();  // the description, then the values
    // Only the first matching frame counts; one without a value leaves that text empty.
    if (fields.size() >= 2) texts.*f.Text = ToQString(fields[1]);
  }
  return texts;
}

void SetReplayGainFrames(TagLib::ID3v2::Tag& tag, const TReplayGainTexts& texts) {
  for (const TReplayGainField& f : kReplayGainFields) {
    const QString& text = texts.*f.Text;
    if (text.isEmpty()) continue;
    // Every frame of that description in any case goes before the new one is added, leaving one
    // per field.
    for (auto* frame : UserTexts(tag, f.Name)) tag.removeFrame(frame);
    tag.addFrame(new UserTextIdentificationFrame(f.Name, TagLib::StringList(ToTagString(text)), TagLib::String::Latin1));
  }
}

}  // namespace id3
