#pragma once
// In-memory copies of the genre list and the value lists (tempo, mood, occasion, quality),
// loaded when the main window is created. Filled by the library database layer once it exists.
void LoadGenreLists();
void LoadValueLists();
