#pragma once
// Windows Media Audio (ASF) files: attributes read and written through TagLib's ASF support,
// technical data from the ASF header.
//
// Attributes and record fields: Title SongTitle, Author Artist (AlbArt follows when it equalled
// Artist), Copyright, Description Comment, WM/AlbumTitle Album, WM/Year Year (two-digit years
// expanded; a missing or unreadable year reads as -1), WM/Genre (existing genres only),
// WM/TrackNumber (1-based, wins) and WM/Track (0-based) SongOrder, WM/Composer Author,
// WM/AlbumArtist AlbArt, WM/BeatsPerMinute BPM, WM/EncodedBy, WM/InitialKey, WM/ISRC,
// WM/Mood (value-list entry text), WM/OriginalArtist, WM/OriginalLyricist,
// WM/OriginalAlbumTitle OriginalTitle, WM/OriginalReleaseYear OriginalYear, WM/Publisher,
// WM/SubTitle Subtitle, WM/Writer Lyricist, WM/Lyrics, Rating RatingString (read only),
// CDZ/Rating Rating; IsVBR VBR; replaygain_track_gain … (any letter case) the leveling values of
// a record without them. Written besides: WM/ToolName and WM/ToolVersion. Numbers are
// accepted as 16/32/64-bit integers or as decimal text.
//
// From the header: SongLength (play duration without preroll), BitRate (the audio stream's
// average, bits per second), SamplingFrequency, Stereo, Seekable (File Properties flags).
//
// Threads: any thread. TagLib needs no process-wide lock; writes replace the file atomically,
// so a concurrent reader sees the old or the new file.
#include <QString>

#include "formats/ReplayGainTags.h"
#include "formats/TagText.h"

class TSongListData;

// 0, or tfrCannotOpen (traced) when the file is missing or not a valid ASF file. Never throws.
int ReadWMA(const QString& path, TSongListData& song);
// 0, or a TTagFileResult (traced): tfrCannotOpen, tfrReadOnly, tfrSaveFailed. Never throws.
int WriteWMA(const QString& path, TSongListData& song);
// The ReplayGain attributes ("replaygain_track_gain" …, read in any letter case, written in lower
// case): 0, or a TTagFileResult. Writing replaces the file atomically.
int ReadWMAReplayGain(const QString& path, TReplayGainTexts& texts);
int WriteWMAReplayGain(const QString& path, const TReplayGainTexts& texts);
