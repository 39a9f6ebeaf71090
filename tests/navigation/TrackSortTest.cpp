// Sorting a track list: the comparison is a strict weak order over rows full of ties, sorting by
// ranks and the fill worker's order agree with it, the header clicks build the keys, and paths
// put a folder's files before its subfolders'.
#include <gtest/gtest.h>
#include <cmath>
#include <numeric>
#include <random>

#include "library/SongData.h"
#include "navigation/TrackSort.h"
#include "TrackFixture.h"

namespace {
using TrackSort = TrackLibrary;  // genre names come from the library

TSongRef Record(const QString& title, const QString& artist, const QString& album, const QString& path) {
  TSongRef s = MakeRef<TSongListData>();
  s->SongTitle = title;
  s->Artist = artist;
  s->Album = album;
  s->SongPath = path;
  return s;
}

// Rows full of ties: few texts (differing in case and accents only), paths, numbers and NaNs.
std::vector<TTrackRow> RandomRows(std::mt19937& rng, int count) {
  const auto pick = [&](const std::vector<QString>& from) { return from[rng() % from.size()]; };
  const std::vector<QString> texts{QString(), QStringLiteral("a"), QStringLiteral("A"), QStringLiteral("é"),
                                   QStringLiteral("E"), QStringLiteral("b'c"), QStringLiteral("B'C")};
  const std::vector<QString> paths{QStringLiteral("/m/a.mp3"), QStringLiteral("/m/A.mp3"), QStringLiteral("/m/sub/a.mp3"),
                                   QStringLiteral("/m/sub-x.mp3"), QStringLiteral("/m/sub x/b.mp3"), QStringLiteral("?:/gone/a.mp3"),
                                   QStringLiteral("/m.mp3")};
  const std::vector<qint64> numbers{-1, 0, 1, 2147483647, -2147483647 - 1};
  const std::vector<double> reals{0.0, -1.5, 1.5, std::nan(""), 45000.25};
  std::vector<TTrackRow> rows;
  for (int i = 0; i < count; ++i) {
    TSongRef s = Record(pick(texts), pick(texts), pick(texts), pick(paths));
    s->Custom1 = pick(texts);
    s->AlbArt = pick(texts);
    s->Year = static_cast<int32_t>(numbers[rng() % numbers.size()]);
    s->SongLength = static_cast<int32_t>(numbers[rng() % numbers.size()]);
    s->FileLength = numbers[rng() % numbers.size()] * 4096;
    s->Rating = static_cast<int32_t>(numbers[rng() % numbers.size()]);
    s->Genre = static_cast<int32_t>(rng() % 3);
    s->LastTimePlayed = reals[rng() % reals.size()];
    s->NormalizeTrack = reals[rng() % reals.size()];
    rows.emplace_back(std::move(s));
  }
  return rows;
}

TSortKeys RandomKeys(std::mt19937& rng) {
  TSortKeys keys;
  for (int k = 0, n = 1 + static_cast<int>(rng() % 3); k < n; ++k)
    keys.push_back({static_cast<int>(rng() % kTrackColumnCount), rng() % 2 == 0});
  return keys;
}

// Fails unless the rows are in order by the keys and the tie-breaks.
void ExpectInOrder(const std::vector<TTrackRow>& rows, const std::vector<int>& order, const TSortKeys& keys) {
  TTrackComparer comparer;
  for (size_t i = 1; i < order.size(); ++i)
    ASSERT_LE(comparer.Compare(rows[static_cast<size_t>(order[i - 1])], rows[static_cast<size_t>(order[i])], keys), 0)
        << "position " << i;
}

std::vector<TTrackRow> Reordered(std::vector<TTrackRow>& rows, const std::vector<int>& order) {
  std::vector<TTrackRow> out;
  for (const int i : order) out.push_back(std::move(rows[static_cast<size_t>(i)]));
  return out;
}
}  // namespace

TEST_F(TrackSort, ComparisonIsAStrictWeakOrderOverRandomRows) {
  std::mt19937 rng(20240613);
  std::vector<TTrackRow> rows = RandomRows(rng, 70);
  TTrackComparer comparer;
  for (int round = 0; round < 12; ++round) {
    const TSortKeys keys = RandomKeys(rng);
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
  TSongRef older = Record(QStringLiteral("b"), {}, {}, {});
  older->Year = 1990;
  TSongRef newer = Record(QStringLiteral("a"), {}, {}, {});
  newer->Year = 2000;
  TSongRef newerB = Record(QStringLiteral("B"), {}, {}, {});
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

TEST_F(TrackSort, RanksAndTheFillOrderAgreeWithTheComparison) {
  std::mt19937 rng(7);
  std::vector<TTrackRow> rows = RandomRows(rng, 300);
  std::vector<int> identity(rows.size());
  std::iota(identity.begin(), identity.end(), 0);

  // Sorting again and again with the ranks made so far, moved along with the rows.
  TTrackComparer comparer;
  TListRanks ranks;
  for (int round = 0; round < 12; ++round) {
    const TSortKeys keys = RandomKeys(rng);
    const std::vector<int> order = SortOrder(rows, keys, comparer, ranks);
    ASSERT_NO_FATAL_FAILURE(ExpectInOrder(rows, order, keys)) << "round " << round;
    rows = Reordered(rows, order);
    ranks.Permute(order);
  }

  // The fill worker's order, built from batches as the list would be, and its ranks.
  for (int round = 0; round < 8; ++round) {
    const TSortKeys keys = RandomKeys(rng);
    TFillOrder fill(keys);
    std::vector<int> list;  // indexes into rows, in list order
    for (size_t next = 0; next < rows.size();) {
      const size_t end = std::min(rows.size(), next + 1 + rng() % 120);
      for (size_t i = next; i < end; ++i) fill.Add(*rows[i].Song());
      std::vector<int> added;
      std::vector<bool> steps;
      fill.Place(added, steps);
      ASSERT_EQ(steps.size(), end);
      std::vector<int> merged;
      size_t a = 0, b = 0;
      for (const bool fromAdded : steps) merged.push_back(fromAdded ? static_cast<int>(next) + added[b++] : list[a++]);
      list = std::move(merged);
      next = end;
    }
    ASSERT_NO_FATAL_FAILURE(ExpectInOrder(rows, list, keys)) << "round " << round;
    // Sorting the complete list with the worker's ranks.
    std::vector<TTrackRow> shown = Reordered(rows, list);
    TListRanks handed = fill.Ranks();
    ASSERT_EQ(handed.Rows(), shown.size());
    const TSortKeys next = RandomKeys(rng);
    const std::vector<int> order = SortOrder(shown, next, comparer, handed);
    ASSERT_NO_FATAL_FAILURE(ExpectInOrder(shown, order, next)) << "round " << round;
    rows = std::move(shown);
  }

  // Without keys the reading order stays.
  TFillOrder unsorted({});
  for (int i = 0; i < 3; ++i) unsorted.Add(*rows[static_cast<size_t>(i)].Song());
  std::vector<int> added;
  std::vector<bool> steps;
  unsorted.Place(added, steps);
  EXPECT_EQ(added, (std::vector<int>{0, 1, 2}));
  EXPECT_TRUE(steps.empty());
}
