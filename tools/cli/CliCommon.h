#pragma once
// What every cadenzo-cli command shares: its output lines and the usage text.
#include <QStringList>

class TAppCore;

// A line on standard output, flushed: what was written stays when a later file brings the
// process down.
void Out(const QString& text);
// A line on standard error.
void Err(const QString& text);
// "cadenzo-cli: FILE: why" on standard error, the file named as given (shown readably).
void ErrFile(const QString& file, const QString& why);
// Starts the core; false (the reason told on standard error) when it cannot, the command's
// status then being 2.
bool StartCore(TAppCore& core);
// A mask given on the command line, in either form: "<Artist> - <Title>" or "%A - %S".
QString MaskOfArgument(const QString& text);
// Prints the usage and gives the status of bad usage (64).
int Usage();

// cadenzo-cli tag [--set FIELD=VALUE]... [--from-filename MASK] FILE...
int TagFiles(QStringList args);
// cadenzo-cli rename --mask MASK [--dest DIR] [--copy] [--dry-run] FILE...
int RenameFiles(QStringList args);
// cadenzo-cli convert [--format mp3|ogg|wma|wav] [--out DIR] [--mask MASK] [--jobs N] [--replace] FILE...
int ConvertFiles(QStringList args);
// cadenzo-cli cd DEVICE|IMAGE
int CdInfo(QStringList args);
// cadenzo-cli rip [--format wav|mp3|ogg|wma] [--out DIR] [--tracks N,M] [--mask MASK] [--no-paranoia] [--replace] DEVICE|IMAGE
int RipDisc(QStringList args);
// cadenzo-cli freedb [--server HOST:PORT] [--http] DISCID TRACKS OFFSET... SECONDS
int FreedbLookup(QStringList args);
// cadenzo-cli script [--timeout SECONDS] FILE.js
int RunScript(QStringList args);
// cadenzo-cli analyze [--album] [--write-tags] [--jobs N] FILE...
int AnalyzeFiles(QStringList args);
// cadenzo-cli compact
int CompactLibrary(QStringList args);
// cadenzo-cli remove-missing [--dry-run]
int RemoveMissing(QStringList args);
// cadenzo-cli watch [--settle MS]
int WatchFolders(QStringList args);
// cadenzo-cli burn (--device DEV | --image OUT.cue) [--simulate] [--cd-text] [--level] [--replace] [--blank] FILE...
int BurnFiles(QStringList args);
