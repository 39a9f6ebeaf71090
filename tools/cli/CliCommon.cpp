#include "CliCommon.h"

#include <cstdio>

void Out(const QString& text) {
  std::fputs((text + u'\n').toUtf8().constData(), stdout);
  std::fflush(stdout);
}

void Err(const QString& text) { std::fputs((text + u'\n').toUtf8().constData(), stderr); }

int Usage() {
  Err(QStringLiteral("usage: cadenzo-cli [--home DIR] scan [--threaded] PATH...\n"
                     "       cadenzo-cli [--home DIR] stats\n"
                     "       cadenzo-cli [--home DIR] info FILE...\n"
                     "       cadenzo-cli [--home DIR] play [--output NAME] [--out DIR] FILE...\n"
                     "       cadenzo-cli [--home DIR] tag [--set FIELD=VALUE]... FILE...\n"
                     "         FIELD: title, artist, album, albumartist, genre, year, track"));
  return 64;
}
