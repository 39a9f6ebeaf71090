// Test helper: runs the single-instance check the way a fresh start does (no application
// object yet) and prints the another-instance flag as "flag=0" or "flag=1" on stdout.
// The trace goes to stderr. Usage: instance_probe --home DIR [arguments to hand over...]
#include <QDir>
#include <QStringList>
#include <cstdio>

#include "Comps/Trace.h"
#include "core/AppPaths.h"
#include "core/InstanceManager.h"

int main(int argc, char** argv) {
  QStringList args;
  for (int i = 0; i < argc; ++i) args.append(QString::fromLocal8Bit(argv[i]));
  AppPaths::Init(&args);
  EnableTraceToStderr(true);
  const bool flag = CheckForAnotherInstance(args, QDir::currentPath());
  std::printf("flag=%d\n", flag ? 1 : 0);
  return 0;
}
