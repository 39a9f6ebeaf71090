#pragma once
// The song record: one track in memory, mirroring a Songs row plus the names it references,
// with optional extended properties (TSongAddInfo) and content signature (TSignatureData).
// Records are reference counted (TObjectPlus): a record handed to another thread or list is
// referenced, not copied.
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

#include "Comps/MyUtils.h"

class TSignatureData : public TObjectPlus {
 public:
  int32_t SignType = 0;  // 0 none, 1 whole range, 2 at most 15 MiB
  int32_t SignPart1 = 0, SignPart2 = 0, SignPart3 = 0, SignPart4 = 0;

  void CopyFrom(const TSignatureData& src);
  bool SameAs(const TSignatureData& other) const;
};

class TSongAddInfo : public TObjectPlus {
 public:
  QString Copyright, Publisher, Encoder, EncodedBy, Lyricist, MusicComposer, Band, Conductor, Text203,
      InvolvedPeople, OriginalTitle, OriginalArtist, OriginalLyricist;
  int32_t OriginalYear = 0;
  QString ContentGroup, Subtitle, ISRC, InitialKey, Text501, Text502, RatingString, Lyrics, Comment;
  int32_t Tempo = 0, Mood = 0, Occasion = 0, Quality = 0;

  void CopyFrom(const TSongAddInfo& src);  // every value
};

enum TSongStatusFlag : uint32_t { sfNew = 1, sfCdMarked = 8, sfUnplayable = 16 };

class TSongListData : public TObjectPlus {
 public:
  TSongListData() { ResetSong(); }
  ~TSongListData() override;

  int32_t SongOrder, Year, Genre;
  QString GenreName;
  int32_t IDMedia;
  QString MediaLabel;
  int32_t IDArtist;
  QString Artist;
  int32_t IDAlbum;
  QString Album;
  int32_t IDAlbArt;
  QString AlbArt;
  int32_t ID;
  QString SongTitle, SongPath;
  int32_t SongLength, CacheStatus;
  QString CacheName;
  int32_t PreviewState, PreviewStartTime, PreviewLength;
  QString PreviewName;
  int32_t BitRate;
  qint64 FileLength;  // bytes
  int16_t Seekable;
  int32_t SamplingFrequency;
  int16_t Stereo, Copyrighted, Original, VBR;
  int32_t BPM;
  double FileModified;
  int32_t PlayCounter;
  double LastTimePlayed;
  int32_t Rating;
  QString Author, Custom1, Custom2, Custom3;
  bool Modified;
  double MaxSample, NormalizeTrack;
  int32_t IDPlaylistSong, ListPosition;
  uint32_t StatusFlags = 0;
  int32_t AudioCDTrack;
  TSignatureData* Signature = nullptr;  // owned reference, or none
  TSongAddInfo* AddInfo = nullptr;      // owned reference, or none
  uint32_t DifferentTags = 0;

  // Every field to its reset value; releases Signature and AddInfo. StatusFlags and
  // DifferentTags stay.
  void ResetSong();

  // ---- Operations (none takes a lock of its own; those that read the library take the
  // database lock per statement). A source record is not const: reading its genre or loading
  // its AddInfo fills its caches. ----

  // Copies every field of src except StatusFlags, DifferentTags and the name caches (the genre
  // goes through src's GetGenre and SetGenre, the media through SetMedia, so a cache is cleared
  // when its id changes; an unresolved genre name is kept when the genre id stays unknown).
  // AddInfo and Signature are copied into own objects only when src has them. Sets Modified.
  void AssignSong(TSongListData& src);
  // Keeps what this record has and takes the rest from src (empty texts, unknown numbers, the
  // play and cache state always, src's signature when it has one, then the empty AddInfo values
  // except RatingString). Loads both AddInfo blocks when needed.
  void FillEmptyFrom(TSongListData& src);
  // The record has leveling values: a peak (MaxSample >= 0) and a gain (|NormalizeTrack| <= 1000).
  bool HasLeveling() const { return MaxSample >= 0 && NormalizeTrack >= -1000 && NormalizeTrack <= 1000; }
  // Fills DifferentTags (bits below) comparing this record with other, texts case-sensitively;
  // loads both AddInfo blocks. True when no tag differs.
  bool CompareTags(TSongListData& other);
  // A record describing a multi-selection: an AssignSong copy of the first record with every
  // further record folded in (differing texts empty, differing ids and numbers -2, lengths and
  // play counts summed, the latest play kept, differing preview times the configured defaults).
  // Returns a new record, or none for an empty list.
  static TRef<TSongListData> CombineSongs(const std::vector<TSongListData*>& songs);

  void EnsureAddInfo();    // an empty AddInfo when there is none
  void EnsureSignature();  // an empty Signature when there is none
  // When there is no AddInfo: reads it from the library when ID is 0 or more (the
  // AddSongInfo, AddSongInfoInt and Memos rows of the track), else makes an empty one.
  void LoadAddInfo();
  // Writes AddInfo back for ID: deletes the track's AddSongInfo, AddSongInfoInt and Memos rows
  // (unless replace is off: a track stored just now has none), then inserts one row per non-empty text, per integer other than 0 and -1 and per non-empty
  // memo, all in one transaction. Nothing is touched (true) when there is no AddInfo; false
  // when ID is negative or a statement was skipped (the transaction is then rolled back).
  bool StoreAddInfo(bool replace = true) const;

  // Clamping setters: SongOrder -1 above 9999 or below -1; Year -1 below -1 or above 10000.
  void SetSongOrder(int32_t value);
  void SetYear(int32_t value);
  // Set the id and clear the matching name cache when the id changes.
  void SetGenre(int32_t value);
  void SetMedia(int32_t value);

  // Resolving getters. GetGenre: a negative Genre with a GenreName is looked up by name (no
  // genre is created) and kept. GetGenreName: an empty name of a known Genre is fetched and
  // kept. GetMediaLabel: an empty label of a known IDMedia is asked of the media label resolver
  // and kept.
  int32_t GetGenre();
  QString GetGenreName();
  QString GetMediaLabel();
};

// A handle owning one reference to a record, and a list of such handles. Functions that only
// borrow records (and keep none) take std::vector<TSongListData*>; Borrow(list) gives one.
using TSongRef = TRef<TSongListData>;
using TSongRefs = std::vector<TSongRef>;

// CompareTags bits.
enum TTagDifference : uint32_t {
  tdArtist = 1u << 0,
  tdAlbum = 1u << 1,
  tdSongTitle = 1u << 2,
  tdYear = 1u << 3,
  tdGenreName = 1u << 4,
  tdSongOrder = 1u << 5,
  tdComment = 1u << 6,
  tdPublisher = 1u << 7,
  tdCopyright = 1u << 8,
  tdISRC = 1u << 9,
  tdEncoder = 1u << 10,
  tdAuthor = 1u << 11,
  tdLyricist = 1u << 12,
  tdConductor = 1u << 13,
  tdBand = 1u << 14,
  tdSubtitle = 1u << 15,
};

// Where TSongAddInfo values are kept: AddSongInfo.DataType of the texts, AddSongInfoInt.DataType
// of the integers, Memos.MemoType of the memos.
enum TAddInfoDataType : int {
  aiCopyright = 100, aiPublisher = 101, aiEncoder = 102, aiEncodedBy = 103,
  aiLyricist = 200, aiBand = 201, aiConductor = 202, aiText203 = 203, aiInvolvedPeople = 204,
  aiOriginalTitle = 300, aiOriginalArtist = 301, aiOriginalLyricist = 302,
  aiContentGroup = 400, aiSubtitle = 401, aiISRC = 402,
  aiInitialKey = 500, aiText501 = 501, aiText502 = 502, aiRatingString = 504,
  aiOriginalYear = 10000, aiTempo = 10101, aiMood = 10102, aiOccasion = 10103, aiQuality = 10104,
  aiLyrics = 20000, aiComment = 20001,
};

// The media label of a media id (installed by the media layer; until then GetMediaLabel keeps
// whatever label the record has). Any thread may call it.
using TMediaLabelResolver = std::function<QString(int idMedia)>;
void SetMediaLabelResolver(TMediaLabelResolver resolver);
