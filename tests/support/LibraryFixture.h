#pragma once
// A library file prepared as the program prepares it at start: the schema and its upgrades, the
// fixed rows, the look-up keys and unique name indexes, the genre and value lists. For tests that link the
// library.
#include <gtest/gtest.h>

#include "library/ArtistsManage.h"
#include "library/DBPlus.h"
#include "library/DatabaseManage.h"
#include "library/Lists.h"
#include "library/SongData.h"

inline ::testing::AssertionResult OpenReadyLibrary(const QString& path) {
  if (const QString error = OpenSqliteLibrary(path); !error.isEmpty())
    return ::testing::AssertionFailure() << "cannot open " << path.toStdString() << ": " << error.toStdString();
  CreateBaseSchema();
  CheckDatabaseVersion();
  DoFirstTimeActions();
  if (!EnsureLookupKeys()) return ::testing::AssertionFailure() << "no look-up keys or unique name indexes";
  LoadGenreLists();
  LoadValueLists();
  return ::testing::AssertionSuccess();
}

// Fresh song records for files, owned by the returned handles.
inline TSongRef SongRecord(const QString& path) {
  TSongRef s = MakeRef<TSongListData>();
  s->SongPath = path;
  return s;
}
inline TSongRefs SongRecords(const QStringList& paths) {
  TSongRefs out;
  for (const QString& path : paths) out.push_back(SongRecord(path));
  return out;
}
