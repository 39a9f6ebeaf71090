#pragma once
// The SQL of a query: a condition over the track query's tables (Songs, Artists, Albums and
// Artists AlbArt, already joined), its bound values, the order, and the row limit. Every value
// of the query is a bound parameter; genre and media names are reached by subqueries, so the
// condition also fits the artist and album filters' subquery.
//
// Threads: any (the tables are read-only; the present media come from the installed source).
#include <QString>
#include <QVariantList>
#include <functional>
#include <vector>

class TQueryData;

struct TQuerySql {
  QString Condition;     // "… AND …" without WHERE; empty: no condition
  QVariantList Params;   // one per "?" of Condition, in order
  QString Order;         // "… , … DESC" without ORDER BY; empty: no order
  int Limit = -1;        // at most this many rows; -1: no limit
};

// Basic and advanced queries; any other query type gives no condition and no order.
TQuerySql BuildQuerySQL(const TQueryData& query);

// The media present now, for the "Is accesible" conditions (the media layer installs it; none
// without one).
void SetPresentMediaSource(std::function<std::vector<int>()> source);
