#pragma once
// Reference-counted objects and deferred freeing.
//
// TObjectPlus: an object shared by several owners (threads, lists, pending main-thread calls).
// It starts with one reference, held by whoever created it; AddRef/Release may be called from
// any thread and the last Release deletes it.
//
// TDestroyer: a list of objects to free later. An object that may still be used by a pending
// main-thread call (a callback running right now, a queued call) is handed to Destroyer()
// instead of being deleted; the main thread empties that list when it becomes idle, after the
// pending calls have run.
#include <atomic>
#include <mutex>
#include <type_traits>
#include <vector>

class TObjectPlus {
 public:
  TObjectPlus() = default;
  virtual ~TObjectPlus() = default;
  TObjectPlus(const TObjectPlus&) = delete;
  TObjectPlus& operator=(const TObjectPlus&) = delete;

  // Both return the count after the change; Release deletes the object when it reaches 0.
  int AddRef();
  int Release();
  int RefCount() const { return refs_.load(std::memory_order_acquire); }

 private:
  std::atomic<int> refs_{1};
};

// A list holding one reference to each of its items (an item may appear more than once; each
// appearance holds its own reference). Not locked: guard it like any other container.
class TObjectPlusList {
 public:
  TObjectPlusList() = default;
  ~TObjectPlusList();
  TObjectPlusList(const TObjectPlusList& other);
  TObjectPlusList& operator=(const TObjectPlusList& other);
  TObjectPlusList(TObjectPlusList&& other) noexcept;
  TObjectPlusList& operator=(TObjectPlusList&& other) noexcept;

  void Add(TObjectPlus* object);  // takes a new reference (null is ignored)
  // Removes the first appearance and releases its reference; false when absent.
  bool Remove(TObjectPlus* object);
  void Delete(int index);  // removes the item at index and releases it
  void Clear();
  int IndexOf(const TObjectPlus* object) const;
  int Count() const { return static_cast<int>(items_.size()); }
  TObjectPlus* operator[](int index) const { return items_[static_cast<size_t>(index)]; }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

 private:
  std::vector<TObjectPlus*> items_;
};

// Clears ref, then releases the object when it is a TObjectPlus and deletes it otherwise.
template <typename T>
void FreeObject(T*& ref) {
  T* object = ref;
  ref = nullptr;
  if (!object) return;
  if constexpr (std::is_base_of_v<TObjectPlus, T>) {
    object->Release();
  } else if constexpr (std::is_polymorphic_v<T>) {
    // The static type may be another base of a reference-counted object.
    if (auto* counted = dynamic_cast<TObjectPlus*>(object))
      counted->Release();
    else
      delete object;
  } else {
    delete object;
  }
}

class TDestroyer {
 public:
  TDestroyer() = default;
  ~TDestroyer();  // frees what is left
  TDestroyer(const TDestroyer&) = delete;
  TDestroyer& operator=(const TDestroyer&) = delete;

  // Takes over the object (or the caller's reference to a TObjectPlus); FreeAll frees it as
  // FreeObject would. Any thread.
  template <typename T>
  void Add(T* object) {
    if (!object) return;
    addEntry({object, [](void* p) {
                T* typed = static_cast<T*>(p);
                FreeObject(typed);
              }});
  }
  // Frees every object added so far, including those added by the destructors it runs. Any thread.
  void FreeAll();
  int Count() const;

 private:
  struct Entry {
    void* object;
    void (*free)(void*);
  };
  void addEntry(Entry e);

  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
};

// The process's deferred-free list. Once an application object exists, the first Add made on
// the main thread hooks FreeAll to the main thread's idle moments (the event loop about to wait).
TDestroyer& Destroyer();
// Hooks Destroyer().FreeAll to the main thread's idle moments now (main thread, application
// object required); later calls do nothing.
void InstallDestroyerIdleHook();
