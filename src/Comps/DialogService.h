#pragma once
// The message-dialog service: callable from any thread, runs on the main thread, traces
// "Dialog: <text> result: <code>". The GUI installs message boxes; tests install scripted answers.
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

enum TMsgDlgType { mtWarning = 0, mtError = 1, mtInformation = 2, mtConfirmation = 3, mtCustom = 4 };

// Button kinds in display order.
enum TMsgDlgBtn {
  mbYes, mbYesToAll, mbNo, mbNoToAll, mbOK, mbOKToAll, mbCancel, mbAbort, mbRetry, mbIgnore, mbIgnoreToAll, mbAll, mbHelp,
  mbCount
};
using TMsgDlgButtons = unsigned;  // bit set over TMsgDlgBtn
constexpr TMsgDlgButtons Btn(TMsgDlgBtn b) { return 1u << static_cast<unsigned>(b); }
template <typename... B>
constexpr TMsgDlgButtons Btns(B... b) { return (Btn(b) | ...); }

// Result codes.
enum : int {
  mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6, mrNo = 7, mrAll = 8,
  mrNoToAll = 9, mrYesToAll = 10, mrOkToAll = 110, mrIgnoreToAll = 111, mrHelp = 12
};

QString ButtonCaption(TMsgDlgBtn b);  // "&Yes", "Yes to &All", ...
int ButtonResult(TMsgDlgBtn b);

struct TCustomButton {
  QString caption;
  int result = mrNone;
};

struct TDialogRequest {
  QString text;
  TMsgDlgType kind = mtInformation;
  TMsgDlgButtons buttons = Btn(mbOK);
  std::vector<TCustomButton> custom;
};

// A question with one choice among options (radio buttons), an optional "In the future, do not
// ask me" check box, and Yes / No.
struct TChoiceRequest {
  QString caption;
  QString question;
  QStringList options;
  int selected = 0;            // the option checked when the dialog opens
  bool offerDoNotAsk = false;  // shows the check box
  QString note;                // a line below the options (empty: none)
};
struct TChoiceAnswer {
  int result = mrNo;  // mrYes or mrNo
  int option = 0;  // the option checked when Yes was pressed
  bool doNotAsk = false;
};

// Shows a request and returns the pressed button's result. Always called on the main thread.
class TDialogService {
 public:
  virtual ~TDialogService() = default;
  virtual int Show(const TDialogRequest& request) = 0;
  // A file to write: the path chosen, empty when cancelled (the default: nothing is chosen).
  virtual QString ChooseSaveFile(const QString& title, const QString& startPath, const QString& filter) {
    (void)title, (void)startPath, (void)filter;
    return {};
  }
  // A file to read: the path chosen, empty when cancelled (the default: nothing is chosen).
  virtual QString ChooseOpenFile(const QString& title, const QString& startPath, const QString& filter) {
    (void)title, (void)startPath, (void)filter;
    return {};
  }
  // A folder: the folder chosen, empty when cancelled (the default).
  virtual QString ChooseFolder(const QString& title, const QString& startFolder) {
    (void)title, (void)startFolder;
    return {};
  }
  // A line of text, prefilled with value: the text confirmed, none when cancelled (the default).
  virtual std::optional<QString> InputText(const QString& caption, const QString& prompt, const QString& value) {
    (void)caption, (void)prompt, (void)value;
    return std::nullopt;
  }
  // A choice among options: the default answers No.
  virtual TChoiceAnswer ChooseOption(const TChoiceRequest& request) {
    TChoiceAnswer answer;
    answer.option = request.selected;
    return answer;
  }
};

// Without an installed service the answer is the request's default: OK, else Cancel, else No,
// else Ignore, else the first button; the text goes to stderr.
void SetDialogService(std::shared_ptr<TDialogService> service);
std::shared_ptr<TDialogService> DialogService();

int MessageDialog(const QString& text, TMsgDlgType kind, TMsgDlgButtons buttons,
                  const std::vector<TCustomButton>& custom = {});
int ShowError(const QString& text);
// Asks for a file to write (on the main thread); empty when cancelled or nobody can be asked.
QString ChooseSaveFile(const QString& title, const QString& startPath, const QString& filter);
// Asks for a file to read (on the main thread); empty when cancelled or nobody can be asked.
QString ChooseOpenFile(const QString& title, const QString& startPath, const QString& filter);
// Asks for a folder (on the main thread); empty when cancelled or nobody can be asked.
QString ChooseFolder(const QString& title, const QString& startFolder);
// Asks for a line of text (on the main thread); none when cancelled or nobody can be asked.
std::optional<QString> InputText(const QString& caption, const QString& prompt, const QString& value);
// Asks for a choice among options (on the main thread); No when nobody can be asked.
TChoiceAnswer ChooseOption(const TChoiceRequest& request);
// The default answer a non-interactive run gives to a request.
int DefaultDialogAnswer(const TDialogRequest& request);
