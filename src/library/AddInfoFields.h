#pragma once
// The values of TSongAddInfo as tables, in the order they are stored: the texts (AddSongInfo
// rows, Memos rows, or kept only in memory) and the integers (AddSongInfoInt rows). Internal to
// the library's song record code.

#include "library/SongData.h"

enum class TAddInfoPlace { Row, Memo, Memory };

struct TAddInfoTextField {
  QString TSongAddInfo::*field;
  int type;  // DataType or MemoType; 0 when kept in memory only
  TAddInfoPlace place;
};

struct TAddInfoIntField {
  int32_t TSongAddInfo::*field;
  int type;  // DataType
};

inline constexpr TAddInfoTextField kAddInfoTexts[] = {
    {&TSongAddInfo::Copyright, aiCopyright, TAddInfoPlace::Row},
    {&TSongAddInfo::Publisher, aiPublisher, TAddInfoPlace::Row},
    {&TSongAddInfo::Encoder, aiEncoder, TAddInfoPlace::Row},
    {&TSongAddInfo::EncodedBy, aiEncodedBy, TAddInfoPlace::Row},
    {&TSongAddInfo::Lyricist, aiLyricist, TAddInfoPlace::Row},
    {&TSongAddInfo::MusicComposer, 0, TAddInfoPlace::Memory},
    {&TSongAddInfo::Band, aiBand, TAddInfoPlace::Row},
    {&TSongAddInfo::Conductor, aiConductor, TAddInfoPlace::Row},
    {&TSongAddInfo::Text203, aiText203, TAddInfoPlace::Row},
    {&TSongAddInfo::InvolvedPeople, aiInvolvedPeople, TAddInfoPlace::Row},
    {&TSongAddInfo::OriginalTitle, aiOriginalTitle, TAddInfoPlace::Row},
    {&TSongAddInfo::OriginalArtist, aiOriginalArtist, TAddInfoPlace::Row},
    {&TSongAddInfo::OriginalLyricist, aiOriginalLyricist, TAddInfoPlace::Row},
    {&TSongAddInfo::ContentGroup, aiContentGroup, TAddInfoPlace::Row},
    {&TSongAddInfo::Subtitle, aiSubtitle, TAddInfoPlace::Row},
    {&TSongAddInfo::ISRC, aiISRC, TAddInfoPlace::Row},
    {&TSongAddInfo::InitialKey, aiInitialKey, TAddInfoPlace::Row},
    {&TSongAddInfo::Text501, aiText501, TAddInfoPlace::Row},
    {&TSongAddInfo::Text502, aiText502, TAddInfoPlace::Row},
    {&TSongAddInfo::RatingString, aiRatingString, TAddInfoPlace::Row},
    {&TSongAddInfo::Lyrics, aiLyrics, TAddInfoPlace::Memo},
    {&TSongAddInfo::Comment, aiComment, TAddInfoPlace::Memo},
};

inline constexpr TAddInfoIntField kAddInfoInts[] = {
    {&TSongAddInfo::OriginalYear, aiOriginalYear},
    {&TSongAddInfo::Tempo, aiTempo},
    {&TSongAddInfo::Mood, aiMood},
    {&TSongAddInfo::Occasion, aiOccasion},
    {&TSongAddInfo::Quality, aiQuality},
};
