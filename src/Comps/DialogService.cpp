/*
 * Routes message boxes, file and folder pickers, text input and option choices to one process-wide
 * TDialogService, always calling it inside RunOnMainThread and tracing each result. The service
 * sits in a shared_ptr behind a mutex, and each call takes its own copy, so a concurrent
 * SetDialogService cannot free the service while it is being used. With no service installed,
 * MessageDialog writes the text to stderr and returns DefaultDialogAnswer. The pickers and
 * InputText then return an empty value, and ChooseOption answers No with the preselected option.
 */
#include "Comps/DialogService.h"

#include <cstdio>
#include <mutex>

#include "Comps/MainThread.h"
#include "Comps/Trace.h"

namespace {
// Held only while the pointer is copied or replaced, never while a service method runs.
std::mutex gServiceMutex;
std::shared_ptr<TDialogService> gService;

struct ButtonInfo {
  const char* caption;
  int result;
};
// Indexed by TMsgDlgBtn, so the rows must stay in the enum's order: row mbOK gives "OK" and mrOk.
constexpr ButtonInfo kButtons[mbCount] = {
    {"&Yes", mrYes},       {"Yes to &All", mrYesToAll}, {"&No", mrNo},         {"N&o to All", mrNoToAll},
    {"OK", mrOk},          {"O&k to All", mrOkToAll},   {"Cancel", mrCancel},  {"&Abort", mrAbort},
    {"&Retry", mrRetry},   {"&Ignore", mrIgnore},       {"I&gnore to All", mrIgnoreToAll},
    {"&All", mrAll},       {"&Help", mrHelp}};
}  // namespace

// b must lie below mbCount; the index is not checked.
QString ButtonCaption(TMsgDlgBtn b) { return QString::fromLatin1(kButtons[b].caption); }
int ButtonResult(TMsgDlgBtn b) { return kButtons[b].result; }

void SetDialogService(std::shared_ptr<TDialogService> service) {
  std::lock_guard<std::mutex> lock(gServiceMutex);
  gService = std::move(service);
}

// Hands out a copy of the pointer, so a service replaced meanwhile stays alive until the caller
// drops its copy.
std::shared_ptr<TDialogService> DialogService() {
  std::lock_guard<std::mutex> lock(gServiceMutex);
  return gService;
}

// Preferred answers come first, whatever their display order. For example, Yes|No|Cancel gives
// mrCancel, because Cancel is tested before No.
int DefaultDialogAnswer(const TDialogRequest& r) {
  for (TMsgDlgBtn b : {mbOK, mbCancel, mbNo, mbIgnore})
    if (r.buttons & Btn(b)) return ButtonResult(b);
  // None of the preferred buttons is present, so take the first set bit in display order. For
  // example, Btns(mbYes, mbRetry) gives mrYes.
  for (int b = 0; b < mbCount; ++b)
    if (r.buttons & Btn(static_cast<TMsgDlgBtn>(b))) return ButtonResult(static_cast<TMsgDlgBtn>(b));
  // Custom buttons count only when no standard bit is set; an empty request yields mrNone.
  if (!r.custom.empty()) return r.custom.front().result;
  return mrNone;
}

int MessageDialog(const QString& text, TMsgDlgType kind, TMsgDlgButtons buttons,
                  const std::vector<TCustomButton>& custom) {
  const TDialogRequest request{text, kind, buttons, custom};
  int result = mrNone;
  // result is captured by reference and read after this call, so RunOnMainThread must have run the
  // lambda before it returns.
  RunOnMainThread([&] {
    // Fetched inside the lambda, so the service in place when the main thread runs it is the one
    // asked.
    std::shared_ptr<TDialogService> service = DialogService();
    if (service) {
      result = service->Show(request);
    } else {
      std::fprintf(stderr, "%s\n", text.toUtf8().constData());
      result = DefaultDialogAnswer(request);
    }
  });
  // Both the interactive and the default answer are traced, so non-interactive runs show what was
  // assumed.
  Trace(TraceCat::App, QStringLiteral("Dialog: ") + text + QStringLiteral(" result: ") + QString::number(result));
  return result;
}

int ShowError(const QString& text) { return MessageDialog(text, mtError, Btn(mbOK)); }

namespace {
// Runs ask with the installed service on the main thread; R{} when there is no service.
template <typename R, typename Ask>
R AskService(Ask ask) {
  // Value-initialized: an empty QString, nullopt, or a default TChoiceAnswer when no service
  // answers.
  R answer{};
  RunOnMainThread([&] {
    if (std::shared_ptr<TDialogService> service = DialogService()) answer = ask(*service);
  });
  return answer;
}
}  // namespace

QString ChooseSaveFile(const QString& title, const QString& startPath, const QString& filter) {
  const QString chosen = AskService<QString>([&](TDialogService& s) { return s.ChooseSaveFile(title, startPath, filter); });
  Trace(TraceCat::App, QStringLiteral("Dialog: ") + title + QStringLiteral(" chose: ") + chosen);
  return chosen;
}

QString ChooseOpenFile(const QString& title, const QString& startPath, const QString& filter) {
  const QString chosen = AskService<QString>([&](TDialogService& s) { return s.ChooseOpenFile(title, startPath, filter); });
  Trace(TraceCat::App, QStringLiteral("Dialog: ") + title + QStringLiteral(" chose: ") + chosen);
  return chosen;
}

QString ChooseFolder(const QString& title, const QString& startFolder) {
  const QString chosen = AskService<QString>([&](TDialogService& s) { return s.ChooseFolder(title, startFolder); });
  Trace(TraceCat::App, QStringLiteral("Dialog: ") + title + QStringLiteral(" chose: ") + chosen);
  return chosen;
}

std::optional<QString> InputText(const QString& caption, const QString& prompt, const QString& value) {
  const auto text = AskService<std::optional<QString>>([&](TDialogService& s) { return s.InputText(caption, prompt, value); });
  Trace(TraceCat::App, QStringLiteral("Dialog: ") + caption + QStringLiteral(" result: ") +
                           (text ? QStringLiteral("ok") : QStringLiteral("cancelled")));
  return text;
}

TChoiceAnswer ChooseOption(const TChoiceRequest& request) {
  // Tells "no service" apart from a service answer, since both can look like a default
  // TChoiceAnswer.
  bool asked = false;
  TChoiceAnswer answer = AskService<TChoiceAnswer>([&](TDialogService& s) {
    asked = true;
    return s.ChooseOption(request);
  });
  // Same as the base service's default: No, with the preselected option kept and doNotAsk off.
  if (!asked) answer = TChoiceAnswer{mrNo, request.selected, false};
  Trace(TraceCat::App, QStringLiteral("Dialog: ") + request.question + QStringLiteral(" result: ") +
                           QString::number(answer.result) + QStringLiteral(" option: ") + QString::number(answer.option));
  return answer;
}

