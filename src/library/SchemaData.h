#pragma once
// Fixed data of the library schema shared by the base schema and the upgrade steps (internal to
// the library folder).
#include <QString>

// The ID3 genre names as a library stores them: ids 0 to 125 are in every new library (117 with
// its old spelling "Power Ballade", renamed by the 1.3.0 step), 126 to 147 come with the 1.3.0
// step (three of them shortened as stored). Empty outside 0 to 147.
QString StoredId3GenreName(int id);
constexpr int kLastBaseGenre = 125;
constexpr int kLastId3Genre = 147;
