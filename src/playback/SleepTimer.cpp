/*
 * Powers the computer off through logind's PowerOff call on the system bus, and can lower the
 * player's volume over the minutes before. TSleepTimer arms a single-shot shutdown timer and, when
 * asked, a TVolumeFader whose timer first waits the fade delay and then ticks once a second, one
 * volume step per tick. When the shutdown timer fires, ShutdownDue asks ConfirmShutdown, emits
 * OnPoweringOff and hands over to the TPowerOff given at construction; a refusal is only traced.
 * Start replaces any armed timer and fader, and Cancel drops both.
 */
#include "playback/SleepTimer.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QTimer>
#include <algorithm>

#include "Comps/Trace.h"

namespace {

class TLogindPowerOff : public TPowerOff {
 public:
  bool PowerOff(QString* error) override {
    QDBusInterface manager(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                           QStringLiteral("org.freedesktop.login1.Manager"), QDBusConnection::systemBus());
    if (!manager.isValid()) {
      if (error) *error = manager.lastError().message();
      return false;
    }
    // interactive: logind may ask the user for authorisation.
    const QDBusMessage reply = manager.call(QStringLiteral("PowerOff"), true);
    // An error reply fails with its message; any other reply counts as accepted.
    if (reply.type() == QDBusMessage::ErrorMessage) {
      if (error) *error = reply.errorMessage();
      return false;
    }
    return true;
  }
};

}  // namespace

std::unique_ptr<TPowerOff> MakeLogindPowerOff() { return std::make_unique<TLogindPowerOff>(); }

// ---- fader --------------------------------------------------------------------------------

TVolumeFader::TVolumeFader(int delayMs, int steps, double target, std::function<double()> getVolume,
                           std::function<void(double)> setVolume, QObject* parent)
    : QObject(parent),
      timer_(new QTimer(this)),
      steps_(std::max(0, steps)),
      target_(std::clamp(target, 0.0, 1.0)),
      get_(std::move(getVolume)),
      set_(std::move(setVolume)) {
  timer_->setInterval(std::max(1, delayMs));
  connect(timer_, &QTimer::timeout, this, &TVolumeFader::Tick);
  timer_->start();
}

void TVolumeFader::Tick() {
  if (finished_) return;
  // The first tick only measures: it switches to one tick per second and computes the step.
  // Example: volume 0.8, target 0.25 and 600 steps give (0.8 − 0.2) / 600 = 0.001 per tick, ending
  // at 0.2.
  if (!started_) {
    started_ = true;
    timer_->setInterval(1000);
    volume_ = start_ = get_ ? get_() : 0;
    step_ = steps_ > 0 ? (volume_ - volume_ * target_) / steps_ : 0;
    return;
  }
  // Once no steps remain, the next tick stops the timer and reports the end once.
  if (steps_ <= 0) {
    timer_->stop();
    finished_ = true;
    Q_EMIT OnFinished();
    return;
  }
  --steps_;
  // The last step lands exactly on the target, whatever rounding the steps gathered.
  volume_ = steps_ == 0 ? start_ * target_ : std::max(0.0, volume_ - step_);
  if (set_) set_(volume_);
}

// ---- sleep timer --------------------------------------------------------------------------

TSleepTimer::TSleepTimer(std::unique_ptr<TPowerOff> powerOff, QObject* parent)
    : QObject(parent), powerOff_(std::move(powerOff)) {}

TSleepTimer::~TSleepTimer() = default;

void TSleepTimer::Start(int shutdownAfterMin, bool fade, int fadeAfterMin, int volumePercent) {
  shutdownAfterMin = std::max(1, shutdownAfterMin);
  delete shutdown_;
  shutdown_ = new QTimer(this);
  shutdown_->setSingleShot(true);
  connect(shutdown_, &QTimer::timeout, this, &TSleepTimer::ShutdownDue);
  shutdown_->start(shutdownAfterMin * 60 * 1000);
  delete fader_;
  fader_ = nullptr;
  if (fade) {
    // The fade starts at least a minute before the shutdown and gets one step per second. Example:
    // shutdown 30 and fade after 20 give a 20-minute delay, then 600 steps, the last landing at
    // the 30th minute.
    fadeAfterMin = std::clamp(fadeAfterMin, 0, shutdownAfterMin - 1);
    fader_ = new TVolumeFader(fadeAfterMin * 60 * 1000, (shutdownAfterMin - fadeAfterMin) * 60,
                              std::clamp(volumePercent, 0, 100) / 100.0, GetVolume, SetVolume, this);
  }
}

void TSleepTimer::Cancel() {
  delete shutdown_;
  shutdown_ = nullptr;
  delete fader_;
  fader_ = nullptr;
}

bool TSleepTimer::Pending() const { return shutdown_ != nullptr; }

void TSleepTimer::ShutdownDue() {
  // This call comes from the timer's own timeout, so the timer is deleted later rather than here.
  // Pending turns false before the user is asked.
  if (shutdown_) shutdown_->deleteLater();
  shutdown_ = nullptr;
  if (ConfirmShutdown && !ConfirmShutdown()) return;
  Q_EMIT OnPoweringOff();
  QString error;
  if (!powerOff_ || !powerOff_->PowerOff(&error)) Trace(TraceCat::Player, QStringLiteral("Power-off refused: ") + error);
}
