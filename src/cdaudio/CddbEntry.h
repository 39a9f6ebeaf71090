#pragma once
// Reading what a freedb server sends: the text of a reply in its character set, and the
// fields of an xmcd database entry.
#include <QByteArray>
#include <QString>

#include "cdaudio/CddbTypes.h"

// Protocol level 6 replies are UTF-8; level 5 and older are Latin-1. Bytes that are not valid
// UTF-8 under level 6 are read as Latin-1 too, so no text is ever stored damaged.
QString DecodeCddbText(const QByteArray& bytes, int protocolLevel);

// DYEAR: an integer; 0..49 → 2000 + value, 50..99 → 1900 + value; not a number → -1.
int ExpandCddbYear(const QString& text);

// Fills the match's fields from its Entry (comment lines skipped; the entry ends at an empty
// line or a line starting with "."). Fields of an earlier parse are replaced.
void ParseXmcdEntry(TCDDBDataOut& match);

// EXTD/EXTT escapes: "\\" → "\", "\n" → CR LF, "\t" → tab; other pairs stay.
QString UnescapeXmcd(const QString& text);
