#pragma once
// Passwords (the HTTP proxy's) live in the desktop's secret service, never in the settings file.
// The program reaches the service through this interface; tests install a store of their own.
//
// Threads: any thread. The desktop store runs its requests on the main thread and waits for
// them (at most kTimeoutMs); without a reachable secret service a read gives nothing.
#include <QString>
#include <memory>
#include <optional>

class TSecretStore {
 public:
  static constexpr int kTimeoutMs = 10000;
  virtual ~TSecretStore() = default;
  // The secret under key, none when there is none or the store cannot be reached.
  virtual std::optional<QString> Read(const QString& key) = 0;
  // Stores (an empty value removes the key). False with the reason in error when it failed.
  virtual bool Write(const QString& key, const QString& value, QString* error) = 0;
};

// Installs the store (empty: the desktop's secret service through QtKeychain).
void SetSecretStore(std::shared_ptr<TSecretStore> store);
std::shared_ptr<TSecretStore> SecretStore();

// The key of the proxy password ("Proxy/Password", service "Cadenzo").
QString ProxyPasswordKey();
