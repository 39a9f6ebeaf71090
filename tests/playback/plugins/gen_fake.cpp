// A test general-purpose plug-in: logs init and quit.
#include "FakeLog.h"
#include "cdz_plugin.h"

namespace {
// Logs "init" and returns 0; the test reads the line back through fake_log.
int Init() {
  fake::Log("init");
  return 0;
}
void Config() {}
void Quit() { fake::Log("quit"); }
// ABI version and struct size lead the struct as in the other fakes; the last three fields stay
// null.
winampGeneralPurposePlugin gPlugin = {CDZ_PLUGIN_ABI_VERSION, static_cast<int>(sizeof(winampGeneralPurposePlugin)), GPPHDR_VER, "Fake general", Init, Config, Quit,
                                      nullptr, nullptr, nullptr};
}  // namespace

FAKE_LOG_EXPORT

extern "C" __attribute__((visibility("default"))) winampGeneralPurposePlugin* winampGetGeneralPurposePlugin() {
  return &gPlugin;
}
