#include "library/SongData.h"

TSongListData::~TSongListData() {
  FreeObject(Signature);
  FreeObject(AddInfo);
}

void TSongListData::ResetSong() {
  SongOrder = Year = Genre = -1;
  GenreName.clear();
  IDMedia = -1;
  MediaLabel.clear();
  IDArtist = -1;
  Artist.clear();
  IDAlbum = -1;
  Album.clear();
  IDAlbArt = -1;
  AlbArt.clear();
  ID = -1;
  SongTitle.clear();
  SongPath.clear();
  SongLength = -1;
  CacheStatus = 0;
  CacheName.clear();
  PreviewState = PreviewStartTime = PreviewLength = 0;
  PreviewName.clear();
  BitRate = FileLength = -1;
  Seekable = -1;
  SamplingFrequency = -1;
  Stereo = Copyrighted = Original = VBR = -1;
  BPM = -1;
  FileModified = -1.0;
  PlayCounter = 0;
  LastTimePlayed = 0;
  Rating = -1;
  Author.clear();
  Custom1.clear();
  Custom2.clear();
  Custom3.clear();
  Modified = true;
  MaxSample = -1.0;
  NormalizeTrack = -999999.0;
  IDPlaylistSong = ListPosition = -1;
  AudioCDTrack = -1;
  FreeObject(Signature);
  FreeObject(AddInfo);
}
