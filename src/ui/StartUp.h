#pragma once
// The start-up window: a borderless 220 × 219 picture shown while the program starts.
#include <QSplashScreen>

class TFStartUp : public QSplashScreen {
 public:
  TFStartUp();
};
