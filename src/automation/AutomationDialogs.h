#pragma once
// Progress bars and file dialogs for scripts.
#include <QObject>
#include <memory>

class TThreadedProgress;

// A progress display without a worker thread. Members other than Terminate and Increase let
// the main thread process its events once (never nested), so that the bar is drawn and
// "Terminate" can be chosen. The display goes away with the object, on the main thread.
class TCDZProgress : public QObject {
  Q_OBJECT
  Q_PROPERTY(int MaxValue READ MaxValue WRITE SetMaxValue)
  Q_PROPERTY(QString Text READ Text WRITE SetText)
  Q_PROPERTY(int Value READ Value WRITE SetValue)
  Q_PROPERTY(bool Terminate READ Terminate)

 public:
  TCDZProgress();
  ~TCDZProgress() override;
  int MaxValue() { return pump(max_); }
  void SetMaxValue(int v);
  QString Text() { return pump(text_); }
  void SetText(const QString& v);
  int Value() { return pump(value_); }
  void SetValue(int v);
  bool Terminate() const;
  Q_INVOKABLE void Increase();
  TThreadedProgress* Display() const { return display_.get(); }

 private:
  template <class T>
  T pump(T v) {
    PumpEvents();
    return v;
  }
  static void PumpEvents();
  void draw();
  struct MainThreadDelete {
    void operator()(TThreadedProgress* p) const;
  };
  std::unique_ptr<TThreadedProgress, MainThreadDelete> display_;
  int max_ = 100, value_ = 0;
  QString text_;
};

// The open and save dialogs, through the program's dialog service.
class TCDZCommonDialog : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString DefaultExt MEMBER DefaultExt)
  Q_PROPERTY(QString Filter MEMBER Filter)
  Q_PROPERTY(bool Ok READ Ok)
  Q_PROPERTY(QString InitDir MEMBER InitDir)
  Q_PROPERTY(QString FileName MEMBER FileName)
  Q_PROPERTY(int Flags MEMBER Flags)
  Q_PROPERTY(int FilterIndex MEMBER FilterIndex)
  Q_PROPERTY(QString Title MEMBER Title)

 public:
  // The flag that asks for several files (not supported: a message says so).
  static constexpr int kAllowMultiSelect = 0x200;
  Q_INVOKABLE void ShowOpen();
  Q_INVOKABLE void ShowSave();
  bool Ok() const { return ok_; }

  QString DefaultExt, Filter, InitDir, FileName, Title;
  int Flags = 0, FilterIndex = 0;

 private:
  void show(bool save);
  QString qtFilter() const;
  bool ok_ = false;
};
