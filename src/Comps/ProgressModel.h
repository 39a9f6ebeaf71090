#pragma once
// The state behind a progress display, fed with the payloads a worker publishes (a list whose
// first element is the code). Pure: no widgets, no threads; a view asks it what to draw.
//
// Stage mode (codes 30-37): a stack of stages. A pushed stage covers `weight` steps of the
// stage around it; each stage has a position, a total and a text template with arguments.
//   bar  = sum over stages of scale * min(1, position / total), where the scale starts at 1 and
//          is multiplied from the second stage on by min(1, weight / enclosing total); a stage
//          whose total (or whose enclosing total) is 0 or less counts as full; capped at 1.
//   text = the non-empty formatted templates of all stages, outermost first, joined with single
//          blanks; then the first occurrence of each "$name$" is replaced by that variable.
// Single-level mode (codes 10-22): one maximum, position and description, for simple jobs.
// The family of the last bar code received (10-22 or 30-36) decides which state is drawn.
//
// Templates use printf-like placeholders taken from the arguments in order: %s (any value as
// text), %d (a number rounded to an integer), %f or %.Nf (a number with 6 or N decimals) and
// %% (a percent sign). A missing argument formats as empty text.
#include <QMap>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <functional>
#include <vector>

enum TProgressCode : int {
  // single level
  pcMaximum = 10,              // max
  pcDescription = 11,          // template
  pcPosition = 12,             // position
  pcFractionOn = 13,           // the text shows " position/maximum"
  pcFractionOff = 10013,
  pcEstimate = 14,             // [on = true]: the text shows the estimated time left
  pcFormatArguments = 15,      // argument list of the description
  pcArgument = 16,             // index, value
  pcRefreshDescription = 17,
  pcAddPosition = 18,          // amount
  pcTwoLevelMaximum = 20,      // outer count, inner count: maximum = outer x inner
  pcOuterPosition = 21,        // outer position (inner restarts at 0)
  pcInnerPosition = 22,        // inner position within the current outer step
  // stages
  pcPushStage = 30,            // weight
  pcPopStage = 31,
  pcStageArgument = 32,        // index, value
  pcRedrawText = 33,
  pcStagePosition = 34,        // position
  pcStageText = 35,            // total, template, argument list
  pcStageAdd = 36,             // amount
  pcVariable = 37,             // name, value
  // display
  pcHide = 40,
  pcShow = 41,
  pcResume = 50,
  pcSuspend = 51,
};

// What a payload changed in the display, so a view redraws only that.
struct TProgressChange {
  bool bar = false;
  bool text = false;
  bool visibility = false;
  bool Any() const { return bar || text || visibility; }
};

class TProgressModel {
 public:
  static constexpr int kBarMax = 100000;
  using TClock = std::function<qint64()>;  // ms, monotonic (for the time-left estimate)

  explicit TProgressModel(TClock clock = {});

  // Applies one payload. While suspended (51) everything but 50 is ignored. Unknown codes and
  // malformed payloads change nothing.
  TProgressChange Apply(const QVariantList& payload);

  int Bar() const { return bar_; }          // 0..kBarMax, as last drawn
  QString Text() const { return text_; }    // as last drawn
  bool Visible() const { return visible_; }
  bool Suspended() const { return suspended_; }
  int StageCount() const { return static_cast<int>(stages_.size()); }  // the root stage included

  static QString FormatTemplate(const QString& templ, const QVariantList& args);

 private:
  struct Stage {
    double weight = 1;
    double position = 0;
    double total = 1;
    QString templ;
    QVariantList args;
  };
  struct SingleLevel {
    double maximum = 100;
    double position = 0;
    double outerMaximum = 0, innerMaximum = 0, outerPosition = 0;
    QString templ;
    QVariantList args;
    bool fraction = false;
    bool estimate = false;
    qint64 startTick = 0;
  };

  bool applyStageCode(int code, const QVariantList& p, bool& redrawText);
  bool applySingleCode(int code, const QVariantList& p, bool& redrawText);
  double stageValue() const;
  double singleValue() const;
  QString stageText() const;
  QString singleText() const;
  QString withVariables(QString text) const;

  TClock clock_;
  std::vector<Stage> stages_;
  SingleLevel single_;
  bool singleMode_ = false;
  QMap<QString, QString> variables_;
  bool suspended_ = false;
  bool visible_ = true;
  int bar_ = 0;
  QString text_;
};
