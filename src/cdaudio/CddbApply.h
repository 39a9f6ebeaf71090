#pragma once
// freedb look-ups of the library's audio CDs: which discs to ask for (QueryFromLibrary) and
// writing the chosen matches into the library and the CD title file (ApplyResults).
//
// All SQL takes its values as bound parameters.
#include <memory>
#include <vector>

#include "cdaudio/CddbTypes.h"

class TSongListData;

// Memos.MemoType of a track's freedb extended data.
constexpr int kMemoFreedbExtended = 20001;

// One disc per audio-CD media row: that media (idMedia > 0), or every one not yet looked up
// (idMedia -1, CDDBQueryState 0). The table of contents comes from Medias.TOCData.
std::unique_ptr<TQueryCDDB> QueryFromLibrary(int idMedia);

// Parses a TOCData text into the disc's FirstTrack, TrackCount, TrackOffsets, DiscSeconds.
// False (disc unchanged) when the text is empty or short.
bool ParseTOCData(const QString& toc, TCDDBDataIn* disc);

// Writes every disc's chosen match: the media label, the tracks' artist, album, title, order,
// year and genre, the extended data as a memo (added once: applying again does not repeat it),
// the entry in Medias.CDDBQueryResult, and the CD title file section. Records of tracks that
// belong to a disc get the same values (on the main thread).
int ApplyResults(TQueryCDDB& query, const std::vector<TSongListData*>* tracks);
