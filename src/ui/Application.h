#pragma once
// The application object: reports exceptions that escape an event handler and turns SIGTERM,
// SIGINT and SIGHUP into the normal close sequence.
#include <QApplication>

class QSocketNotifier;

class TApplication : public QApplication {
  Q_OBJECT

 public:
  TApplication(int& argc, char** argv);
  ~TApplication() override;
  bool notify(QObject* receiver, QEvent* event) override;

  // True once a stop signal arrived (also before the main window exists).
  static bool StopRequested();

 private:
  void OnStopSignal();
  QSocketNotifier* signalNotifier_ = nullptr;
};

// Reports an exception the way the program does for unhandled ones: a trace line
// "Exception: <message>" and an error dialog; the program goes on.
void ReportUnhandledException(const QString& message);
