/*
 * Builds and runs the SQL of stored and search queries, and installs the track list's builder for
 * query nodes. BuildQuerySQL gives a TQuerySql. QuerySqlText turns it into one statement for the
 * loaders, which read rows into TSongListData records and hand them to a sink. QueryNodeList
 * copies the same parts into a TNodeQuery instead, so the list builds its own statement. The
 * Search node's query is one shared value, guarded by a mutex and copied out on each read.
 */
#include "navigation/QueryLists.h"

#include <mutex>

#include "library/SongRows.h"
#include "navigation/QueryData.h"
#include "navigation/TrackQueries.h"
#include "scanning/MediaManage.h"

// The limit's value is appended after the condition's parameters because LIMIT comes last in the
// text. A limit of 0 still produces "LIMIT ?" bound to 0, so callers check for 0 before calling.
QString QuerySqlText(const TQuerySql& sql, QVariantList* params) {
  *params = sql.Params;
  QString text = TrackQuery();
  if (!sql.Condition.isEmpty()) text += QStringLiteral("AND ") + sql.Condition;
  if (!sql.Order.isEmpty()) text += QStringLiteral(" ORDER BY ") + sql.Order;
  if (sql.Limit >= 0) {
    text += QStringLiteral(" LIMIT ?");
    *params << sql.Limit;
  }
  return text;
}

// A limit of 0 returns false. A limit of -1 adds no LIMIT and leaves list.Limit as it was. Any
// positive limit is bound after the condition's values, as in QuerySqlText.
bool QueryNodeList(const TQuerySql& sql, TNodeQuery& list) {
  if (sql.Limit == 0) return false;
  list.Source = TListSource::Query;
  list.Condition = sql.Condition.isEmpty() ? QString() : QStringLiteral("AND ") + sql.Condition;
  list.Params = sql.Params;
  list.Order = sql.Order.isEmpty() ? QString() : QStringLiteral("ORDER BY ") + sql.Order;
  list.Keys.clear();  // the order (and the limit after it) are used only without sort keys
  if (sql.Limit > 0) {
    list.Order += QStringLiteral(" LIMIT ?");
    list.Params << sql.Limit;
    list.Limit = sql.Limit;
  }
  return true;
}

// ListPosition counts from 0 in the rows' order. A statement that fails to open returns 0, the
// same as a query with no rows.
int LoadQueryTracks(const TQueryData& query, const std::function<void(TSongRef)>& sink, int limit) {
  TQuerySql sql = BuildQuerySQL(query);
  if (limit >= 0) sql.Limit = limit;
  if (sql.Limit == 0) return 0;
  TQueryPlus q;
  q.SQL = QuerySqlText(sql, &q.Params);
  if (!q.Open()) return 0;
  const TSongRowReader reader(q);
  int count = 0;
  for (; !q.Eof(); q.Next()) {
    TSongRef song = MakeRef<TSongListData>();
    reader.Read(*song);
    song->ListPosition = count++;
    sink(std::move(song));
  }
  return count;
}

int LoadQueryDataTracks(const QString& stored, const std::function<void(TSongRef)>& sink, int limit) {
  TQueryData query;
  if (LoadQuery(query, stored) != 0) return -1;
  return LoadQueryTracks(query, sink, limit);
}

namespace {
std::mutex gSearchMutex;
// A function-local static, so the value exists before first use; every access goes through
// gSearchMutex.
TQueryData& SearchQueryData() {
  static TQueryData query;
  return query;
}
}  // namespace

void SetSearchQuery(const TQueryData& query) {
  std::lock_guard<std::mutex> lock(gSearchMutex);
  SearchQueryData() = query;
}

// Returns a copy, so the caller uses it after the lock is released.
TQueryData SearchQuery() {
  std::lock_guard<std::mutex> lock(gSearchMutex);
  return SearchQueryData();
}

void InstallQueryLists() {
  QueryFields();  // made now, after the settings and the classification lists
  SetPresentMediaSource(MountedMediaIds);
  // Only the Search and AutoPlaylist kinds build a list; every other kind, and a stored query that
  // fails to load, gives false.
  SetQueryListBuilder([](const TMusicTreeData& node, TNodeQuery& list) {
    TQueryData query;
    if (node.Kind == nkSearch) {
      query = SearchQuery();
      if (query.QueryType != qtBasic && query.QueryType != qtAdvanced) return false;  // nothing asked yet
    } else if (node.Kind != nkAutoPlaylist || LoadQuery(query, node.QueryData) != 0) {
      return false;
    }
    return QueryNodeList(BuildQuerySQL(query), list);
  });
}
