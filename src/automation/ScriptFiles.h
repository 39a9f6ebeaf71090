#pragma once
// TextFile, the text-file helper every script gets (export scripts write their lists with it):
//   TextFile.Write(path, text) → bool     the file replaced by text (UTF-8)
//   TextFile.Append(path, text) → bool    text added at the end (the file made when missing)
//   TextFile.Read(path) → string          the file's text; "" when it cannot be read
// Paths are the user's to choose, as in the file dialogs; files larger than 16 MB are not read.
#include <QObject>
#include <QString>

class TScriptTextFile : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  Q_INVOKABLE bool Write(const QString& path, const QString& text);
  Q_INVOKABLE bool Append(const QString& path, const QString& text);
  Q_INVOKABLE QString Read(const QString& path);
};
