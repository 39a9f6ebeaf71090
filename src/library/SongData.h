#pragma once
// The song record: one track in memory, mirroring a Songs row plus the names it references,
// with optional extended properties (TSongAddInfo) and content signature (TSignatureData).
// Records are reference counted (TObjectPlus): a record handed to another thread or list is
// referenced, not copied.
#include <QString>
#include <cstdint>

#include "Comps/MyUtils.h"

class TSignatureData : public TObjectPlus {
 public:
  int32_t SignType = 0;  // 0 none, 1 whole range, 2 at most 15 MiB
  int32_t SignPart1 = 0, SignPart2 = 0, SignPart3 = 0, SignPart4 = 0;
};

class TSongAddInfo : public TObjectPlus {
 public:
  QString Copyright, Publisher, Encoder, EncodedBy, Lyricist, MusicComposer, Band, Conductor, Text203,
      InvolvedPeople, OriginalTitle, OriginalArtist, OriginalLyricist;
  int32_t OriginalYear = 0;
  QString ContentGroup, Subtitle, ISRC, InitialKey, Text501, Text502, RatingString, Lyrics, Comment;
  int32_t Tempo = 0, Mood = 0, Occasion = 0, Quality = 0;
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
  int32_t BitRate, FileLength;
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
};
