#pragma once
// In-memory copies of the genre list and of the four value lists (tempo, mood, occasion,
// quality), kept in step with the library database.
//
// Genres 0 to 147 are the ID3 genres; genres the user creates get ids from 100000 upwards.
// The value lists live in the Lists table; a track's value is an AddSongInfoInt row of data
// type ListDataType(list type) holding the entry's id.
//
// Threads: every function here may be called from any thread (scans read and create genres
// and list entries while the main thread edits). Changes to the database happen under the
// database lock; the in-memory lists have their own lock, never held across a statement.
#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

// A name with its id attached.
struct TNamedId {
  QString Name;
  int ID = 0;
  bool operator==(const TNamedId&) const = default;
};

// ---- Genres -------------------------------------------------------------------------------

constexpr int kFirstUserGenreId = 100000;

// (Re)reads both genre lists from the database. Called at start; the lists are also loaded on
// first use.
void LoadGenreLists();
// A snapshot by name (sorted ignoring case, one entry per name, the lowest id kept).
std::vector<TNamedId> GenreListByName();
// The name of the genre with that id, or empty.
QString GenreNameOfId(int id);
// The id of the genre of that name (trimmed, ignoring case); -1 for an empty or unknown name.
// With create an unknown name becomes a new genre: the highest id plus one when that is above
// 99999, else 100000.
int GenreIdOfName(const QString& name, bool create);

// ---- Value lists --------------------------------------------------------------------------

enum TValueListType { vlTempo = 1, vlMood = 2, vlOccasion = 3, vlQuality = 4 };
// AddSongInfoInt.DataType of a track's value of that list.
constexpr int ListDataType(int listType) { return 10100 + listType; }

// One value list: its entries in their order (Lists.SortOrder, 0-based and contiguous).
class TDBList {
 public:
  explicit TDBList(int listType) : listType_(listType) {}
  TDBList(const TDBList&) = delete;
  TDBList& operator=(const TDBList&) = delete;

  int ListType() const { return listType_; }
  // (Re)reads the entries in their order. Every other call loads them first when needed.
  void Load();
  std::vector<TNamedId> Items();
  // The name of the entry with that id, or empty.
  QString NameOfId(int id);
  // The id of the entry of that name (trimmed, ignoring case); a new entry at the end when
  // there is none. 0 for an empty name, -1 when the database refused.
  int FindOrAdd(const QString& name);
  // Removes the entry; tracks lose this value; the later entries move up one position.
  // False when there is no such entry or the database refused.
  bool Delete(int id);
  // Moves the entry to the target's place: before the target when the target comes first,
  // else after it. False when either is missing or they are the same.
  bool Move(int id, int targetId);

 private:
  void ensureLoaded();
  bool writeOrder(const std::vector<TNamedId>& items);

  const int listType_;
  std::mutex m_;  // guards items_; never held across a statement
  std::vector<TNamedId> items_;
  std::atomic<bool> loaded_{false};
};

// (Re)loads the four lists (tempo, mood, occasion, quality). Called at start.
void LoadValueLists();
// The list of that type (1 to 4), or null. The objects live as long as the process.
TDBList* ValueList(int listType);

// An entry added, deleted or moved is announced as Events().ValueListsChanged (main thread).
