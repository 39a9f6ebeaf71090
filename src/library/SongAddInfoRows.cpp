// The extended properties of a stored track: its AddSongInfo (texts), AddSongInfoInt
// (integers) and Memos (long texts) rows.
#include "library/AddInfoFields.h"
#include "library/DBPlus.h"
#include "library/SongData.h"

// Fills AddInfo once: an existing object is kept as it is. The object is created before any check,
// so a record without a stored id, or whose query fails, still ends with an empty AddInfo and is
// not read again.
void TSongListData::LoadAddInfo() {
  if (AddInfo) return;
  AddInfo = new TSongAddInfo;
  if (ID < 0) return;
  // One statement for the three tables: kind 0 texts, 1 integers, 2 memos.
  TQueryPlus q;
  q.Text(QStringLiteral("SELECT 0, DataType, TextData FROM AddSongInfo WHERE IdSong = ?"
                        " UNION ALL SELECT 1, DataType, IntData FROM AddSongInfoInt WHERE IdSong = ?"
                        " UNION ALL SELECT 2, MemoType, MemoText FROM Memos WHERE IdSong = ?"))
      .Arg(ID)
      .Arg(ID)
      .Arg(ID);
  if (!q.Open()) return;
  for (; !q.Eof(); q.Next()) {
    // Column 0 is the table kind and column 1 the DataType or MemoType; a row whose type matches
    // no field descriptor is ignored.
    const qint64 kind = q.Int(0);
    const qint64 type = q.Int(1);
    if (kind == 1) {
      for (const auto& f : kAddInfoInts)
        if (f.type == type) AddInfo->*f.field = static_cast<int32_t>(q.Int(2));
      continue;
    }
    // Texts are matched by place and type together, so one type number can name different fields
    // in AddSongInfo and in Memos; fields of place Memory are never filled here.
    const TAddInfoPlace place = kind == 0 ? TAddInfoPlace::Row : TAddInfoPlace::Memo;
    for (const auto& f : kAddInfoTexts)
      if (f.place == place && f.type == type) AddInfo->*f.field = q.Str(2);
  }
}

// Writes every non-empty text and every positive integer of AddInfo; with replace, the track's
// rows in all three tables are deleted first within the same transaction. No AddInfo means nothing
// was loaded or set, and that counts as success.
bool TSongListData::StoreAddInfo(bool replace) const {
  if (!AddInfo) return true;
  if (ID < 0) return false;
  TDbTransaction transaction;
  const QVariant id = ID;
  if (replace && (!ExecuteString(QStringLiteral("DELETE FROM AddSongInfo WHERE IdSong = ?"), {id}) ||
      !ExecuteString(QStringLiteral("DELETE FROM AddSongInfoInt WHERE IdSong = ?"), {id}) ||
      !ExecuteString(QStringLiteral("DELETE FROM Memos WHERE IdSong = ?"), {id})))
    return false;
  for (const auto& f : kAddInfoTexts) {
    const QString& text = AddInfo->*f.field;
    if (text.isEmpty() || f.place == TAddInfoPlace::Memory) continue;
    const QString sql = f.place == TAddInfoPlace::Row
                            ? QStringLiteral("INSERT INTO AddSongInfo (IdSong, DataType, TextData) VALUES (?, ?, ?)")
                            : QStringLiteral("INSERT INTO Memos (IdSong, MemoType, MemoText) VALUES (?, ?, ?)");
    if (!ExecuteString(sql, {id, f.type, text})) return false;
  }
  for (const auto& f : kAddInfoInts) {
    const int32_t value = AddInfo->*f.field;
    // 0 and -1 mean none; -2 ("several values" of a combined record) is no value either.
    if (value <= 0) continue;
    if (!ExecuteString(QStringLiteral("INSERT INTO AddSongInfoInt (IdSong, DataType, IntData) VALUES (?, ?, ?)"),
                       {id, f.type, value}))
      return false;
  }
  return transaction.Commit();
}
