#pragma once
// What a node of the library tree stands for: its kind and the database keys that select it.
// One record per node; the track list reads the record of the selected node to know what to
// list.
#include <QString>
#include <memory>

#include "Comps/MyUtils.h"

// Node kinds. The numbers are the program's own codes (stored in paths and tested in sets).
enum TNodeKind : int {
  nkNone = -1,
  nkArtistRoot = 1,
  nkAlbumRoot = 2,
  nkGenreRoot = 4,
  nkPlaylistsRoot = 6,
  nkNowPlaying = 7,
  nkYearRoot = 8,
  nkTitleRoot = 9,
  nkMyComputer = 10,
  nkLocationRoot = 11,
  nkLibraryRoot = 12,  // also the "Files to Edit" node: fixed nodes are told apart by identity
  nkSearch = 13,
  nkClassificationRoot = 14,
  nkNetwork = 15,
  nkWeb = 16,
  nkMultiArtistAlbumsRoot = 17,
  nkArtist = 50,
  nkArtistAlbum = 51,
  nkAlbum = 52,
  nkGenre = 53,
  nkGenreArtist = 54,
  nkGenreArtistAlbum = 55,
  nkMediaJump = 56,  // a jump request only, never a node
  nkRetiredArtist = 57,  // codes no builder makes any more; records of them still count as an
  nkRetiredAlbum = 58,   // artist and an album
  nkYearValue = 59,
  nkTitleLetter = 60,
  nkPlaylist = 61,
  nkComputerFolder = 62,
  nkMedia = 63,
  nkMediaFolder = 64,
  nkMediaFolderAll = 65,
  nkMediaFolderArtist = 66,
  nkMediaFolderAlbum = 67,
  nkMediaFolderArtistAlbum = 68,
  nkDuplicateGroup = 69,
  nkNetworkResource = 70,
  nkAutoPlaylist = 71,
  nkDecade = 72,
  nkMultiArtistAlbum = 73,
  nkVirtualCD = 100,
  nkVirtualCDQueue = 101,
  nkVirtualCDArtist = 102,
  nkVirtualCDQueueArtist = 103,
  nkVirtualCDAlbum = 104,
  nkVirtualCDQueueAlbum = 105,
  nkUnknownTitle = 150,
  nkUnknownArtist = 151,
  nkUnknownAlbum = 152,
  nkUnknownGenre = 153,
  nkUnknownYear = 154,
  nkDeadLinks = 155,
  nkDuplicateContentRoot = 157,
  nkDuplicateTitles = 158,
  nkUnsynchronizedTags = 159,
  nkClassificationType = 160,
  nkClassificationItem = 161,
  nkRatingRoot = 162,
  nkRatingValue = 163,
  nkUnclassifiedTracks = 164,
  nkUnclassifiedType = 165,
  nkPreviews = 200,
  nkPreviewArtist = 201,
  nkPreviewAlbum = 202,
};

// The tree's icons by image index (the window maps each to a picture).
enum TTreeImage : int {
  tiNone = -1,
  tiArtist = 0,
  tiYear = 2,
  tiTitle = 3,
  tiPlaylist = 4,
  tiDrive = 5,          // a fixed or RAM drive, the root folder
  tiUnknownMedia = 6,
  tiGenre = 7,
  tiMyComputer = 9,
  tiFolder = 10,
  tiDeadLinks = 12,
  tiAllFolders = 13,    // a medium's "All" node
  tiFilesToEdit = 15,
  tiAlbum = 16,
  tiVirtualCD = 17,
  tiPreviews = 18,
  tiLibrary = 19,
  tiVirtualCDQueue = 23,
  tiSearch = 24,
  tiCDDrive = 25,
  tiRemovableDrive = 26,
  tiRemoteDrive = 27,   // a network file system
  tiClassification = 28,
  tiTempo = 29,
  tiMood = 30,
  tiOccasion = 31,
  tiQuality = 32,
  tiRating = 33,
  tiNetwork = 34,
  tiAutoPlaylist = 36,
  tiWeb = 37,
  tiUnsynchronizedTags = 39,
  tiNowPlaying = 40,
  tiLocation = 41,
  tiHarddiskMedia = 43,
  tiDataCDMedia = 44,
  tiNetworkMedia = 45,
  tiDuplicates = 46,
  tiAudioCDMedia = 47,
  tiMultiArtistAlbums = 48,
};

class TSignatureData;

class TMusicTreeData : public TObjectPlus {
 public:
  TMusicTreeData() = default;
  TMusicTreeData(const TMusicTreeData& other);
  TMusicTreeData& operator=(const TMusicTreeData& other);
  ~TMusicTreeData() override;

  int Kind = nkNone;
  int IDArtist = -1;
  int IDAlbum = -1;
  int IDGenre = -1;
  int IDMedia = -1;
  int Year = -1;          // a decade node: the first year of the decade
  int Letter = -1;        // character code of a title letter
  int IDPlaylist = -1;    // the Playlists root: 0
  QString QueryData;      // an AutoPlaylist's stored query
  QString Path;           // folder path (stored form on the Location branch, full path on My Computer)
  TSignatureData* Signature = nullptr;  // owned reference: a duplicate group's content signature
  int ListType = -1;      // classification list type 1-4; on rating nodes the rating in half stars
  int ListItemID = -1;    // Lists.ID of a classification value
  int DriveType = -1;
  QString AlbumName;      // a multiple-artist album
  QString Caption;
  int ImageIndex = tiNone;  // a TTreeImage

  // Node equality: every key above except Caption, QueryData and ImageIndex; signatures by
  // their four parts.
  bool SameNode(const TMusicTreeData& other) const;
};
