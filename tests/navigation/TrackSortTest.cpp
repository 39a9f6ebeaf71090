// Sorting a track list: the comparison is a strict weak order over rows full of ties, the
// header clicks build the keys, and paths put a folder's files before its subfolders'.
#include <gtest/gtest.h>
#include <cmath>
#include <random>

#include "library/SongData.h"
#include "navigation/TrackSort.h"
#include "TrackFixture.h"

namespace {
using TrackSort = TrackLibrary;  // genre names come from the library

TSongListData* Record(const QString& title, const QString& artist, const QString& album, const QString& path) {
  auto* s = new TSongListData;
  s->SongTitle = title;
  s->Artist = artist;
  s->Album = album;
  s->SongPath = path;
  return s;
}
}  // namespace

TEST_F(TrackSort, ComparisonIsAStrictWeakOrderOverRandomRows) {
  std::mt19937 rng(20240613);
  const auto pick = [&](const std::vector<QString>& from) { return from[rng() % from.size()]; };
  const std::vector<QString> texts{QString(), QStringLiteral("a"), QStringLiteral("A"), QStringLiteral("é"),
                                   QStringLiteral("E"), QStringLiteral("b'c"), QStringLiteral("B'C")};
  const std::vector<QString> paths{QStringLiteral("/m/a.mp3"), QStringLiteral("/m/A.mp3"), QStringLiteral("/m/sub/a.mp3"),
                                   QStringLiteral("/m/sub-x.mp3"), QStringLiteral("/m/sub x/b.mp3"), QStringLiteral("?:/gone/a.mp3"),
                                   QStringLiteral("/m.mp3")};
  const std::vector<qint64> numbers{-1, 0, 1, 2147483647, -2147483647 - 1};
  const std::vector<double> reals{0.0, -1.5, 1.5, std::nan(""), 45000.25};
  std::vector<TTrackRow> rows;
  for (int i = 0; i < 70; ++i) {
    TSongListData* s = Record(pick(texts), pick(texts), pick(texts), pick(paths));
    s->Custom1 = pick(texts);
    s->AlbArt = pick(texts);
    s->Year = static_cast<int32_t>(numbers[rng() % numbers.size()]);
    s->SongLength = static_cast<int32_t>(numbers[rng() % numbers.size()]);
    s->FileLength = numbers[rng() % numbers.size()] * 4096;
    s->Rating = static_cast<int32_t>(numbers[rng() % numbers.size()]);
    s->Genre = static_cast<int32_t>(rng() % 3);
    s->LastTimePlayed = reals[rng() % reals.size()];
    s->NormalizeTrack = reals[rng() % reals.size()];
    rows.emplace_back(s);
  }
  TTrackComparer comparer;
  for (int round = 0; round < 12; ++round) {
    TSortKeys keys;
    for (int k = 0, n = 1 + static_cast<int>(rng() % 3); k < n; ++k)
      keys.push_back({static_cast<int>(rng() % kTrackColumnCount), rng() % 2 == 0});
    const auto cmp = [&](size_t a, size_t b) { return comparer.Compare(rows[a], rows[b], keys); };
    const size_t n = rows.size();
    for (size_t a = 0; a < n; ++a) {
      ASSERT_EQ(cmp(a, a), 0);
      for (size_t b = 0; b < n; ++b) {
        const int ab = cmp(a, b);
        ASSERT_EQ((ab > 0) - (ab < 0), -((cmp(b, a) > 0) - (cmp(b, a) < 0))) << a << " " << b;
        for (size_t c = 0; c < n; ++c) {
          const int bc = cmp(b, c);
          if (ab < 0 && bc < 0) {
            ASSERT_LT(cmp(a, c), 0) << "transitive <";
          }
          if (ab == 0 && bc == 0) {
            ASSERT_EQ(cmp(a, c), 0) << "transitive ==";
          }
        }
      }
    }
  }
}

TEST_F(TrackSort, HeaderClicksBuildTheKeys) {
  TSortKeys keys;
  ClickSortColumn(keys, ctYear, false);
  EXPECT_EQ(keys, (TSortKeys{{ctYear, false}}));  // years start newest first
  ClickSortColumn(keys, ctYear, false);
  EXPECT_EQ(keys, (TSortKeys{{ctYear, true}}));
  ClickSortColumn(keys, ctTitle, true);
  EXPECT_EQ(keys, (TSortKeys{{ctYear, true}, {ctTitle, true}}));
  EXPECT_EQ(SortMark(keys, ctYear), kSortMarkAscending);
  EXPECT_EQ(SortMark(keys, ctArtist), 0);
  ClickSortColumn(keys, ctTitle, true);
  EXPECT_EQ(SortMark(keys, ctTitle), kSortMarkDescending);
  ClickSortColumn(keys, ctRating, false);
  EXPECT_EQ(keys, (TSortKeys{{ctRating, false}}));

  // Within a year by title: Ctrl-click order.
  TTrackComparer comparer;
  TSongListData* older = Record(QStringLiteral("b"), {}, {}, {});
  older->Year = 1990;
  TSongListData* newer = Record(QStringLiteral("a"), {}, {}, {});
  newer->Year = 2000;
  TSongListData* newerB = Record(QStringLiteral("B"), {}, {}, {});
  newerB->Year = 2000;
  const TTrackRow o(older), n(newer), nb(newerB);
  const TSortKeys yearThenTitle{{ctYear, true}, {ctTitle, true}};
  EXPECT_LT(comparer.Compare(o, n, yearThenTitle), 0);
  EXPECT_LT(comparer.Compare(n, nb, yearThenTitle), 0);
  EXPECT_LT(comparer.Compare(n, o, {{ctYear, false}}), 0);  // descending: 2000 first
}

TEST_F(TrackSort, EqualNamesSortByPathFolderFilesFirst) {
  const QString t = QStringLiteral("Intro"), a = QStringLiteral("X"), l = QStringLiteral("Y");
  TTrackComparer comparer;
  const TTrackRow deep(Record(t, a, l, QStringLiteral("/m/a/sub/a.mp3")));
  const TTrackRow file(Record(t, a, l, QStringLiteral("/m/a/z.mp3")));
  const TTrackRow other(Record(t, a, l, QStringLiteral("/m/b.mp3")));
  EXPECT_LT(comparer.Compare(file, deep, {}), 0);
  EXPECT_LT(comparer.Compare(other, file, {}), 0);  // /m/b.mp3 is a file of /m, /m/a/... is below it
  EXPECT_EQ(ComparePaths(QStringLiteral("/M/A"), QStringLiteral("/M/A")), 0);
  // Title, artist and album decide before the path, ignoring case.
  const TTrackRow lower(Record(QStringLiteral("intro"), QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("/z/z.mp3")));
  EXPECT_LT(comparer.Compare(file, lower, {}), 0);
  EXPECT_GT(comparer.Compare(lower, file, {{ctTitle, false}}), 0);
}
