/*
 * Carries out the tree commands against the library, then mirrors the result in the tree model.
 * Jumps go through the kind table: JumpRequest fills a request's keys from a track with the kind's
 * JumpKeys, and JumpTo passes it to the kind's JumpFind, one of the kinds::Find… functions, which
 * search the children of a fixed root node and, for folders, walk down one level at a time.
 * Rename, remove and drop first check the matching Can… rule, then call the library, and change
 * the tree only when that call succeeded. The Follow… functions collect matching nodes as
 * persistent indexes before changing any, so removals made during the pass leave the remaining
 * entries usable.
 */
#include "navigation/TreeActions.h"

#include <QDir>
#include <QFileInfo>

#include "Comps/DialogService.h"
#include "core/PathUtils.h"
#include "library/ArtistsManage.h"
#include "library/DBPlus.h"
#include "library/Lists.h"
#include "library/Playlists.h"
#include "library/SongData.h"
#include "navigation/FolderNodes.h"
#include "navigation/KindHandlers.h"
#include "navigation/NodeKinds.h"
#include "scanning/LibraryRemoval.h"
#include "scanning/MediaManage.h"
#include "scanning/MediaRemoval.h"
#include "scanning/TrackRemoval.h"

namespace {
// The trailing "/" makes prefix tests match whole folder names: "/music/" is not a prefix of
// "/musical/x".
QString WithSlash(const QString& path) { return path.endsWith(u'/') ? path : path + u'/'; }

bool SamePath(const QString& a, const QString& b, bool caseInsensitive) {
  return QString::compare(a, b, caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive) == 0;
}

// Walks folder nodes from start down to the one whose folder is target (paths with a trailing
// "/"); each level enters the child whose folder holds the target.
QModelIndex WalkFolders(TLibraryTreeModel& m, QModelIndex at, const QString& target, bool caseInsensitive) {
  // Each pass goes one level down; the bound of 4096 ends the walk if the target is never reached.
  // Example: for target "/a/b/c/" it enters "/a", then "/a/b", then "/a/b/c", which equals the
  // target and is returned.
  for (int depth = 0; depth < 4096; ++depth) {
    const QModelIndex next = m.FindChild(at, [&](const TMusicTreeData& d) {
      if (d.Kind != nkMediaFolder && d.Kind != nkComputerFolder) return false;
      const QString folder = WithSlash(d.Path);
      return target.startsWith(folder, caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive);
    });
    // No child holds the target, so the folder has no node and the result is invalid.
    if (!next.isValid()) return {};
    // Both sides carry a trailing "/", so a node path stored with or without one still matches.
    if (SamePath(WithSlash(m.Record(next)->Path), target, caseInsensitive)) return next;
    at = next;
  }
  return {};
}

QModelIndex ChildOfRoot(TLibraryTreeModel& m, int rootKind, const std::function<bool(const TMusicTreeData&)>& match) {
  return m.FindChild(m.FixedNode(rootKind), match);
}

// "Album (Album artist)", the caption of album nodes that show the album artist.
QString WithAlbumArtist(const TAlbum& album) {
  return AlbumCaption(album.Album, album.Artist ? album.Artist->Artist : QString());
}

bool Ask(const QString& text) { return MessageDialog(text, mtConfirmation, Btns(mbYes, mbNo)) == mrYes; }

// Folders that are never removed from "My Computer": the root, the home folder, mount points.
bool ProtectedFolder(const QString& path) {
  const QString clean = QDir::cleanPath(path);
  // Both sides go through cleanPath, so "/home/u/" and "/home/u" compare equal.
  if (clean == QStringLiteral("/") || clean == QDir::cleanPath(QDir::homePath())) return true;
  for (const TDriveInfo& d : PresentDrives())
    if (d.MountPoint == clean) return true;
  return IsSystemMountPoint(clean);
}
}  // namespace

namespace kinds {
namespace {
// Sets the message only when the caller passed one, and always returns an invalid index, so a Find
// function can return it directly.
QModelIndex Lacks(QString* message, const char* text) {
  if (message) *message = QString::fromUtf8(text);
  return {};
}
}  // namespace

QModelIndex FindArtistNode(TLibraryTreeModel& m, const TMusicTreeData& r, QString* message) {
  // Artist ids of zero or below count as missing; the album, genre and year checks reject only
  // values below zero.
  if (r.IDArtist <= 0) return Lacks(message, "This song does not have an artist name assigned.");
  return ChildOfRoot(m, nkArtistRoot, [&](const TMusicTreeData& d) { return d.Kind == nkArtist && d.IDArtist == r.IDArtist; });
}

QModelIndex FindAlbumNode(TLibraryTreeModel& m, const TMusicTreeData& r, QString* message) {
  if (r.IDAlbum < 0) return Lacks(message, "This song does not have an album name assigned.");
  return ChildOfRoot(m, nkAlbumRoot, [&](const TMusicTreeData& d) { return d.Kind == nkAlbum && d.IDAlbum == r.IDAlbum; });
}

QModelIndex FindMediumNode(TLibraryTreeModel& m, const TMusicTreeData& r, QString*) {
  // Matches on the medium id alone, whatever the child's kind; the first child with that id is
  // returned.
  return ChildOfRoot(m, nkLocationRoot, [&](const TMusicTreeData& d) { return d.IDMedia == r.IDMedia; });
}

QModelIndex FindGenreNode(TLibraryTreeModel& m, const TMusicTreeData& r, QString* message) {
  if (r.IDGenre < 0) return Lacks(message, "This song does not have a genre name assigned.");
  return ChildOfRoot(m, nkGenreRoot, [&](const TMusicTreeData& d) { return d.Kind == nkGenre && d.IDGenre == r.IDGenre; });
}

QModelIndex FindYearNode(TLibraryTreeModel& m, const TMusicTreeData& r, QString* message) {
  if (r.Year < 0) return Lacks(message, "This song does not have a year number assigned.");
  const QModelIndex decade =
      ChildOfRoot(m, nkYearRoot, [&](const TMusicTreeData& d) { return d.Kind == nkDecade && d.Year == r.Year / 10 * 10; });
  return decade.isValid() ? m.FindChild(decade, [&](const TMusicTreeData& d) { return d.Year == r.Year; }) : QModelIndex();
}

// The same letter the Title root lists for the title (upper case, digits and accents kept).
QModelIndex FindTitleLetterNode(TLibraryTreeModel& m, const TMusicTreeData& r, QString*) {
  return ChildOfRoot(m, nkTitleRoot, [&](const TMusicTreeData& d) { return d.Kind == nkTitleLetter && d.Letter == r.Letter; });
}

QModelIndex FindLibraryFolderNode(TLibraryTreeModel& m, const TMusicTreeData& r, QString*) {
  QString stored = r.Path;
  // A leading "?:" loses its first character, and an absolute path is turned into the stored form
  // by StoredPathOf.
  if (stored.startsWith(QStringLiteral("?:"))) stored.remove(0, 1);
  if (stored.startsWith(u'/')) stored = StoredPathOf(stored);
  // Without a medium id on the request, the medium is looked up from the path.
  int media = r.IDMedia > 0 ? r.IDMedia : MediaIdOfPath(r.Path, false);
  if (stored.isEmpty() || media <= 0) return {};
  // The folder is everything up to the last "/", plus "/": ":/a/b.mp3" gives ":/a/".
  const QString folder = WithSlash(stored.left(stored.lastIndexOf(u'/')));
  const QModelIndex medium =
      ChildOfRoot(m, nkLocationRoot, [&](const TMusicTreeData& d) { return d.Kind == nkMedia && d.IDMedia == media; });
  if (!medium.isValid()) return {};
  // A file directly in the medium's root belongs to the medium node itself.
  if (folder == QStringLiteral(":/")) return medium;
  return WalkFolders(m, medium, folder, MediaIsCaseInsensitive(media));
}

QModelIndex FindComputerFolderNode(TLibraryTreeModel& m, const TMusicTreeData& r, QString*) {
  QString path = r.Path;
  // When ResolveLocation succeeds but yields a path that is not absolute, My Computer has no node
  // for it.
  if (ResolveLocation(r.IDMedia, path, false) && !path.startsWith(u'/')) return {};
  const QString dir = QFileInfo(path).path();
  const QString folder = WithSlash(dir);
  // The most specific entry of My Computer that holds the folder: a medium, the home folder,
  // or "/".
  const QModelIndex computer = m.FixedNode(nkMyComputer);
  // Children are built before counting rows, so the loop sees every entry of My Computer.
  m.EnsureChildren(computer);
  QModelIndex best;
  qsizetype bestLength = -1;
  for (int row = 0; row < m.rowCount(computer); ++row) {
    const QModelIndex c = m.index(row, 0, computer);
    const TMusicTreeData* d = m.Record(c);
    // The longest holding path wins: for "/home/u/music", both "/" and "/home/u" hold it, and
    // "/home/u" is chosen.
    if (d->Kind == nkComputerFolder && PathIsInFolder(dir, d->Path) && d->Path.size() > bestLength) {
      best = c;
      bestLength = d->Path.size();
    }
  }
  if (!best.isValid()) return {};
  if (WithSlash(m.Record(best)->Path) == folder) return best;
  // Folders under My Computer are compared case-sensitively.
  return WalkFolders(m, best, folder, false);
}
}  // namespace kinds

TMusicTreeData JumpRequest(int kind, TSongListData& song) {
  TMusicTreeData r;
  r.Kind = kind;
  // A kind without JumpKeys gives a request with only Kind set.
  if (const auto keys = KindInfo(kind).JumpKeys) keys(r, song);
  return r;
}

QModelIndex JumpTo(TLibraryTreeModel& m, const TMusicTreeData& r, QString* message) {
  const auto find = KindInfo(r.Kind).JumpFind;
  // A kind without JumpFind yields an invalid index and leaves the message untouched.
  return find ? find(m, r, message) : QModelIndex();
}

namespace {
// A folder node that may be renamed or dragged: a library folder below its medium's root, a
// computer folder that is neither "/", the home folder nor a mount point.
bool MovableFolder(const TMusicTreeData& d) {
  switch (KindInfo(d.Kind).Subject) {
    // Paths of two characters or fewer are the medium's root and are not renamed or dragged.
    case TNodeSubject::LibraryFolder: return d.Path.size() > 2;
    case TNodeSubject::ComputerFolder: return !ProtectedFolder(d.Path);
    // Other kinds have no folder restriction; only the kind's Renames or Drags flag decides for
    // them.
    default: return true;
  }
}
}  // namespace

bool CanRenameNode(const TMusicTreeData& d) {
  const TNodeKindInfo& kind = KindInfo(d.Kind);
  // Media on network drives are never renamed.
  return kind.Renames && !(kind.Subject == TNodeSubject::Medium && d.DriveType == dtNetwork) && MovableFolder(d);
}

bool RenameNode(TLibraryTreeModel& m, const QModelIndex& index, const QString& text) {
  const TMusicTreeData* d = m.Record(index);
  const QString name = text.trimmed();
  // A blank name or one equal to the current caption is refused before any library call, so
  // nothing is written.
  if (!d || !CanRenameNode(*d) || name.isEmpty() || name == d->Caption) return false;
  const TNodeKindInfo& kind = KindInfo(d->Kind);
  QString caption = name;
  bool done = false;
  switch (kind.Subject) {
    case TNodeSubject::Playlist:
    case TNodeSubject::AutoPlaylist:
      done = RenamePlaylist(d->IDPlaylist, name);
      break;
    case TNodeSubject::Medium: {
      TMediaProperties props;
      if (LoadMediaProperties(d->IDMedia, &props)) {
        props.ShowLabel = name;
        done = SaveMediaProperties(props);
        // The caption is read back from the library rather than using the typed label. If the
        // properties fail to load, done stays false and nothing changes.
        caption = MediaCaptionOfId(d->IDMedia);
      }
      break;
    }
    case TNodeSubject::Artist:
      done = RenameArtist(d->IDArtist, name);
      break;
    case TNodeSubject::Album:
      done = EditAlbum(d->IDAlbum, name, -1, true);
      // Kinds whose caption shows the album artist get it rebuilt; other album kinds show the
      // typed name.
      if (done && kind.Caption == TCaptionRule::AlbumArtist)
        if (const auto album = GetAlbum(d->IDAlbum)) caption = WithAlbumArtist(*album);
      break;
    case TNodeSubject::LibraryFolder:
    case TNodeSubject::ComputerFolder:
      // Returns at once, skipping the SetCaption below, because RenameFolderNode updates the node
      // itself.
      return RenameFolderNode(m, index, name);  // the node takes its new path too
    default:
      break;
  }
  // The caption changes only after the library accepted the rename.
  if (done) m.SetCaption(index, caption);
  return done;
}

bool CanRemoveNode(const TMusicTreeData& d) {
  const TNodeKindInfo& kind = KindInfo(d.Kind);
  if (!kind.Removes) return false;
  if (kind.Subject == TNodeSubject::Medium) return d.DriveType != dtNetwork;
  if (kind.Subject == TNodeSubject::ComputerFolder) return !ProtectedFolder(d.Path);
  return true;
}

bool RemoveNode(TLibraryTreeModel& m, const QModelIndex& index, bool toTrash) {
  const TMusicTreeData* d = m.Record(index);
  if (!d || !CanRemoveNode(*d)) return false;
  bool done = false;
  switch (KindInfo(d->Kind).Subject) {
    case TNodeSubject::Playlist:
    case TNodeSubject::AutoPlaylist:
      // Short-circuit order: a No to either question stops the chain, the second question is asked
      // only when child playlists exist, and DeletePlaylist runs only after every answer was Yes.
      done = Ask(QStringLiteral("Are you sure you want to remove this playlist?")) &&
             (!HasChildPlaylists(d->IDPlaylist) ||
              Ask(QStringLiteral("This playlist is a parent of other playlists. By removing it also these playlists will "
                                 "be removed. Do you really want to continue?"))) &&
             DeletePlaylist(d->IDPlaylist);
      break;
    case TNodeSubject::Medium:
      done = Ask(QStringLiteral("Are you sure you want to remove this media and all contained songs?")) &&
             DeleteMedia(d->IDMedia);
      break;
    case TNodeSubject::Artist:
      // DeleteArtist and DeleteAlbum count as done only when they return zero.
      done = DeleteArtist(d->IDArtist) == 0;
      break;
    case TNodeSubject::Album:
      done = DeleteAlbum(d->IDAlbum) == 0;
      break;
    case TNodeSubject::LibraryFolder: {
      QString location = d->Path;
      if (!ResolveLocation(d->IDMedia, location, false)) {
        // RemoveFolder counts as done only when it returns 1.
        done = RemoveFolder(d->IDMedia, d->Path, toTrash) == 1;
      } else {
        // The medium is not here: the library's rows only.
        done = Ask(QStringLiteral("Do you really want to remove this folder from the Library?")) &&
               DeleteFolderSongs(d->IDMedia, d->Path) >= 0;
      }
      break;
    }
    case TNodeSubject::ListValue: {
      TDBList* list = ValueList(d->ListType);
      // Without a value list for this type nothing is asked and nothing is removed.
      done = list && Ask(QStringLiteral("Do you really want to remove this category?")) && list->Delete(d->ListItemID);
      break;
    }
    case TNodeSubject::ComputerFolder:
      done = RemoveComputerFolder(d->Path, toTrash);
      break;
    default:
      break;
  }
  // The node leaves the tree only after the library removal succeeded.
  if (done) m.RemoveNode(index);
  return done;
}

bool CanDropNode(TLibraryTreeModel& m, const QModelIndex& source, const QModelIndex& target) {
  const TMusicTreeData* s = m.Record(source);
  const TMusicTreeData* t = m.Record(target);
  if (!s || !t || source == target) return false;
  // Walks up from the target, so a node can never be dropped into its own subtree.
  for (QModelIndex p = target; p.isValid(); p = p.parent())
    if (p == source) return false;  // into itself
  const TNodeKindInfo& from = KindInfo(s->Kind);
  const TNodeKindInfo& onto = KindInfo(t->Kind);
  if (!from.Drags) return false;
  switch (from.Subject) {
    case TNodeSubject::ListValue:  // a new place in its list
      return onto.Subject == TNodeSubject::ListValue && t->ListType == s->ListType;
    case TNodeSubject::Album:  // a new album artist
      // Dropping onto the current parent is refused because it would change nothing.
      return target != source.parent() && onto.Subject == TNodeSubject::Artist;
    case TNodeSubject::Playlist:
    case TNodeSubject::AutoPlaylist:  // a new parent
      return target != source.parent() && onto.HoldsPlaylists;
    case TNodeSubject::LibraryFolder:
    case TNodeSubject::ComputerFolder:  // moved or copied into another folder
      return MovableFolder(*s) && CanDropFolderNode(m, source, target);
    default:
      return false;
  }
}

bool DropNode(TLibraryTreeModel& m, const QModelIndex& source, const QModelIndex& target, bool copy) {
  if (!CanDropNode(m, source, target)) return false;
  // The records are copied, because the calls below change the model and may invalidate pointers
  // into it.
  const TMusicTreeData s = *m.Record(source);
  const TMusicTreeData t = *m.Record(target);
  const TNodeSubject from = KindInfo(s.Kind).Subject;
  if (from == TNodeSubject::LibraryFolder || from == TNodeSubject::ComputerFolder)
    return TransferFolderNode(m, source, target, !copy);
  const bool listValue = from == TNodeSubject::ListValue;
  bool done = false;
  switch (from) {
    case TNodeSubject::Album:
      done = EditAlbum(s.IDAlbum, QString(), t.IDArtist, false);
      break;
    case TNodeSubject::Playlist:
    case TNodeSubject::AutoPlaylist: {
      // The playlists root as target means parent id 0, a top-level playlist.
      const int parent = t.Kind == nkPlaylistsRoot ? 0 : t.IDPlaylist;
      if (copy) {
        // Only a plain playlist is copied, and only onto the root or a plain playlist.
        if (from != TNodeSubject::Playlist || KindInfo(t.Kind).Subject == TNodeSubject::AutoPlaylist) {
          ShowError(QStringLiteral("Can't copy this playlist! ERROR!!!!!!"));
          return false;
        }
        // CopyPlaylistTree counts as done only when it returns more than zero.
        done = CopyPlaylistTree(s.IDPlaylist, parent) > 0;
      } else {
        done = MovePlaylist(s.IDPlaylist, parent);
      }
      break;
    }
    case TNodeSubject::ListValue: {
      TDBList* list = ValueList(s.ListType);
      done = list && list->Move(s.ListItemID, t.ListItemID);
      break;
    }
    default:
      break;
  }
  if (!done) return false;
  // Show the result: the target's children again, the moved node gone from its old place.
  const TTreePath targetPath = m.PathOf(target);
  if (listValue || !copy) {
    const QModelIndex sourceParent = source.parent();
    // A reordered list value: the source parent's children are rebuilt to show the new order. A
    // move removes the source node; a copy leaves it in place.
    if (listValue) {
      m.ResetChildren(sourceParent);
      m.EnsureChildren(sourceParent);
    } else {
      m.RemoveNode(source);
    }
  }
  const QModelIndex again = m.Find(targetPath);
  // List values skip this step, because their list was already rebuilt above.
  if (again.isValid() && !listValue) {
    m.ResetChildren(again);
    m.EnsureChildren(again);
  }
  return true;
}

namespace {
void FollowMerge(TLibraryTreeModel& m, int goneId, int keptId, bool artist) {
  // Persistent indexes keep pointing at their nodes while earlier entries are removed.
  std::vector<QPersistentModelIndex> nodes;
  m.VisitNodes([&](const QModelIndex& i) {
    const TMusicTreeData* d = m.Record(i);
    if ((artist ? d->IDArtist : d->IDAlbum) == goneId && (artist ? IsArtistKind(d->Kind) : IsAlbumKind(d->Kind)))
      nodes.emplace_back(i);
  });
  for (const QPersistentModelIndex& i : nodes) {
    // An entry becomes invalid when an earlier removal took it away, for example together with an
    // ancestor.
    if (!i.isValid()) continue;
    TMusicTreeData d = *m.Record(i);
    const QModelIndex sibling = m.FindChild(i.parent(), [&](const TMusicTreeData& o) {
      return o.Kind == d.Kind && (artist ? o.IDArtist : o.IDAlbum) == keptId;
    });
    // A sibling of the same kind already shows the kept id, so this node would duplicate it and
    // goes.
    if (sibling.isValid()) {
      m.RemoveNode(i);
      continue;
    }
    (artist ? d.IDArtist : d.IDAlbum) = keptId;
    if (artist) {
      if (const auto a = GetArtist(keptId)) d.Caption = a->Artist;
    } else if (const auto a = GetAlbum(keptId)) {
      // Album kinds that show the album artist get "Album (Album artist)"; others get the bare
      // album name.
      d.Caption = KindInfo(d.Kind).Caption == TCaptionRule::AlbumArtist ? WithAlbumArtist(*a) : a->Album;
    }
    m.SetRecord(i, d);
  }
}
}  // namespace

void FollowArtistMerge(TLibraryTreeModel& m, int goneId, int keptId) { FollowMerge(m, goneId, keptId, true); }
void FollowAlbumMerge(TLibraryTreeModel& m, int goneId, int keptId) { FollowMerge(m, goneId, keptId, false); }

namespace {
void FollowRemoval(TLibraryTreeModel& m, int id, bool artist) {
  std::vector<QPersistentModelIndex> nodes;
  m.VisitNodes([&](const QModelIndex& i) {
    const TMusicTreeData* d = m.Record(i);
    if ((artist ? d->IDArtist : d->IDAlbum) == id && (artist ? IsArtistKind(d->Kind) : IsAlbumKind(d->Kind)))
      nodes.emplace_back(i);
  });
  // Entries made invalid by an earlier removal, such as descendants of a removed node, are
  // skipped.
  for (const QPersistentModelIndex& i : nodes)
    if (i.isValid()) m.RemoveNode(i);
}
}  // namespace

void FollowArtistRemoval(TLibraryTreeModel& m, int id) { FollowRemoval(m, id, true); }
void FollowAlbumRemoval(TLibraryTreeModel& m, int id) { FollowRemoval(m, id, false); }
