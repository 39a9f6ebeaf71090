#pragma once
// The sleep timer: after a number of minutes the computer is powered off (after a last
// count-down the user may cancel), and the volume may fade down to a share of its value over
// the minutes before. The fader's steps run on a timer; tests call Tick themselves.
#include <QObject>
#include <functional>
#include <memory>

class QTimer;

// Powering the computer off: logind over the system bus; tests put a fake in its place.
class TPowerOff {
 public:
  virtual ~TPowerOff() = default;
  // True when the request was accepted; error tells why not.
  virtual bool PowerOff(QString* error) = 0;
};
std::unique_ptr<TPowerOff> MakeLogindPowerOff();

// Lowers a volume step by step: the first tick reads the volume v and makes the step
// (v − v × target) / steps; each later tick lowers the volume by one step until none remain.
class TVolumeFader : public QObject {
  Q_OBJECT
 public:
  // delayMs before the first tick (1 ms when 0); later ticks every second.
  TVolumeFader(int delayMs, int steps, double target, std::function<double()> getVolume,
               std::function<void(double)> setVolume, QObject* parent = nullptr);
  void Tick();
  bool Finished() const { return finished_; }

 Q_SIGNALS:
  void OnFinished();

 private:
  QTimer* timer_;
  int steps_;
  double target_;
  double start_ = 0;
  double volume_ = 0;
  double step_ = 0;
  bool started_ = false;
  bool finished_ = false;
  std::function<double()> get_;
  std::function<void(double)> set_;
};

class TSleepTimer : public QObject {
  Q_OBJECT
 public:
  explicit TSleepTimer(std::unique_ptr<TPowerOff> powerOff, QObject* parent = nullptr);
  ~TSleepTimer() override;

  // Arms the shutdown after shutdownAfterMin minutes (replacing one armed before) and, with
  // fade, a fader over the minutes from fadeAfterMin to the shutdown down to volumePercent % of
  // the volume; without fade any fader is cancelled.
  void Start(int shutdownAfterMin, bool fade, int fadeAfterMin, int volumePercent);
  void Cancel();  // both the shutdown and the fader
  bool Pending() const;
  TVolumeFader* Fader() const { return fader_; }

  // The player's volume.
  std::function<double()> GetVolume;
  std::function<void(double)> SetVolume;
  // The shutdown is due: asks the user (a count-down) and answers whether to go on. Without it
  // the computer is powered off at once.
  std::function<bool()> ConfirmShutdown;

  // Fires the armed shutdown now (the timer's own action).
  void ShutdownDue();

 Q_SIGNALS:
  void OnPoweringOff();

 private:
  std::unique_ptr<TPowerOff> powerOff_;
  QTimer* shutdown_ = nullptr;
  TVolumeFader* fader_ = nullptr;
};
