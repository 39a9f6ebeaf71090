// Loading and freeing the player plug-ins, and the wrappers around their modules.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <dlfcn.h>

#include "Comps/DialogService.h"
#include "Comps/Trace.h"
#include "playback/HostWindow.h"
#include "playback/WAPluginEngineImpl.h"

namespace {
void PTrace(const QString& text) { Trace(TraceCat::Player, text); }

// A null string from a module becomes an empty QString; anything else is read as UTF-8.
QString ModuleText(const char* text) { return QString::fromUtf8(text ? text : ""); }

// The first layout of each top-level structure of this interface version.
size_t BaseSize(const In_Module*) { return CDZ_IN_MODULE_BASE_SIZE; }
// OpenPlugin picks one of these overloads from the static type of its result pointer, so one
// template checks each structure against its own minimum size; the argument itself is never read.
size_t BaseSize(const Out_Module*) { return CDZ_OUT_MODULE_BASE_SIZE; }
size_t BaseSize(const winampDSPHeader*) { return CDZ_DSP_HEADER_BASE_SIZE; }
size_t BaseSize(const winampVisHeader*) { return CDZ_VIS_HEADER_BASE_SIZE; }
size_t BaseSize(const winampGeneralPurposePlugin*) { return CDZ_GEN_PLUGIN_BASE_SIZE; }

// Opens a library and calls its getter. nullptr with error set when anything is wrong; the
// library is then closed again.
template <typename T>
T* OpenPlugin(const QString& path, const char* getterName, void** library, QString* error) {
  // RTLD_NODELETE: a plug-in's code stays mapped after dlclose. The libraries it pulls in (the
  // sound servers' clients, the decoders) keep process-wide state, thread-local destructors
  // and atexit handlers that must not outlive their code.
  *library = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  // dlerror can return null, so there is a fallback message.
  if (!*library) {
    const char* why = ::dlerror();
    *error = QString::fromLocal8Bit(why ? why : "The library cannot be loaded.");
    return nullptr;
  }
  using TGetter = T* (*)();
  // The getter is looked up by name and called as a function with no arguments that returns the
  // module or header.
  auto getter = reinterpret_cast<TGetter>(::dlsym(*library, getterName));
  T* result = nullptr;
  // The checks run in order and stop at the first failure, which writes the only error message.
  if (!getter)
    *error = QStringLiteral("The function %1 was not found.").arg(QLatin1String(getterName));
  else if (!(result = getter()))
    *error = QStringLiteral("The function %1 returned no module.").arg(QLatin1String(getterName));
  else if (result->abi_version != CDZ_PLUGIN_ABI_VERSION) {
    *error = QStringLiteral("The plug-in was built for interface version %1; this program uses version %2.")
                 .arg(result->abi_version)
                 .arg(CDZ_PLUGIN_ABI_VERSION);
    // Clearing result sends this case through the shared unload below.
    result = nullptr;
  } else if (result->struct_size < 0 || static_cast<size_t>(result->struct_size) < BaseSize(result)) {
    *error = QStringLiteral("The plug-in's structure is %1 bytes, less than interface version %2 has (%3 bytes).")
                 .arg(result->struct_size)
                 .arg(CDZ_PLUGIN_ABI_VERSION)
                 .arg(BaseSize(result));
    result = nullptr;
  }
  // Every failure path reaches this point with result null, so a library is never left open
  // without a module to go with it.
  if (!result) {
    ::dlclose(*library);
    *library = nullptr;
  }
  return result;
}

// Calls getModule(0), getModule(1) and so on until one returns null, with at most 1000 calls. For
// example, a header whose getter returns modules for 0, 1 and 2 and null for 3 counts 3. A header
// without a getter counts 0.
template <typename THeader, typename TModule>
int CountModules(THeader* header) {
  if (!header->getModule) return 0;
  int n = 0;
  while (n < 1000 && header->getModule(n)) ++n;
  return n;
}

// Only the file name goes into the message, not the folder.
void ReportLoadFailure(const QString& path, const QString& error) {
  MessageDialog(QStringLiteral("Problem with openning WinAmp plugin ") + QFileInfo(path).fileName() +
                    QStringLiteral(". ") + error,
                mtError, Btn(mbOK));
}

// Loads the library at path, asks its getter for what slot holds and makes the wrapper W;
// nullptr, after the load-error message, when the plug-in cannot be used.
template <typename W, typename T>
std::unique_ptr<W> LoadWrapped(TWAPluginEngine* engine, const QString& path, const char* getterName, T* W::*slot) {
  void* library = nullptr;
  QString error;
  // On failure OpenPlugin has already closed the library and filled error.
  T* got = OpenPlugin<T>(path, getterName, &library, &error);
  if (!got) {
    ReportLoadFailure(path, error);
    return nullptr;
  }
  auto p = std::make_unique<W>();
  p->Engine = engine;
  p->Library = library;
  (*p).*slot = got;
  p->Path = path;
  return p;
}

// Quits the output or input plug-ins (kind names them in the trace) and unloads their libraries.
template <typename W>
void QuitAndUnload(std::vector<std::unique_ptr<W>>& plugins, const char* kind) {
  // Each plug-in's Quit runs before its library is closed. The wrappers are destroyed only by the
  // clear after the loop.
  for (const auto& p : plugins) {
    PTrace(QStringLiteral("Going to quit %1 plugin ").arg(QLatin1StringView(kind)) + p->Path);
    if (p->Module->Quit) p->Module->Quit();
    PTrace(QStringLiteral("Going to unload ") + p->Path);
    ::dlclose(p->Library);
  }
  plugins.clear();
}
}  // namespace

// ---- loading ----------------------------------------------------------------------------

void TWAPluginEngine::TImpl::LoadPlugins() {
  // Hidden files are included. Sorting by name without regard to case fixes the load order within
  // each kind.
  const QFileInfoList entries =
      QDir(pluginFolder).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name | QDir::IgnoreCase);
  const cdz_hwnd mainWindow = self->MainWindow();
  // Pass 1 loads input and output plug-ins, and pass 2 loads general, visualisation and DSP ones.
  // So every input and output module has had Init before any general plug-in's init runs.
  for (int pass = 1; pass <= 2; ++pass) {
    for (const QFileInfo& fi : entries) {
      const QString name = fi.fileName();
      // Only files ending in .so are used. The kind is the text before the first underscore, in
      // upper case: "in_mp3.so" gives "IN". Files without an underscore are skipped.
      if (fi.suffix().compare(QLatin1String("so"), Qt::CaseInsensitive) != 0) continue;
      const int underscore = name.indexOf(QLatin1Char('_'));
      if (underscore < 0) continue;
      const QString kind = name.left(underscore).toUpper();
      const QString path = fi.absoluteFilePath();
      if (pass == 1 && kind == QLatin1String("IN")) {
        auto p = LoadWrapped(self, path, "winampGetInModule2", &TWAInputPlugin::Module);
        if (!p) continue;
        In_Module* m = p->Module;
        // The host fields are filled before Init, so the module can use them while it initialises.
        m->hMainWindow = mainWindow;
        m->hDllInstance = p->Library;
        m->outMod = nullptr;
        m->host = PluginHost();
        if (m->Init) m->Init();
        InstallInputCallbacks(m);
        // The extension list is read after Init, once the module has had the chance to set it up.
        p->ReadExtensions();
        // This library goes to the front of inputs; the others keep their alphabetical order
        // behind it.
        if (name.compare(QLatin1String("IN_CDREADER.SO"), Qt::CaseInsensitive) == 0)
          inputs.insert(inputs.begin(), std::move(p));
        else
          inputs.push_back(std::move(p));
      } else if (pass == 1 && kind == QLatin1String("OUT")) {
        auto p = LoadWrapped(self, path, "winampGetOutModule", &TWAOutputPlugin::Module);
        if (!p) continue;
        Out_Module* m = p->Module;
        m->hMainWindow = mainWindow;
        m->hDllInstance = p->Library;
        m->host = PluginHost();
        if (m->Init) m->Init();
        outputs.push_back(std::move(p));
      } else if (pass == 2 && kind == QLatin1String("GEN")) {
        auto p = LoadWrapped(self, path, "winampGetGeneralPurposePlugin", &TWAGenPlugin::Module);
        if (!p) continue;
        winampGeneralPurposePlugin* m = p->Module;
        m->hwndParent = mainWindow;
        m->hDllInstance = p->Library;
        m->host = PluginHost();
        // General plug-ins are stored before their init is called, unlike input and output ones.
        generals.push_back(std::move(p));
        if (m->init) m->init();
      } else if (pass == 2 && kind == QLatin1String("VIS")) {
        auto p = LoadWrapped(self, path, "winampVisGetHeader", &TWAVisPlugin::Header);
        if (!p) continue;
        // No visualisation module is selected yet (-1).
        p->ModuleCount = CountModules<winampVisHeader, winampVisModule>(p->Header);
        p->SelectedIndex = -1;
        visPlugins.push_back(std::move(p));
      } else if (pass == 2 && kind == QLatin1String("DSP")) {
        auto p = LoadWrapped(self, path, "winampDSPGetHeader2", &TWADSPPlugin::Header);
        if (!p) continue;
        p->ModuleCount = CountModules<winampDSPHeader, winampDSPModule>(p->Header);
        // One empty slot per module; GetModule creates each wrapper on first use.
        p->Modules.resize(static_cast<size_t>(p->ModuleCount));
        dspPlugins.push_back(std::move(p));
      }
    }
  }
}

// ---- freeing ----------------------------------------------------------------------------

void TWAPluginEngine::TImpl::FreePlugins() {
  {
    // activeDSP is cleared under the write lock of dspLock, so code reading it under that lock
    // never sees it half cleared.
    TWriteLock lock(dspLock);
    activeDSP.clear();
  }
  dspModules.clear();
  // General, visualisation and DSP libraries stay loaded until the process ends: their
  // modules may have left threads or windows behind that still run their code.
  for (const auto& p : generals) {
    PTrace(QStringLiteral("Going to quit general plugin ") + p->Path);
    if (p->Module->quit) p->Module->quit();
  }
  generals.clear();
  visPlugins.clear();
  // Only DSP modules whose Init was called get Quit.
  for (const auto& p : dspPlugins)
    for (auto& m : p->Modules)
      if (m && m->Initialised) m->Quit();
  dspPlugins.clear();
  // Outputs are quit and unloaded before inputs.
  QuitAndUnload(outputs, "output");
  QuitAndUnload(inputs, "input");
}

// ---- input plug-ins ---------------------------------------------------------------------

QString TWAInputPlugin::Description() const { return ModuleText(Module->description); }
void TWAInputPlugin::About() {
  if (Module->About) Module->About(Engine->DialogParent());
}
// Configuration can change the module's extension list, so it is read again afterwards.
void TWAInputPlugin::Configure() {
  if (Module->Config) Module->Config(Engine->DialogParent());
  ReadExtensions();
}

// Example: "MP3;MP2\0MPEG audio\0\0" gives Extensions MP3 and MP2, each with the name "MPEG
// audio", and the empty third string ends the loop.
void TWAInputPlugin::ReadExtensions() {
  Extensions.clear();
  ExtensionNames.clear();
  const char* text = Module->FileExtensions;
  if (!text) return;
  constexpr int Limit = 10240;
  // The strings come in pairs (extensions, description); an empty string ends them. Nothing
  // at or past byte 10240 is read.
  auto readString = [&](int& pos, QByteArray& out) {
    // Returns false when byte 10240 is reached without a terminator; the text read up to there is
    // still stored in out.
    const int start = pos;
    while (pos < Limit && text[pos] != '\0') ++pos;
    out = QByteArray(text + start, pos - start);
    const bool ended = pos < Limit;
    if (ended) ++pos;
    return ended;
  };
  int pos = 0;
  for (;;) {
    QByteArray exts, desc;
    // An empty extensions string is the terminator.
    if (!readString(pos, exts) || exts.isEmpty()) break;
    // When the description runs into the limit, its pairs are still added and then reading stops.
    const bool more = readString(pos, desc);
    const QString name = QString::fromUtf8(desc);
    for (const QString& e : QString::fromUtf8(exts).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
      Extensions.append(e);
      ExtensionNames.append(name);
    }
    if (!more) break;
  }
}

bool TWAInputPlugin::Accepts(const QString& path) const {
  // The module's own test comes first; the extension list is only consulted when it declines or is
  // absent.
  if (Module->IsOurFile && Module->IsOurFile(path.toUtf8().constData())) return true;
  return ExtensionListed(Extensions, path);
}

bool TWAInputPlugin::ExtensionListed(const QStringList& extensions, const QString& path) {
  // A dot inside a folder name does not count: "/music/a.b/track" has no extension, while
  // "song.Mp3" gives "MP3".
  const int dot = path.lastIndexOf(QLatin1Char('.'));
  const int slash = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
  if (dot < 0 || dot < slash) return false;
  const QString ext = path.mid(dot + 1).toUpper();
  for (const QString& item : extensions) {
    const QString upper = item.toUpper();
    if (upper == ext) return true;
    // Items that still hold several extensions separated by ";" are split and searched too.
    if (upper.contains(QLatin1Char(';')) && upper.split(QLatin1Char(';')).contains(ext)) return true;
  }
  return false;
}

// The equalizer and the visualisation ring are reset before the module's Stop.
void TWAInputPlugin::StopPlayback() {
  PTrace(QStringLiteral("Going to stop playback in dll: ") + Path);
  TWAPluginEngine::TImpl* d = Engine->Impl();
  d->ResetEqualizer();
  d->EmptyVisRing();
  if (Module->Stop) Module->Stop();
  // The decoding thread has ended: messages it posted belong to a track that is over.
  ++d->playGeneration;
}

// ---- output and general plug-ins --------------------------------------------------------

QString TWAOutputPlugin::Description() const { return ModuleText(Module->description); }
void TWAOutputPlugin::About() {
  if (Module->About) Module->About(Engine->DialogParent());
}
void TWAOutputPlugin::Configure() {
  if (Module->Config) Module->Config(Engine->DialogParent());
}

QString TWAGenPlugin::Description() const { return ModuleText(Module->description); }
void TWAGenPlugin::Configure() {
  if (Module->config) Module->config();
}

// ---- DSP plug-ins -----------------------------------------------------------------------

QString TWADSPPlugin::Description() const { return ModuleText(Header->description); }

// Returns null for an index outside 0..ModuleCount-1 or when the header gives no module; in that
// case the slot stays empty and is asked for again on the next call. A module that is found is
// wrapped once and cached, and later calls return the same wrapper.
TWADSPModule* TWADSPPlugin::GetModule(int index) {
  if (index < 0 || index >= ModuleCount) return nullptr;
  std::unique_ptr<TWADSPModule>& slot = Modules[static_cast<size_t>(index)];
  if (!slot) {
    winampDSPModule* m = Header->getModule ? Header->getModule(index) : nullptr;
    if (!m) return nullptr;
    // The host fields are filled once, when the module is first wrapped.
    m->hwndParent = Engine->MainWindow();
    m->hDllInstance = Library;
    m->host = PluginHost();
    slot = std::make_unique<TWADSPModule>();
    slot->Index = index;
    slot->Module = m;
    slot->Plugin = this;
  }
  return slot.get();
}

QString TWADSPModule::Description() const { return Module ? ModuleText(Module->description) : QString(); }
void TWADSPModule::Configure() {
  if (Module && Module->Config) Module->Config(Module);
}

// Initialised is set before anything is called, so a second call returns true without calling Init
// again, whatever the first call returned. The module's Init reports success with 0.
bool TWADSPModule::Init() {
  if (Initialised) return true;
  Initialised = true;
  if (!Module) return false;
  return Module->Init ? Module->Init(Module) == 0 : true;
}

// Initialised is cleared whether or not the module has a Quit.
void TWADSPModule::Quit() {
  if (Module && Module->Quit) Module->Quit(Module);
  Initialised = false;
}
