/*
 * Copying and comparing tree node records, where each record owns its own signature copy.
 */
#include "navigation/MusicTreeData.h"

#include "library/SongData.h"

// Copying goes through operator=, with Signature still null from its default initializer.
TMusicTreeData::TMusicTreeData(const TMusicTreeData& other) : TObjectPlus() { *this = other; }

TMusicTreeData& TMusicTreeData::operator=(const TMusicTreeData& o) {
  // Without this guard FreeObject would release o.Signature before it is copied.
  if (this == &o) return *this;
  Kind = o.Kind;
  IDArtist = o.IDArtist;
  IDAlbum = o.IDAlbum;
  IDGenre = o.IDGenre;
  IDMedia = o.IDMedia;
  Year = o.Year;
  Letter = o.Letter;
  IDPlaylist = o.IDPlaylist;
  QueryData = o.QueryData;
  Path = o.Path;
  FreeObject(Signature);
  // A deep copy, so two records never share one TSignatureData.
  if (o.Signature) {
    Signature = new TSignatureData;
    Signature->CopyFrom(*o.Signature);
  }
  ListType = o.ListType;
  ListItemID = o.ListItemID;
  DriveType = o.DriveType;
  AlbumName = o.AlbumName;
  Caption = o.Caption;
  ImageIndex = o.ImageIndex;
  return *this;
}

TMusicTreeData::~TMusicTreeData() { FreeObject(Signature); }

bool TMusicTreeData::SameNode(const TMusicTreeData& o) const {
  if (Kind != o.Kind || IDArtist != o.IDArtist || IDAlbum != o.IDAlbum || IDGenre != o.IDGenre ||
      IDMedia != o.IDMedia || Year != o.Year || Letter != o.Letter || IDPlaylist != o.IDPlaylist || Path != o.Path ||
      DriveType != o.DriveType || ListType != o.ListType || ListItemID != o.ListItemID || AlbumName != o.AlbumName)
    return false;
  // Two null signatures count as equal; exactly one null counts as different.
  if (!Signature || !o.Signature) return !Signature && !o.Signature;
  return Signature->SignPart1 == o.Signature->SignPart1 && Signature->SignPart2 == o.Signature->SignPart2 &&
         Signature->SignPart3 == o.Signature->SignPart3 && Signature->SignPart4 == o.Signature->SignPart4;
}
