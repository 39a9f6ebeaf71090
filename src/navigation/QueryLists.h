#pragma once
// The tracks of a query: loading them, and the track list's builder for AutoPlaylist nodes.
//
// Threads: the loaders run on the track list's filling worker (or any thread); each row is read
// under the database lock.
#include <QString>
#include <functional>

#include "library/SongData.h"
#include "navigation/QuerySql.h"

class TQueryData;
struct TNodeQuery;

// The whole statement of a query's SQL: the track query, the condition, the order, the limit
// (bound after the condition's values).
QString QuerySqlText(const TQuerySql& sql, QVariantList* params);

// Hands each track of the query to sink in the query's order. A
// limit of 0 or more replaces the query's own. Returns the number of tracks.
int LoadQueryTracks(const TQueryData& query, const std::function<void(TSongRef)>& sink, int limit = -1);
// The same for a stored query; -1 and no tracks when the text does not load (its message shown).
int LoadQueryDataTracks(const QString& stored, const std::function<void(TSongRef)>& sink, int limit = -1);

// Makes the list of a query node: the condition, order, limit and parameters, no sort keys (the
// query's order stands). False when the query gives no rows.
bool QueryNodeList(const TQuerySql& sql, TNodeQuery& list);

// The Search node's query: one for the whole run, empty at start (the builder then gives no
// rows). Any thread.
void SetSearchQuery(const TQueryData& query);
TQueryData SearchQuery();

// Installs the track list's builder for AutoPlaylist nodes and the Search node and the present media for status
// conditions. Called once at start (LoadQueryStructures).
void InstallQueryLists();
