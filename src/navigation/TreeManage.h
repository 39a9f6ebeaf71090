#pragma once
// The library tree and the structures it needs: query operations and fields, the fixed
// nodes, and the track-list column manager. Filled in as the navigation layer is built.
#include <QString>

void LoadQueryStructures();
void InsertMainTreeNodes();

// Column manager of a track list: its name and column set (layouts are stored per user).
class TVirtTreeManager {
 public:
  TVirtTreeManager(QString name, QString columnSet) : name_(std::move(name)), columnSet_(std::move(columnSet)) {}
  const QString& Name() const { return name_; }
  const QString& ColumnSet() const { return columnSet_; }

 private:
  QString name_, columnSet_;
};
