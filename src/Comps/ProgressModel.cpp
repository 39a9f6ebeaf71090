/*
 * Turns the payloads a worker publishes into a bar value from 0 to kBarMax and a line of text, and
 * reports which of the two, or the visibility, changed. Apply filters suspend, show, hide and
 * variable codes itself, then hands stage codes to applyStageCode and single-level codes to
 * applySingleCode. It then recomputes the bar from whichever family handled the payload. The text
 * is rebuilt only when the handler asked for a redraw, and the model keeps the last drawn bar and
 * text to compare against.
 */
#include "Comps/ProgressModel.h"

#include <QStringList>
#include <algorithm>
#include <cmath>

#include "Comps/GenThread.h"

namespace {
// A missing argument reads as 0, so short payloads still apply.
double Arg(const QVariantList& p, int i) { return i < p.size() ? p[i].toDouble() : 0.0; }

// Whole numbers below 1e15 print without decimals (3.0 gives "3"); anything else uses
// QString::number's default format.
QString NumberText(double v) {
  if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 1e15) return QString::number(static_cast<qint64>(v));
  return QString::number(v);
}

// Fraction of a part: position / total within 0..1; a total of 0 or less means the part is full.
double Fraction(double position, double total) {
  // Written as a negated comparison so that a NaN total also counts as full.
  if (!(total > 0)) return 1.0;
  const double f = position / total;
  // Catches an infinite position over a finite total, and infinity over infinity, which gives NaN.
  if (!std::isfinite(f)) return 1.0;
  return std::clamp(f, 0.0, 1.0);
}

// 90000 ms gives "01:30"; 3725000 ms gives "1:02:05", with hours unpadded and only shown from one
// hour on.
QString DurationText(qint64 ms) {
  const qint64 s = ms / 1000;
  const QString mmss = QStringLiteral("%1:%2").arg((s / 60) % 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0'));
  return s >= 3600 ? QString::number(s / 3600) + QLatin1Char(':') + mmss : mmss;
}
}  // namespace

// An empty clock is replaced by TickCount, so clock_ is always callable.
TProgressModel::TProgressModel(TClock clock) : clock_(clock ? std::move(clock) : TClock(TickCount)) {
  // The root stage is pushed here, and pcPopStage never removes it, so stages_.back() is always
  // valid.
  stages_.push_back(Stage{});
}

QString TProgressModel::FormatTemplate(const QString& templ, const QVariantList& args) {
  QString out;
  int next = 0;
  auto takeArg = [&]() -> QVariant {
    const int at = next++;
    return at < args.size() ? args[at] : QVariant();
  };
  for (qsizetype i = 0; i < templ.size(); ++i) {
    // A '%' as the last character cannot start a placeholder and is copied as it stands.
    if (templ[i] != u'%' || i + 1 >= templ.size()) {
      out += templ[i];
      continue;
    }
    qsizetype j = i + 1;
    if (templ[j] == u'%') {
      out += u'%';
      i = j;
      continue;
    }
    int precision = -1;
    // Only a dot followed by at least one digit and then 'f' sets a precision; "%.f" or "%.3x"
    // leaves j on the dot, which then falls through to the literal branch.
    if (templ[j] == u'.') {  // %.Nf
      qsizetype k = j + 1;
      int n = 0;
      while (k < templ.size() && templ[k].isDigit() && n < 100) n = n * 10 + templ[k++].digitValue();
      if (k < templ.size() && templ[k] == u'f' && k > j + 1) {
        precision = n;
        j = k;
      }
    }
    // With a precision set, kind is always 'f', so %s and %d never see one.
    const QChar kind = templ[j];
    if (kind == u's' && precision < 0) {
      const QVariant v = takeArg();
      // Doubles go through NumberText so that 2.0 shows as "2" rather than QString's own form.
      out += v.typeId() == QMetaType::Double ? NumberText(v.toDouble()) : v.toString();
    } else if (kind == u'd' && precision < 0) {
      const QVariant v = takeArg();
      // An invalid (missing) argument adds nothing; anything else is rounded to the nearest
      // integer, so 2.5 gives "3".
      if (v.isValid()) out += QString::number(std::llround(v.toDouble()));
    } else if (kind == u'f') {
      const QVariant v = takeArg();
      if (v.isValid()) out += QString::number(v.toDouble(), 'f', precision < 0 ? 6 : precision);
    } else {  // not a placeholder: keep it as it is
      // Only the '%' itself is copied; the following character is copied on the next turn of the
      // loop.
      out += templ[i];
      continue;
    }
    i = j;
  }
  return out;
}

TProgressChange TProgressModel::Apply(const QVariantList& payload) {
  TProgressChange change;
  if (payload.isEmpty()) return change;
  const int code = payload[0].toInt();
  // While suspended, even pcSuspend and pcVariable are dropped; only pcResume gets through, and it
  // redraws nothing.
  if (suspended_) {
    if (code == pcResume) suspended_ = false;
    return change;
  }
  const QVariantList args = payload.mid(1);
  bool redrawText = false;
  switch (code) {
    case pcSuspend:
      suspended_ = true;
      return change;
    case pcResume:
      return change;
    case pcHide:
    case pcShow:
      // Visibility counts as changed only when the flag actually flips.
      change.visibility = visible_ != (code == pcShow);
      visible_ = code == pcShow;
      return change;
    case pcVariable:
      // Fewer than two arguments are ignored. The value is only substituted at the next text
      // redraw.
      if (args.size() >= 2) variables_[args[0].toString()] = args[1].toString();
      return change;  // shown at the next text redraw
    default:
      break;
  }
  // pcVariable (37) has already returned above, so this range in practice covers 30 to 36.
  if (code >= pcPushStage && code <= pcStageAdd) {
    if (!applyStageCode(code, args, redrawText)) return change;
    // pcRedrawText only refreshes the text and leaves the drawn family as it is.
    if (code != pcRedrawText) singleMode_ = false;
  } else if ((code >= pcMaximum && code <= pcInnerPosition) || code == pcFractionOff) {
    if (!applySingleCode(code, args, redrawText)) return change;
    singleMode_ = true;
  } else {
    return change;
  }
  // The bar is recomputed for every accepted payload, even text-only ones; change.bar is set only
  // when the rounded value differs from the one last drawn.
  const double value = std::clamp(singleMode_ ? singleValue() : stageValue(), 0.0, 1.0);
  // For example, 0.5 gives 50000.
  const int bar = static_cast<int>(std::lround(value * kBarMax));
  change.bar = bar != bar_;
  bar_ = bar;
  if (redrawText) {
    // Variables are substituted after formatting, so a "$name$" inside an argument is replaced
    // too.
    const QString text = withVariables(singleMode_ ? singleText() : stageText());
    change.text = text != text_;
    text_ = text;
  }
  return change;
}

bool TProgressModel::applyStageCode(int code, const QVariantList& p, bool& redrawText) {
  Stage& top = stages_.back();
  switch (code) {
    case pcPushStage: {
      Stage s;
      s.weight = Arg(p, 0);
      stages_.push_back(s);
      return true;
    }
    case pcPopStage: {
      if (stages_.size() < 2) return false;  // the root stage stays
      const double weight = top.weight;
      stages_.pop_back();
      // The parent advances by the popped stage's full weight, whatever position the popped stage
      // had reached.
      stages_.back().position += weight;
      redrawText = true;
      return true;
    }
    case pcStageArgument: {
      if (p.size() < 2) return false;
      const int index = p[0].toInt();
      // The index is capped at 1000. Gaps are filled with invalid variants, which format as empty.
      if (index < 0 || index > 1000) return false;
      while (top.args.size() <= index) top.args.append(QVariant());
      top.args[index] = p[1];
      return true;
    }
    case pcRedrawText:
      redrawText = true;
      return true;
    case pcStagePosition:
      if (p.isEmpty()) return false;
      top.position = Arg(p, 0);
      return true;
    case pcStageText:
      if (p.isEmpty()) return false;
      top.total = Arg(p, 0);
      // Setting the text replaces the total, the template and all arguments at once. It does not
      // redraw the text, and it leaves the position as it is.
      top.templ = p.size() > 1 ? p[1].toString() : QString();
      top.args = p.size() > 2 ? p[2].toList() : QVariantList();
      return true;
    case pcStageAdd:
      top.position += Arg(p, 0);
      return true;
    default:
      return false;
  }
}

bool TProgressModel::applySingleCode(int code, const QVariantList& p, bool& redrawText) {
  SingleLevel& s = single_;
  // Computed before the switch, so the pcFractionOn, pcFractionOff and pcEstimate cases still see
  // the old flags; they force a redraw anyway.
  const bool positionInText = s.fraction || s.estimate;
  switch (code) {
    case pcMaximum:
      s.maximum = Arg(p, 0);
      // The position is kept, so the bar jumps to position divided by the new maximum.
      s.outerMaximum = s.innerMaximum = s.outerPosition = 0;
      s.startTick = clock_();
      // Position-only codes redraw the text only when the text shows the position, through the
      // fraction or the estimate.
      redrawText = positionInText;
      return true;
    case pcDescription:
      s.templ = p.isEmpty() ? QString() : p[0].toString();
      redrawText = true;
      return true;
    case pcPosition:
      s.position = Arg(p, 0);
      redrawText = positionInText;
      return true;
    case pcFractionOn:
    case pcFractionOff:
      s.fraction = code == pcFractionOn;
      redrawText = true;
      return true;
    case pcEstimate:
      // With no argument the estimate turns on. Either way the timer restarts from now.
      s.estimate = p.isEmpty() || p[0].toBool();
      s.startTick = clock_();
      redrawText = true;
      return true;
    case pcFormatArguments:
      // Arguments change silently; the next redraw shows them.
      s.args = p.isEmpty() ? QVariantList() : p[0].toList();
      return true;
    case pcArgument: {
      if (p.size() < 2) return false;
      const int index = p[0].toInt();
      if (index < 0 || index > 1000) return false;
      while (s.args.size() <= index) s.args.append(QVariant());
      s.args[index] = p[1];
      return true;
    }
    case pcRefreshDescription:
      redrawText = true;
      return true;
    case pcAddPosition:
      s.position += Arg(p, 0);
      redrawText = positionInText;
      return true;
    case pcTwoLevelMaximum:
      s.outerMaximum = Arg(p, 0);
      s.innerMaximum = Arg(p, 1);
      // For example, 4 outer steps of 25 give a maximum of 100, and the outer position of 2 then
      // maps to a position of 50.
      s.maximum = s.outerMaximum * s.innerMaximum;
      s.outerPosition = 0;
      s.position = 0;
      s.startTick = clock_();
      redrawText = positionInText;
      return true;
    case pcOuterPosition:
      s.outerPosition = Arg(p, 0);
      s.position = s.outerPosition * s.innerMaximum;
      redrawText = positionInText;
      return true;
    case pcInnerPosition:
      // The inner part is clamped to 0..innerMaximum, so it cannot spill into the next outer step;
      // a negative inner maximum clamps to 0.
      s.position = s.outerPosition * s.innerMaximum + std::clamp(Arg(p, 0), 0.0, std::max(0.0, s.innerMaximum));
      redrawText = positionInText;
      return true;
    default:
      return false;
  }
}

// With a root of total 10 at position 4, and a child of weight 2 with total 4 at position 2, the
// value is 0.4 + (2/10) × (2/4) = 0.5. Popping the child sets the root to 6, giving 0.6.
double TProgressModel::stageValue() const {
  double value = 0;
  double scale = 1;
  for (size_t i = 0; i < stages_.size(); ++i) {
    const Stage& s = stages_[i];
    // The scale multiplies along the stack, so each deeper stage's share shrinks by every
    // enclosing fraction.
    if (i > 0) scale *= Fraction(s.weight, stages_[i - 1].total);
    value += scale * Fraction(s.position, s.total);
  }
  return std::min(value, 1.0);
}

double TProgressModel::singleValue() const { return Fraction(single_.position, single_.maximum); }

QString TProgressModel::stageText() const {
  QStringList parts;
  for (const Stage& s : stages_) {
    const QString t = FormatTemplate(s.templ, s.args);
    // Stages with empty text leave no double blanks.
    if (!t.isEmpty()) parts.append(t);
  }
  return parts.join(QLatin1Char(' '));
}

QString TProgressModel::singleText() const {
  const SingleLevel& s = single_;
  QString text = FormatTemplate(s.templ, s.args);
  if (s.fraction) text += QLatin1Char(' ') + NumberText(s.position) + QLatin1Char('/') + NumberText(s.maximum);
  // No estimate is given until some progress exists, because the division below needs a position
  // above 0.
  if (s.estimate && s.position > 0 && s.maximum > 0) {
    const double left = std::max(0.0, s.maximum - s.position);
    const double elapsed = static_cast<double>(clock_() - s.startTick);
    // Time left is elapsed × remaining / done. A maximum of 100 at position 25 after 30000 ms
    // gives 90000 ms, shown as "01:30".
    const auto ms = static_cast<qint64>(elapsed * left / s.position);
    text += QStringLiteral(" (") + DurationText(ms) + QStringLiteral(" left)");
  }
  return text.trimmed();
}

QString TProgressModel::withVariables(QString text) const {
  for (auto it = variables_.cbegin(); it != variables_.cend(); ++it) {
    const QString key = QLatin1Char('$') + it.key() + QLatin1Char('$');
    const qsizetype at = text.indexOf(key);
    // Only the first occurrence of each "$name$" is replaced. Variables are applied in key order,
    // so a substituted value can itself be matched by a later key.
    if (at >= 0) text.replace(at, key.size(), it.value());
  }
  return text;
}
