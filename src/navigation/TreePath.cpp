/*
 * Compares and captions tree paths, and keeps the back/forward history as a vector with a current
 * index that Add, Go and the offset readers share. Add trims the forward entries before appending,
 * then drops the oldest past kMax. at() turns an offset from the current entry into a
 * bounds-checked pointer, or null.
 */
#include "navigation/TreePath.h"

#include <QStringList>
#include <algorithm>

bool TTreePath::operator==(const TTreePath& other) const {
  if (Records.size() != other.Records.size()) return false;
  for (size_t i = 0; i < Records.size(); ++i)
    if (!Records[i].SameNode(other.Records[i])) return false;
  return true;
}

QString TTreePath::Caption() const {
  QStringList parts;
  for (const TMusicTreeData& r : Records) parts << r.Caption;
  // Example: records captioned Music and Rock give "Music\Rock".
  return parts.join(u'\\');
}

int TTreePath::Image() const { return Records.empty() ? tiNone : Records.back().ImageIndex; }

void TTreePathHistory::Add(const TTreePath& path) {
  // Only a repeat of the current entry is skipped; an equal path elsewhere in the history is added
  // again.
  if (current_ >= 0 && current_ < Count() && entries_[current_] == path) return;
  // With current_ at -1 (empty history) this erases from begin() to end(), which is nothing.
  entries_.erase(entries_.begin() + (current_ + 1), entries_.end());
  entries_.push_back(path);
  current_ = Count() - 1;
  // Dropping the oldest shifts every index down, so current_ follows; after Add it is still the
  // last entry, kMax-1 at most.
  while (Count() > kMax) {
    entries_.erase(entries_.begin());
    --current_;
  }
}

const TTreePath* TTreePathHistory::at(int offset) const {
  const int i = current_ + offset;
  return i >= 0 && i < Count() ? &entries_[i] : nullptr;
}

QString TTreePathHistory::CaptionAt(int offset) const {
  const TTreePath* p = at(offset);
  return p ? p->Caption() : QString();
}

int TTreePathHistory::ImageAt(int offset) const {
  const TTreePath* p = at(offset);
  return p ? p->Image() : tiNone;
}

const TTreePath* TTreePathHistory::Go(int offset) {
  if (entries_.empty()) return nullptr;
  // Example: current 3 of 5 entries, offset +10 lands on 4, offset -10 on 0.
  current_ = std::clamp(current_ + offset, 0, Count() - 1);
  return &entries_[current_];
}
