#pragma once
// The table of settings keys: section, key, member of TSettingsValues (its type), built-in
// default, default used when an existing file lacks the key, and whether the key is written
// back. Reading, writing, defaults and tests all go through it.
#include <QString>
#include <span>
#include <variant>

#include "core/Settings.h"

using TSettingMember =
    std::variant<QString TSettingsValues::*, int TSettingsValues::*, bool TSettingsValues::*,
                 double TSettingsValues::*, QDateTime TSettingsValues::*, QStringList TSettingsValues::*>;

// The order of TSettingMember's alternatives.
enum class TSettingType { String, Integer, Bool, Float, DateTime, ExtList };

enum TSettingFlag : unsigned {
  skWritten = 1,  // written back by WriteIniSettings (else read only, or written by its owner)
  skFolder = 2,   // a folder: ends with "/" after reading; an empty value reads as the default
};

// A default computed from the values set so far (string keys only).
using TComputedDefault = QString (*)(const TSettingsValues& current);

struct TSettingKey {
  const char* section;
  const char* key;
  TSettingMember member;
  const char* builtIn;      // the value as the file holds it
  const char* whenMissing;  // nullptr: the same as builtIn
  unsigned flags;
  TComputedDefault computed = nullptr;  // replaces builtIn and whenMissing

  QString Section() const { return QString::fromLatin1(section); }
  QString Key() const { return QString::fromLatin1(key); }
  TSettingType Type() const { return static_cast<TSettingType>(member.index()); }
  bool Written() const { return (flags & skWritten) != 0; }
  bool Folder() const { return (flags & skFolder) != 0; }
};

// Every key, in the order the settings are read and written.
std::span<const TSettingKey> SettingKeys();

// The member's value in the file's text form.
QString SettingText(const TSettingsValues& values, const TSettingKey& key);
// Sets the member from the file's text form; false (member unchanged) when it does not parse.
bool SetSettingFromText(TSettingsValues& values, const TSettingKey& key, const QString& text);
// The default's text form, computed against the values set so far.
QString BuiltInText(const TSettingKey& key, const TSettingsValues& current);
QString WhenMissingText(const TSettingKey& key, const TSettingsValues& current);
