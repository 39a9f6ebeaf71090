#pragma once
// ID3 tags of MP3 files, read into and written from the song record through TagLib.
//
// Reading takes the ID3v2 tag first and the ID3v1 tag for what the v2 tag lacks (title, artist,
// album, year, comment, track, genre). Writing renders ID3v2.4 with UTF-8 text and an ID3v1.1
// tag in Latin-1 (characters it cannot hold become '?'), as the setting StoreID3TagVersion
// chooses (1 ID3v1, 2 ID3v2, 3 both); a tag kind that is not chosen keeps its bytes. Frames
// the program does not map (pictures, private frames, other comments and user texts) are kept.
//
// Frames and record fields:
//   TPE1 Artist (AlbArt follows when it equalled Artist), TALB Album, TPE2 AlbArt,
//   TIT2 SongTitle, TCOM Author, TBPM BPM, TLEN SongLength (read only; a measured length more than a
//   second away wins), TRCK SongOrder + 1
//   ("n" or "n/m"), TDRC/TYER Year (two-digit TYER years of ID3v2.3 tags expanded), TCON Genre
//   ("(n)Name", "(n)", "n", "Name"; an unknown name becomes a user genre), POPM Rating
//   (byte 0 = not rated; 1..255 scaled to 0..100), COMM with an empty description Comment
//   (COMM "ID3v1 Comment" holds its first 30 characters), COMM "Cadenzo_Custom1..3"
//   Custom1..3; AddInfo: TCOP Copyright, TENC EncodedBy, TEXT Lyricist, TIT1 ContentGroup,
//   TIT3 Subtitle, TKEY InitialKey, TIPL/IPLS InvolvedPeople ("role: name; role: name"),
//   TOAL OriginalTitle, TOPE OriginalArtist, TOLY OriginalLyricist, TDOR/TORY OriginalYear,
//   TPUB Publisher, TSRC ISRC, TSSE Encoder, USLT Lyrics, and the value lists as entry texts:
//   Tempo (COMM "Cadenzo_Tempo", read also from "MusicMatch_Tempo"), Mood (TMOO,
//   "MusicMatch_Mood"), Occasion (COMM "Cadenzo_Occasion", "MusicMatch_Situation"), Quality
//   (COMM "Cadenzo_Preference", "MusicMatch_Preference").
//
// Threads: any thread; the genre and value lists take their own locks.
#include "formats/ReplayGainTags.h"
#include "formats/TagText.h"

class TSongListData;
namespace TagLib {
class IOStream;
}

// Fills the record from the tags of the file named by song.SongPath. Only values found in the
// file replace record fields (the value lists are reset from the file); ReplayGain frames give
// the leveling values of a record without them (TakeReplayGain). 0, or a
// TTagFileResult when the file cannot be opened (traced). Never throws.
int ReadID3Tags(TSongListData& song);
// The same over a stream the caller has opened on song.SongPath; *hasTag (when given) tells
// whether the file has an ID3v2 or ID3v1 tag at all.
int ReadID3Tags(TSongListData& song, TagLib::IOStream& stream, bool* hasTag = nullptr);

// Writes the record into the tags of the file named by song.SongPath (AddInfo is loaded from
// the library first when the record has none). The file is replaced atomically. 0, or a
// TTagFileResult (traced): tfrCannotOpen, tfrReadOnly, tfrSaveFailed. Never throws.
int WriteID3Tags(TSongListData& song);

// The ReplayGain texts of the file's ID3v2 tag (TXXX frames), and writing them into it (the ID3v2
// tag only, rendered as the tag writer does, whatever StoreID3TagVersion says: ID3v1 cannot carry
// them; other frames and the ID3v1 tag stay). 0, or a
// TTagFileResult. They may throw TagLib's exceptions.
int ReadID3ReplayGain(const QString& path, TReplayGainTexts& texts);
int WriteID3ReplayGain(const QString& path, const TReplayGainTexts& texts);

// The owner text of the program's POPM frame.
inline constexpr const char kPopmOwner[] = "Cadenzo";
// The POPM rating byte of a record rating (negative = not rated) and back.
int RatingToPopm(int rating);
int PopmToRating(int popm);
