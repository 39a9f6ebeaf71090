/*
 * Builds the "Send to" menu. Each submenu clears and refills itself from its source each time it
 * opens: the playlists query, a classification value list, or the file or encode masks. Items call
 * the tracks getter only when chosen, so they act on the tracks current at that moment. Playlist
 * and folder items go through SendTracksToPlaylist and SendTracksToFolder, classification items
 * set a list value, and convert items pass the tracks to the caller's convert.
 */
#include "ui/SendToMenu.h"

#include <QMenu>

#include "formats/Masks.h"
#include "library/ArtistsManage.h"
#include "library/DBPlus.h"
#include "library/Lists.h"
#include "navigation/MusicTreeData.h"
#include "navigation/TrackDrops.h"
#include "scanning/SongFiles.h"
#include "scanning/TrackEdits.h"

namespace {
constexpr int kMaxItems = 200;  // a submenu longer than this is of no use

// Menu captions show "&" as it is.
QString Caption(const QString& name) {
  // A single "&" would be read as a mnemonic marker, so each is doubled: "Rock & Roll" becomes
  // "Rock && Roll" and shows one ampersand.
  QString c = name;
  return c.replace(u'&', QStringLiteral("&&"));
}

// Refills a submenu whenever it opens: fill adds the items.
void FillOnShow(QMenu* menu, std::function<void(QMenu*)> fill) {
  QObject::connect(menu, &QMenu::aboutToShow, menu, [menu, fill = std::move(fill)] {
    // Clearing first drops the previous opening's actions so items are not duplicated; the
    // disabled "(none)" covers a failed or empty source.
    menu->clear();
    fill(menu);
    if (menu->isEmpty()) menu->addAction(QStringLiteral("(none)"))->setEnabled(false);
  });
}
}  // namespace

bool SendTracksToPlaylist(const std::vector<TSongListData*>& tracks, int playlistId) {
  TMusicTreeData node;
  node.Kind = nkPlaylist;
  node.IDPlaylist = playlistId;
  // An empty track list returns false before DropTracksOnNode is called.
  return !tracks.empty() && DropTracksOnNode(tracks, node, nullptr, TDropMode::Copy);
}

bool SendTracksToFolder(const std::vector<TSongListData*>& tracks, const QString& mask, bool move) {
  if (tracks.empty() || mask.isEmpty()) return false;
  QStringList targets;
  // targets holds one path per track, in track order.
  for (TSongListData* song : tracks) targets << RenameTargetOf(*song, mask);
  return StartMoveOrCopySongFiles(tracks, targets, move, false);
}

QMenu* MakeSendToMenu(QWidget* parent, std::function<TSongRefs()> tracks, TSendToConvert convert) {
  auto* menu = new QMenu(QStringLiteral("&Send to ..."), parent);
  // The getter is moved into one shared object that every item's closure captures, so it lives as
  // long as any item.
  auto shared = std::make_shared<std::function<TSongRefs()>>(std::move(tracks));

  FillOnShow(menu->addMenu(QStringLiteral("&Playlist")), [shared](QMenu* m) {
    TQueryPlus q;
    q.Text(QStringLiteral("SELECT IDPlaylist, PlaylistName FROM Playlists WHERE (IsAutoPlaylist = 0 OR IsAutoPlaylist IS NULL) "
                          "ORDER BY PlaylistName COLLATE NOCASE LIMIT %1").arg(kMaxItems));
    if (!q.Open()) return;
    for (; !q.Eof(); q.Next()) {
      const int id = static_cast<int>(q.Int(0));
      m->addAction(Caption(q.Str(1)), [shared, id] {
        const TSongRefs songs = (*shared)();
        SendTracksToPlaylist(Borrow(songs), id);
      });
    }
  });

  QMenu* classification = menu->addMenu(QStringLiteral("C&lassification"));
  const struct {
    const char* caption;
    int list;
  } lists[] = {{"&Tempo", vlTempo}, {"&Mood", vlMood}, {"&Occasion", vlOccasion}, {"&Quality", vlQuality}};
  for (const auto& l : lists) {
    FillOnShow(classification->addMenu(QString::fromUtf8(l.caption)), [shared, list = l.list](QMenu* m) {
      TDBList* values = ValueList(list);
      if (!values) return;
      int n = 0;
      for (const TNamedId& item : values->Items()) {
        // n is incremented before the check, so the loop stops at the 201st value and adds at most
        // kMaxItems.
        if (++n > kMaxItems) break;
        m->addAction(Caption(item.Name), [shared, list, id = item.ID] {
          const TSongRefs songs = (*shared)();
          if (!songs.empty()) SetTracksListValue(Borrow(songs), list, id);
        });
      }
    });
  }

  for (const bool move : {true, false}) {
    FillOnShow(menu->addMenu(move ? QStringLiteral("Folder (&Move)") : QStringLiteral("Folder (&Copy)")), [shared, move](QMenu* m) {
      // mid(0, kMaxItems) keeps the first 200 masks; empty masks are skipped but still count
      // toward that cap.
      for (const QString& mask : MaskList(TMaskList::File).mid(0, kMaxItems)) {
        if (mask.isEmpty()) continue;
        m->addAction(Caption(mask), [shared, mask, move] {
          const TSongRefs songs = (*shared)();
          SendTracksToFolder(Borrow(songs), mask, move);
        });
      }
    });
  }
  QMenu* converted = menu->addMenu(QStringLiteral("Folder (Con&vert)"));
  // Items call convert without checking it, so an empty convert disables the whole submenu.
  converted->setEnabled(static_cast<bool>(convert));
  FillOnShow(converted, [shared, convert](QMenu* m) {
    for (const QString& mask : MaskList(TMaskList::Encode).mid(0, kMaxItems)) {
      if (mask.isEmpty()) continue;
      m->addAction(Caption(mask), [shared, mask, convert] { convert((*shared)(), mask); });
    }
  });
  return menu;
}
