#pragma once
// Cadenzo's own pictures, drawn at run time: the start-up picture and the window icon.
#include <QIcon>
#include <QPixmap>

QPixmap StartUpPicture();  // 220 × 219
QIcon CadenzoIcon();
// Small pictures for the library tree's node kinds, drawn at run time (16 × 16): "artist",
// "album", "title", "genre", "year", "rating", "tag", "playlist", "edit"; a null icon otherwise.
QIcon LibraryIcon(const QString& kind);
