/*
 * Keeps secrets behind a replaceable store. The default store talks to the desktop keychain
 * through QtKeychain. It starts each job on the main thread inside a local event loop with a time
 * limit, so to the caller each job finishes before the call returns. SetSecretStore and
 * SecretStore share one installed store under a mutex, and the keychain store is created on first
 * use.
 */
#include "cdaudio/SecretStore.h"

#include <QEventLoop>
#include <QTimer>
#include <mutex>
#include <qt6keychain/keychain.h>

#include "Comps/MainThread.h"
#include "Comps/Trace.h"

namespace {
const QString kService = QStringLiteral("Cadenzo");

// Runs a keychain job to its end on the main thread (the library's job queue lives there).
bool RunJob(QKeychain::Job& job) {
  bool finished = false;
  // finished and job are captured by reference, so this relies on RunOnMainThread running the
  // lambda before it returns.
  RunOnMainThread([&] {
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
      finished = true;
      loop.quit();
    });
    QTimer::singleShot(TSecretStore::kTimeoutMs, &loop, &QEventLoop::quit);
    job.start();
    // The job may already have finished inside start(); entering exec then would wait for the full
    // timeout.
    if (!finished) loop.exec();
  });
  if (!finished) Trace(QStringLiteral("Secret store: no answer within the time limit"));
  return finished && job.error() == QKeychain::NoError;
}

class TKeychainStore : public TSecretStore {
 public:
  std::optional<QString> Read(const QString& key) override {
    QKeychain::ReadPasswordJob job(kService);
    // The job lives on the stack (or in a unique_ptr in Write), so QtKeychain must not delete it
    // when it finishes.
    job.setAutoDelete(false);
    job.setKey(key);
    if (!RunJob(job)) {
      if (job.error() != QKeychain::EntryNotFound) Trace(QStringLiteral("Secret store: ") + job.errorString());
      return std::nullopt;
    }
    return job.textData();
  }
  bool Write(const QString& key, const QString& value, QString* error) override {
    std::unique_ptr<QKeychain::Job> job;
    if (value.isEmpty()) {
      job = std::make_unique<QKeychain::DeletePasswordJob>(kService);
    } else {
      auto write = std::make_unique<QKeychain::WritePasswordJob>(kService);
      write->setTextData(value);
      job = std::move(write);
    }
    job->setAutoDelete(false);
    job->setKey(key);
    // Removing a key that does not exist counts as success.
    if (RunJob(*job) || (value.isEmpty() && job->error() == QKeychain::EntryNotFound)) return true;
    if (error) *error = job->errorString();
    return false;
  }
};

std::mutex& StoreMutex() {
  static std::mutex m;
  return m;
}
std::shared_ptr<TSecretStore>& Installed() {
  static std::shared_ptr<TSecretStore> store;
  return store;
}
}  // namespace

void SetSecretStore(std::shared_ptr<TSecretStore> store) {
  std::lock_guard lock(StoreMutex());
  Installed() = std::move(store);
}

std::shared_ptr<TSecretStore> SecretStore() {
  std::lock_guard lock(StoreMutex());
  // This also covers SetSecretStore with an empty pointer: the next call installs a fresh keychain
  // store. Callers get a shared copy that stays valid if the store is replaced later.
  if (!Installed()) Installed() = std::make_shared<TKeychainStore>();
  return Installed();
}

QString ProxyPasswordKey() { return QStringLiteral("Proxy/Password"); }
