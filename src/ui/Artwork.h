#pragma once
// Cadenzo's own pictures, drawn at run time: the start-up picture and the window icon.
#include <QIcon>
#include <QPixmap>

QPixmap StartUpPicture();  // 220 × 219
QIcon CadenzoIcon();
