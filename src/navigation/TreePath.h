#pragma once
// Paths that find a tree node again (navigation history, clipboard) and the history itself.
#include <QString>
#include <vector>

#include "navigation/MusicTreeData.h"

// Copies of the records from the first level below the root down to a node (top first).
class TTreePath {
 public:
  std::vector<TMusicTreeData> Records;
  bool operator==(const TTreePath& other) const;  // same length, every record the same node
  QString Caption() const;  // the captions joined by "\"
  int Image() const;        // the last record's image (TTreeImage), tiNone when empty
  bool Empty() const { return Records.empty(); }
};

// The selections made, for back and forward; at most kMax entries.
class TTreePathHistory {
 public:
  static constexpr int kMax = 500;
  // A selection: the same path as the current entry is not added again; otherwise the entries
  // after the current one are dropped and the path becomes the current, last entry.
  void Add(const TTreePath& path);
  int BackCount() const { return std::max(current_, 0); }
  int ForwardCount() const { return std::max(static_cast<int>(entries_.size()) - current_ - 1, 0); }
  // Captions and images of the entries offset from the current one (drop-down lists).
  QString CaptionAt(int offset) const;
  int ImageAt(int offset) const;
  // Moves the current entry by offset (clamped) and returns it; null when the history is empty.
  const TTreePath* Go(int offset);
  int Count() const { return static_cast<int>(entries_.size()); }
  int Current() const { return current_; }

 private:
  const TTreePath* at(int offset) const;
  std::vector<TTreePath> entries_;
  int current_ = -1;
};
