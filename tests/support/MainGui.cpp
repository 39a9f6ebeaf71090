/*
 * Runs all gtest tests inside one QApplication, using the offscreen platform unless
 * QT_QPA_PLATFORM is already set, and waits for worker threads before exiting.
 */
#include <QApplication>
#include <gtest/gtest.h>

#include "Comps/GenThread.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  TThreadsManager::Instance().WaitForWorkersToLeave();  // none still leaving when the leak check runs
  return result;
}
