#pragma once
// Reference-counted objects and deferred freeing.
//
// TObjectPlus: an object shared by several owners (threads, lists, pending main-thread calls).
// It starts with one reference, held by whoever created it; AddRef/Release may be called from
// any thread and the last Release deletes it.
//
// TRef<T>: a handle owning one reference to a TObjectPlus; copies add a reference, moves hand
// it over, destruction and reset release it.
//
// TDestroyer: a list of objects to free later. An object that may still be used by a pending
// main-thread call (a callback running right now, a queued call) is handed to Destroyer()
// instead of being deleted; the main thread empties that list when it becomes idle, after the
// pending calls have run.
#include <atomic>
#include <compare>
#include <cstddef>
#include <mutex>
#include <type_traits>
#include <utility>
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

// Owns one reference to a T (a TObjectPlus), or nothing. A raw pointer becomes a handle only
// through Adopt (takes over a reference the caller already holds, such as the first one of a
// new object) or Retain (adds a reference to a borrowed pointer), so each conversion says which
// it is. T may be incomplete where a handle is declared; it must be complete where one is
// copied, reset or destroyed.
template <class T>
class TRef {
 public:
  TRef() noexcept = default;
  TRef(std::nullptr_t) noexcept {}
  ~TRef() { drop(p_); }

  // Takes over a reference the caller holds (e.g. Adopt(new T)); null gives an empty handle.
  [[nodiscard]] static TRef Adopt(T* object) noexcept { return TRef(object); }
  // Adds a reference to object, which the caller only borrows; null gives an empty handle.
  [[nodiscard]] static TRef Retain(T* object) noexcept {
    if (object) object->AddRef();
    return TRef(object);
  }

  TRef(const TRef& other) noexcept : TRef(Retain(other.p_)) {}
  TRef(TRef&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  // From a handle to a derived type.
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  TRef(const TRef<U>& other) noexcept : TRef(Retain(other.get())) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  TRef(TRef<U>&& other) noexcept : p_(other.Detach()) {}

  // By value: a copy takes its reference before the old one is released, so assigning a handle
  // to (a copy of) itself is safe.
  TRef& operator=(TRef other) noexcept {
    swap(other);
    return *this;
  }
  void swap(TRef& other) noexcept { std::swap(p_, other.p_); }

  void reset() noexcept { drop(std::exchange(p_, nullptr)); }
  // Hands the reference to the caller (who must release it) and empties the handle.
  [[nodiscard]] T* Detach() noexcept { return std::exchange(p_, nullptr); }

  T* get() const noexcept { return p_; }
  T* operator->() const noexcept { return p_; }
  T& operator*() const noexcept { return *p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }

  friend bool operator==(const TRef& a, const TRef& b) noexcept { return a.p_ == b.p_; }
  friend bool operator==(const TRef& a, const T* b) noexcept { return a.p_ == b; }
  friend bool operator==(const TRef& a, std::nullptr_t) noexcept { return !a.p_; }
  friend std::strong_ordering operator<=>(const TRef& a, const TRef& b) noexcept {
    return std::compare_three_way()(a.p_, b.p_);
  }

 private:
  explicit TRef(T* adopted) noexcept : p_(adopted) {}
  static void drop(T* object) noexcept {
    static_assert(std::is_base_of_v<TObjectPlus, T>, "TRef holds TObjectPlus objects");
    if (object) object->Release();
  }
  T* p_ = nullptr;
};

// A new T holding its first reference in the returned handle.
template <class T, class... Args>
[[nodiscard]] TRef<T> MakeRef(Args&&... args) {
  return TRef<T>::Adopt(new T(std::forward<Args>(args)...));
}

// Borrowed pointers of a list of handles, for functions that take std::vector<T*>.
template <class T>
std::vector<T*> Borrow(const std::vector<TRef<T>>& refs) {
  std::vector<T*> out;
  out.reserve(refs.size());
  for (const TRef<T>& r : refs) out.push_back(r.get());
  return out;
}

// Handles taking a new reference to each of a list of borrowed pointers (none may be null).
template <class T>
std::vector<TRef<T>> RetainAll(const std::vector<T*>& objects) {
  std::vector<TRef<T>> out;
  out.reserve(objects.size());
  for (T* o : objects) out.push_back(TRef<T>::Retain(o));
  return out;
}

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
