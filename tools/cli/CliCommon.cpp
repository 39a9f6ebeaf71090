/*
 * Shared output and setup helpers for the cadenzo-cli commands. Out and Err each write one text
 * line, encoded as UTF-8, to standard output or standard error. ErrFile builds the per-file error
 * form on top of Err. StartCore and Usage turn a failed start or a bad command line into a message
 * plus the status the command returns. MaskOfArgument lets every mask option accept both mask
 * notations.
 */
#include "CliCommon.h"

#include <cstdio>

#include "appcore/AppCore.h"
#include "core/FileNames.h"
#include "formats/Masks.h"

void Out(const QString& text) {
  // The newline is appended before encoding, so each line goes out in a single fputs call.
  std::fputs((text + u'\n').toUtf8().constData(), stdout);
  std::fflush(stdout);
}

// Unlike Out there is no fflush here, because standard error is not fully buffered by the C
// library.
void Err(const QString& text) { std::fputs((text + u'\n').toUtf8().constData(), stderr); }

// For example, ErrFile("a.mp3", "no such file") prints "cadenzo-cli: a.mp3: no such file", with
// the path passed through ShownPath first.
void ErrFile(const QString& file, const QString& why) { Err(QStringLiteral("cadenzo-cli: %1: %2").arg(ShownPath(file), why)); }

bool StartCore(TAppCore& core) {
  // Start reports success as an empty string; any other text is the reason the core could not
  // start.
  const QString error = core.Start();
  if (!error.isEmpty()) Err(QStringLiteral("cadenzo-cli: ") + error);
  return error.isEmpty();
}

int Usage() {
  Err(QStringLiteral("usage: cadenzo-cli [--home DIR] scan [--threaded] PATH...\n"
                     "       cadenzo-cli [--home DIR] stats\n"
                     "       cadenzo-cli [--home DIR] info FILE...\n"
                     "       cadenzo-cli [--home DIR] play [--output NAME] [--out DIR] [--eq PRESET.cze] FILE...\n"
                     "       cadenzo-cli [--home DIR] tag [--set FIELD=VALUE]... [--from-filename MASK] FILE...\n"
                     "         FIELD: title, artist, album, albumartist, genre, year, track\n"
                     "       cadenzo-cli [--home DIR] rename --mask MASK [--dest DIR] [--copy] [--dry-run] FILE...\n"
                     "         MASK: e.g. \"<Artist>/<Album>/<Track#> - <Title>\" or \"%A/%L/%T - %S\"\n"
                     "       cadenzo-cli [--home DIR] convert [--format mp3|ogg|wma|wav] [--out DIR] [--mask MASK]\n"
                     "                                        [--jobs N] [--replace] FILE...\n"
                     "         the new files are named by MASK (default \"%F\") in DIR (default: each file's folder)\n"
                     "       cadenzo-cli cd DEVICE|IMAGE.cue\n"
                     "         the disc's table of contents, freedb id and CD-Text as JSON\n"
                     "       cadenzo-cli [--home DIR] rip [--format wav|mp3|ogg|wma] [--out DIR] [--tracks N,M] [--mask MASK]\n"
                     "                                    [--paranoia|--no-paranoia] [--test-and-copy] [--no-accuraterip]\n"
                     "                                    [--replace] DEVICE|IMAGE.cue\n"
                     "         rips the audio tracks (default: all, to WAV, in the current folder) and writes rip.log\n"
                     "       cadenzo-cli [--home DIR] freedb [--server HOST:PORT] [--http] DISCID TRACKS OFFSET... SECONDS\n"
                     "         looks a disc up in freedb (offsets in frames); one JSON line per match\n"
                     "       cadenzo-cli [--home DIR] script [--timeout SECONDS] FILE.js\n"
                     "         runs a script with the object CDZ; stopped after SECONDS (default 60,\n"
                     "         or CADENZO_SCRIPT_TIMEOUT)\n"
                     "       cadenzo-cli [--home DIR] analyze [--album] [--write-tags] [--jobs N] FILE...\n"
                     "         loudness (LUFS), leveling gain toward -18 LUFS (dB) and peak, one JSON line per file\n"
                     "       cadenzo-cli [--home DIR] compact\n"
                     "         compacts the library file (the old file kept until the new one opens)\n"
                     "       cadenzo-cli [--home DIR] remove-missing [--dry-run]\n"
                     "         removes the tracks whose files are gone from media that are present\n"
                     "       cadenzo-cli [--home DIR] watch [--settle MS]\n"
                     "         watches the library's AutoScan folders until SIGTERM/SIGINT, a line per change\n"
                     "       cadenzo-cli [--home DIR] burn (--device DEV | --image OUT.cue) [--simulate] [--cd-text] [--level]\n"
                     "                                     [--replace] [--blank] FILE...\n"
                     "         burns the files as an audio CD on a drive or into a BIN/CUE image (--replace: over an\n"
                     "         existing image; --blank: a written CD-RW is erased first)"));
  // Commands return this value directly as the process status for bad usage.
  return 64;
}

// "<Artist> - <Title>" holds both brackets and goes through FromFriendlyMask. "%A - %S", or a text
// with only one kind of bracket, is returned unchanged.
QString MaskOfArgument(const QString& text) {
  // The friendly form names its placeholders in angle brackets; the stored form has none.
  return text.contains(u'<') && text.contains(u'>') ? FromFriendlyMask(text, true) : text;
}
