#pragma once
// The CD title file "CDPlayer.ini" in the settings folder (AppPaths::ConfigDir()): what is
// known of each audio CD, so the CD reader names tracks without a look-up and other programs
// see the titles too.
//
// One section per disc, named by its serial number in lower-case hexadecimal without leading
// zeros ("%x" of the serial as an unsigned 32-bit number). Keys:
//   artist  the disc artist          title   the disc title
//   year    an integer              genre   a genre name
//   0, 1, … the 0-based track index in decimal: the track's title, optionally preceded by the
//           track's artist and " / "
//
// Threads: any thread; reads and writes of the file are serialised within the process.
#include <QString>
#include <QStringList>
#include <optional>

struct TCDTitleSection {
  QString Artist;
  QString Title;
  int Year = -1;        // -1 when missing or not a number
  QString Genre;
  QStringList Tracks;   // key "j" at index j; a missing key gives an empty text
};

// A track line split into artist and title: at the first " / ", else at the first " - ";
// without either the artist is empty and the title is the whole text.
struct TCDTitleTrack {
  QString Artist;
  QString Title;
};
TCDTitleTrack SplitCDTitleTrack(const QString& text);

QString CDTitleFilePath();
// The section name of a serial: "%x".
QString CDTitleSectionName(qint32 serial);

// The section of the serial, or none when the file has no such section (or cannot be read).
std::optional<TCDTitleSection> ReadCDTitleSection(qint32 serial);

// "artist - title" of the serial's section when it has either key (one of them may be empty).
std::optional<QString> CDTitleOfSerial(qint32 serial);

// Replaces the keys named above in the serial's section (other keys are kept) and saves the
// file atomically. Track j is written as given. False when the save failed; error says why.
[[nodiscard]] bool WriteCDTitleSection(qint32 serial, const TCDTitleSection& section, QString* error = nullptr);
