#pragma once
// The tracks of an audio CD (in a drive, or an image standing in for one) as song records: each
// audio track a record whose SongPath is the disc's source + "/TrackNN.cda" and whose
// AudioCDTrack is its number, named by the disc's CD-Text.
//
// Threads: any thread that may block on the drive.
#include <QString>

#include "library/SongData.h"

// The disc's audio tracks as records of medium idMedia (-1: none yet). With includeKnown the
// tracks the library holds are listed too (as stored), else only the new ones. With
// updateMedia the medium's row takes the disc's label (unless the user gave it one), id and
// table. 0, or -1 when the disc cannot be read (a message when the thread may ask). *hasAudio
// says whether the disc has an audio track.
int ReadAudioCD(const QString& source, int idMedia, bool includeKnown, bool updateMedia, TSongRefs& list,
                bool* hasAudio = nullptr);

// song.SongPath names a CD track: its length, number, order and CD-Text from the disc. 0, or
// rsCannotOpen when the disc or the track is not there.
int ReadCDATrack(TSongListData& song);

// Installs ReadCDATrack as the CD track reader of ReadSongFromFile.
void InstallCdTrackReader();
