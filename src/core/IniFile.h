#pragma once
// IniFile: the program's own reader and writer of ini files (the settings file, winamp.ini).
//
// - Section and key names compare case-insensitively; the spelling found in the file is kept.
// - Everything the program does not touch survives a save: the order of sections and keys,
//   unknown keys, comment lines (";" or "#"), blank lines and lines that are no key = value.
// - A value is the text after the first "=", trimmed; there is no escaping or quoting.
// - When a section or key occurs twice, the first one is the one read and written.
// - Saving is atomic (temporary file + rename): a failed save leaves the old file as it was.
// - Every line keeps its own line ending (LF or CRLF); a line the program adds takes the
//   ending most lines of the file have (LF when the file has as many LF as CRLF lines).
// - Text is read as UTF-8, or as Latin-1 when the file is not valid UTF-8 (older editions
//   wrote Latin-1); it is always written as UTF-8, and a converted file says so in the trace.
//
// Not thread-safe: one object belongs to one thread at a time.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

class IniFile {
 public:
  enum class LoadResult {
    Ok,       // read completely
    Missing,  // no such file: the object is empty
    Failed,   // I/O error, larger than MaxFileSize, or not text: the object is empty
  };
  static constexpr qint64 MaxFileSize = 16 * 1024 * 1024;

  explicit IniFile(QString path);

  const QString& FileName() const { return path_; }
  [[nodiscard]] LoadResult Load();
  // Writes the whole file atomically. False on failure (ErrorString() says why).
  [[nodiscard]] bool Save();
  const QString& ErrorString() const { return error_; }
  bool Modified() const { return modified_; }

  bool SectionExists(const QString& section) const;
  bool ValueExists(const QString& section, const QString& key) const;
  QStringList Sections() const;
  QStringList ReadSection(const QString& section) const;  // the keys of the section, in file order
  void EraseSection(const QString& section);

  // The raw (trimmed) value, or nullopt when the key is missing.
  std::optional<QString> Value(const QString& section, const QString& key) const;

  // Typed reads: the default when the key is missing or its value does not parse.
  QString ReadString(const QString& section, const QString& key, const QString& def) const;
  int ReadInteger(const QString& section, const QString& key, int def) const;
  bool ReadBool(const QString& section, const QString& key, bool def) const;

  // Writes create the section (at the end) and the key (at the end of its section) when missing.
  void WriteString(const QString& section, const QString& key, const QString& value);
  void WriteInteger(const QString& section, const QString& key, int value);
  void WriteBool(const QString& section, const QString& key, bool value);

  // The text forms used by the typed reads and writes.
  static std::optional<int> ParseInteger(const QString& text);   // decimal, optional sign
  static std::optional<bool> ParseBool(const QString& text);     // an integer: 0 false, else true
  static std::optional<double> ParseFloat(const QString& text);  // "." separator, finite only
  static std::optional<QDateTime> ParseDateTime(const QString& text);  // "yyyy-MM-dd HH:mm:ss" (or ISO)
  static QString FormatBool(bool value);                          // "1" / "0"
  static QString FormatFloat(double value);                       // shortest exact form, "." separator
  static QString FormatDateTime(const QDateTime& value);          // "yyyy-MM-dd HH:mm:ss"

  // Extension lists: one line, items separated by ";", an item that contains ";", a blank or
  // a double quote is enclosed in double quotes (a quote inside doubled). Both directions
  // sort case-insensitively and drop empty items and case-insensitive duplicates.
  static QStringList ParseExtList(const QString& text);
  static QString FormatExtList(const QStringList& items);
  static QStringList SortedExtList(QStringList items);

 private:
  struct Line {
    QString text;  // the line as it was read; rebuilt when a value is written
    QString key;   // empty: not a key = value line
    QString value;
    bool crlf = false;  // ends with CRLF (else LF)
  };
  struct Section {
    QString name;
    Line header;  // the header line as it was read (no key)
    std::vector<Line> lines;
  };

  const Section* findSection(const QString& name) const;
  Section* findSection(const QString& name);
  static const Line* findKey(const Section& s, const QString& key);
  void clear();
  void parse(const QString& text);
  QByteArray serialize() const;

  QString path_;
  QString error_;
  std::vector<Line> preamble_;  // lines before the first section header
  std::vector<Section> sections_;
  bool modified_ = false;
  bool bom_ = false;
  bool crlf_ = false;    // the ending of added lines
  bool latin1_ = false;  // read as Latin-1: the next save converts the file to UTF-8
};
