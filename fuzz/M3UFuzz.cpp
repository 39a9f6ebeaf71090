// Fuzzes the M3U reader with whole files: the entries stay within the bounds and carry no line
// breaks, and what the writer writes of them (local paths made relative to the list's folder)
// reads back as the same entries, and writes again to the very same bytes. Any difference
// aborts: it is a fault of the reader or the writer.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "formats/M3UText.h"

namespace {
[[noreturn]] void Fail(const char* what, const QString& detail = {}) {
  std::fprintf(stderr, "m3u_fuzz: %s %s\n", what, qPrintable(detail));
  std::abort();
}

const QString kFolder = QStringLiteral("/lists/rock");

void CheckBounds(const TM3UList& list) {
  if (list.Entries.size() > static_cast<std::size_t>(kM3UMaxEntries)) Fail("too many entries");
  for (const TM3UEntry& e : list.Entries) {
    if (e.Path.isEmpty()) Fail("empty entry");
    if (e.Path.contains(u'\n') || e.Path.contains(QChar(0))) Fail("line break or NUL in a path:", e.Path);
    if (e.Title.contains(u'\n')) Fail("line break in a title:", e.Title);
    if (e.Path.size() > kM3UMaxLineChars + kFolder.size() + 1) Fail("path longer than its line:", e.Path.left(80));
    if (!e.HasInfo && (e.Seconds != -1 || !e.Title.isEmpty())) Fail("info without an EXTINF line");
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  CheckBounds(ParseM3U(bytes, {}));
  const TM3UList first = ParseM3U(bytes, kFolder);
  CheckBounds(first);
  for (const TM3UEntry& e : first.Entries)
    if (e.IsLocal && !e.Path.startsWith(u'/')) Fail("local entry not resolved:", e.Path);

  // Written as the export writes: local paths relative to the folder where they can be.
  std::vector<TM3UEntry> written = first.Entries;
  std::vector<TM3UEntry> expected = first.Entries;
  for (std::size_t i = 0; i < written.size(); ++i) {
    TM3UEntry& w = written[i];
    if (w.IsLocal) {
      const QString rel = M3URelativePath(w.Path, kFolder, false);
      if (!rel.isEmpty()) w.Path = rel;
    }
    expected[i].Title = M3UInfoTitle(expected[i].Title);
  }
  int skipped = 0;
  const QByteArray text = FormatM3U(written, &skipped);
  if (skipped > 0) return 0;  // a path no line can carry (a CR inside it)
  const TM3UList again = ParseM3U(text, kFolder);
  if (!again.Extended || again.Truncated || again.SkippedLines != 0) Fail("written list does not read cleanly");
  if (again.Entries.size() != expected.size()) Fail("entry count changed by writing");
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (again.Entries[i] == expected[i]) continue;
    const TM3UEntry& a = expected[i];
    const TM3UEntry& b = again.Entries[i];
    Fail("entry changed by writing:", a.Path + QStringLiteral(" -> ") + b.Path + QStringLiteral(" | ") + a.Title +
                                          QStringLiteral(" -> ") + b.Title + QStringLiteral(" | written: ") +
                                          written[i].Path);
  }
  // Writing what was read back gives the same bytes.
  std::vector<TM3UEntry> rewritten = again.Entries;
  for (TM3UEntry& w : rewritten)
    if (w.IsLocal) {
      const QString rel = M3URelativePath(w.Path, kFolder, false);
      if (!rel.isEmpty()) w.Path = rel;
    }
  if (FormatM3U(rewritten) != text) Fail("second write differs");
  return 0;
}
