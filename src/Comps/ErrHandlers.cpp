/*
 * Keeps one entry per file-error kind in a TErrHandlers table: a message template, a dialog kind,
 * a button set and the last answer. Ask fills the template's %s slots and shows it through
 * MessageDialog. A "to all" answer is remembered, so later asks of that kind return at once
 * without a dialog. TFileErrorScope saves the answers of the table CurrentErrHandlers returns,
 * clears them for one operation and writes them back when it ends, so scopes can nest.
 */
#include "Comps/ErrHandlers.h"

#include "Comps/ThreadContext.h"

namespace {
// Turns a "to all" code into its single form; any other code passes through unchanged.
int MapToAll(int answer) {
  switch (answer) {
    case mrNoToAll: return mrNo;
    case mrYesToAll: return mrYes;
    case mrOkToAll: return mrOk;
    case mrIgnoreToAll: return mrIgnore;
    default: return answer;
  }
}
bool IsToAll(int answer) {
  return answer == mrNoToAll || answer == mrYesToAll || answer == mrOkToAll || answer == mrIgnoreToAll;
}
// Fills %s placeholders in order.
QString FormatTemplate(const QString& templ, const QStringList& args) {
  // Unmatched slots become empty and extra args are dropped. For example, "copying %s to %s" with
  // ["a"] gives "copying a to ".
  QString out;
  int next = 0;
  for (qsizetype i = 0; i < templ.size(); ++i) {
    if (templ[i] == u'%' && i + 1 < templ.size() && templ[i + 1] == u's') {
      if (next < args.size()) out += args[next];
      ++next;
      // Skips the 's' so it is not copied as a literal.
      ++i;
    } else {
      out += templ[i];
    }
  }
  return out;
}
}  // namespace

TErrHandlers::TErrHandlers() {
  const QString readOnly = QStringLiteral("File %s is read-only. Do you want to change it?");
  // Shares its text with feReadOnlyChangeOnce; only the buttons differ, so that one can never
  // remember an answer.
  entries_[feReadOnlyChange] = {readOnly, mtError, Btns(mbYes, mbYesToAll, mbNo, mbNoToAll)};
  entries_[feReadOnlyNotRemoved] = {QStringLiteral("The read-only attribute cannot be removed from the file %s."),
                                    mtError, Btns(mbOK, mbOKToAll)};
  entries_[feSetTag] = {QStringLiteral("There was problem with setting tag for file %s."), mtError,
                        Btns(mbOK, mbOKToAll)};
  entries_[feFileExists] = {QStringLiteral("File %s already exists. Do you want to replace it?"), mtConfirmation,
                            Btns(mbYes, mbYesToAll, mbNo, mbNoToAll)};
  entries_[feRemoveReadOnly] = {QStringLiteral("Cannot remove read-only attribute of file %s."), mtError,
                                Btns(mbOK, mbOKToAll, mbRetry)};
  entries_[feDeleteFile] = {QStringLiteral("Cannot delete file %s."), mtError, Btns(mbOK, mbOKToAll, mbRetry)};
  entries_[feCopyFile] = {QStringLiteral("Problem with copying file %s to %s."), mtError, Btns(mbCancel, mbRetry)};
  entries_[feReadOnlyChangeOnce] = {readOnly, mtError, Btns(mbYes, mbNo)};
  entries_[feOpenFile] = {QStringLiteral("File %s cannot be opened:\n\r%s"), mtError,
                          Btns(mbCancel, mbRetry, mbIgnore, mbIgnoreToAll)};
}

int TErrHandlers::Ask(TFileErrorIndex index, const QStringList& args) {
  TErrHandlerData& e = entries_[index];
  // A remembered "to all" answers without showing the dialog. Any other stored answer is asked
  // again.
  if (IsToAll(e.answer)) return MapToAll(e.answer);
  // Without a dialog service, feReadOnlyChange defaults to mrNo: neither OK nor Cancel is offered,
  // and No is.
  e.answer = MessageDialog(FormatTemplate(e.message, args), e.kind, e.buttons);
  return MapToAll(e.answer);
}

void TErrHandlers::ResetAnswers() {
  // -1 matches no result code, so the next Ask shows the dialog.
  for (TErrHandlerData& e : entries_) e.answer = -1;
}

std::array<int, feCount> TErrHandlers::Answers() const {
  std::array<int, feCount> a{};
  for (int i = 0; i < feCount; ++i) a[i] = entries_[i].answer;
  return a;
}

void TErrHandlers::RestoreAnswers(const std::array<int, feCount>& answers) {
  for (int i = 0; i < feCount; ++i) entries_[i].answer = answers[i];
}

// Saves the answers before clearing them; the destructor restores exactly this snapshot.
TFileErrorScope::TFileErrorScope() : saved_(CurrentErrHandlers().Answers()) { CurrentErrHandlers().ResetAnswers(); }
TFileErrorScope::~TFileErrorScope() { CurrentErrHandlers().RestoreAnswers(saved_); }
