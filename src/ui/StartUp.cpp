/*
 * Splash window showing the start-up picture, borderless, on top, fixed-size.
 */
#include "ui/StartUp.h"

#include "ui/Artwork.h"

TFStartUp::TFStartUp() : QSplashScreen(StartUpPicture(), Qt::WindowStaysOnTopHint | Qt::FramelessWindowHint) {
  setObjectName(QStringLiteral("FStartUp"));
  setFixedSize(220, 219);
}
