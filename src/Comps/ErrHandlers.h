#pragma once
// File-error questions with remembered "to all" answers. Each thread has its own table; a
// TFileErrorScope makes the answers of one operation its own, so a later operation asks again.
#include <QString>
#include <QStringList>
#include <array>

#include "Comps/DialogService.h"

enum TFileErrorIndex {
  feReadOnlyChange = 0,      // "File %s is read-only. Do you want to change it?"
  feReadOnlyNotRemoved = 1,  // "The read-only attribute cannot be removed from the file %s."
  feSetTag = 2,              // "There was problem with setting tag for file %s."
  feFileExists = 3,          // "File %s already exists. Do you want to replace it?"
  feRemoveReadOnly = 4,      // "Cannot remove read-only attribute of file %s."
  feDeleteFile = 5,          // "Cannot delete file %s."
  feCopyFile = 6,            // "Problem with copying file %s to %s."
  feReadOnlyChangeOnce = 7,  // read-only question without "to all"
  feOpenFile = 8,            // "File %s cannot be opened:\n\r%s"
  feCount
};

struct TErrHandlerData {
  QString message;
  TMsgDlgType kind = mtError;
  TMsgDlgButtons buttons = 0;
  int answer = -1;  // remembered answer, -1 none
};

class TErrHandlers {
 public:
  TErrHandlers();
  // Asks (or answers from a remembered "to all") and returns the result with "to all"
  // answers mapped to their single form (No to All → No, Yes to All → Yes, ...).
  int Ask(TFileErrorIndex index, const QStringList& args);
  void ResetAnswers();
  const TErrHandlerData& Entry(TFileErrorIndex i) const { return entries_[i]; }
  std::array<int, feCount> Answers() const;
  void RestoreAnswers(const std::array<int, feCount>& answers);

 private:
  std::array<TErrHandlerData, feCount> entries_;
};

// One operation's "to all" answers: starts with none, and restores the thread's previous
// answers when the operation ends.
class TFileErrorScope {
 public:
  TFileErrorScope();
  ~TFileErrorScope();
  TFileErrorScope(const TFileErrorScope&) = delete;
  TFileErrorScope& operator=(const TFileErrorScope&) = delete;

 private:
  std::array<int, feCount> saved_;
};
