#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <thread>
#include <vector>

#include "Comps/MyUtils.h"

namespace {
std::atomic<int> gDestroyed{0};

struct Counted : TObjectPlus {
  ~Counted() override { ++gDestroyed; }
};
struct Plain {
  ~Plain() { ++gDestroyed; }
};
// Reached through a base that is not TObjectPlus.
struct Interface {
  virtual ~Interface() = default;
};
struct CountedWithInterface : Interface, TObjectPlus {
  ~CountedWithInterface() override { ++gDestroyed; }
};
struct PlainPolymorphic : Interface {
  ~PlainPolymorphic() override { ++gDestroyed; }
};

class MyUtils : public ::testing::Test {
 protected:
  void SetUp() override { gDestroyed = 0; }
};

TEST_F(MyUtils, ReferencesKeepAnObjectAliveUntilTheLastRelease) {
  auto* o = new Counted;
  EXPECT_EQ(o->RefCount(), 1);
  EXPECT_EQ(o->AddRef(), 2);
  {
    TObjectPlusList list;
    list.Add(o);
    list.Add(o);  // each appearance holds a reference
    EXPECT_EQ(o->RefCount(), 4);
    TObjectPlusList copy = list;
    EXPECT_EQ(o->RefCount(), 6);
    TObjectPlusList moved = std::move(copy);
    EXPECT_EQ(o->RefCount(), 6);
    EXPECT_TRUE(list.Remove(o));
    EXPECT_EQ(list.Count(), 1);
    copy = list;  // assigning into a moved-from list
    EXPECT_EQ(o->RefCount(), 6);
  }
  EXPECT_EQ(o->RefCount(), 2);
  EXPECT_EQ(o->Release(), 1);
  EXPECT_EQ(gDestroyed, 0);
  EXPECT_EQ(o->Release(), 0);
  EXPECT_EQ(gDestroyed, 1);
}

TEST_F(MyUtils, FreeObjectReleasesCountedObjectsAndDeletesOthers) {
  Plain* plain = new Plain;
  FreeObject(plain);
  EXPECT_EQ(plain, nullptr);
  EXPECT_EQ(gDestroyed, 1);

  auto* shared = new Counted;
  shared->AddRef();  // someone else still holds it
  Counted* ref = shared;
  FreeObject(ref);
  EXPECT_EQ(ref, nullptr);
  EXPECT_EQ(gDestroyed, 1);
  EXPECT_EQ(shared->RefCount(), 1);

  auto* both = new CountedWithInterface;
  both->AddRef();
  Interface* viaBase = both;
  FreeObject(viaBase);  // must release, not delete
  EXPECT_EQ(gDestroyed, 1);
  EXPECT_EQ(both->RefCount(), 1);

  Interface* other = new PlainPolymorphic;
  FreeObject(other);
  EXPECT_EQ(gDestroyed, 2);

  Plain* none = nullptr;
  FreeObject(none);
  shared->Release();
  both->Release();
  EXPECT_EQ(gDestroyed, 4);
}

struct CountedChild : Counted {};

// Each handle owns one reference: copies add one, moves hand it over, and the object goes
// exactly once (ASan reports a second delete) when the last handle lets go.
TEST_F(MyUtils, HandlesOwnOneReferenceEach) {
  auto* raw = new Counted;
  {
    TRef<Counted> a = TRef<Counted>::Adopt(raw);  // takes the first reference, adds none
    EXPECT_EQ(raw->RefCount(), 1);
    TRef<Counted> b = a;
    EXPECT_EQ(raw->RefCount(), 2);
    TRef<Counted> c = std::move(b);
    EXPECT_FALSE(b);
    EXPECT_EQ(raw->RefCount(), 2);
    b = c;  // copy-assign into an empty handle
    EXPECT_EQ(raw->RefCount(), 3);
    c = c;  // self-assignment keeps the reference
    EXPECT_EQ(raw->RefCount(), 3);
    c = std::move(b);  // the moved-in reference replaces c's own
    EXPECT_EQ(raw->RefCount(), 2);
    EXPECT_TRUE(a == c && a == raw && a.get() == raw && &*a == raw && a.operator->() == raw);
    EXPECT_TRUE(b == nullptr);
    a.reset();
    EXPECT_FALSE(a);
    EXPECT_EQ(gDestroyed, 0);
  }
  EXPECT_EQ(gDestroyed, 1);

  // Retain adds a reference to a borrowed pointer; Detach hands one back to the caller.
  auto* borrowed = new Counted;
  {
    TRef<Counted> r = TRef<Counted>::Retain(borrowed);
    EXPECT_EQ(borrowed->RefCount(), 2);
    TRef<Counted> other = MakeRef<Counted>();
    EXPECT_NE(r, other);
    EXPECT_TRUE((r < other) != (other < r));
    other = r;  // releases (and deletes) the made object
    EXPECT_EQ(gDestroyed, 2);
    Counted* detached = other.Detach();
    EXPECT_FALSE(other);
    EXPECT_EQ(detached, borrowed);
    EXPECT_EQ(borrowed->RefCount(), 3);
    detached->Release();
  }
  EXPECT_EQ(borrowed->RefCount(), 1);
  borrowed->Release();
  EXPECT_EQ(gDestroyed, 3);

  // A handle to a derived type converts, copying or moving its reference.
  TRef<CountedChild> child = MakeRef<CountedChild>();
  TRef<Counted> base = child;
  EXPECT_EQ(child->RefCount(), 2);
  TRef<Counted> moved = std::move(child);
  EXPECT_EQ(base->RefCount(), 2);
  base.reset();
  moved.reset();
  EXPECT_EQ(gDestroyed, 4);

  // Handles in a container: each element one reference.
  std::vector<TRef<Counted>> list(3, MakeRef<Counted>());
  EXPECT_EQ(list[0]->RefCount(), 3);
  std::vector<Counted*> view = Borrow(list);  // adds no reference
  EXPECT_EQ(view[2]->RefCount(), 3);
  std::vector<TRef<Counted>> again = RetainAll(view);  // one more each
  EXPECT_EQ(view[0]->RefCount(), 6);
  list.clear();
  EXPECT_EQ(view[0]->RefCount(), 3);
  again.clear();
  EXPECT_EQ(gDestroyed, 5);
}

// An object whose destructor hands another object to the same list.
struct Chained {
  TDestroyer& destroyer;
  explicit Chained(TDestroyer& d) : destroyer(d) {}
  ~Chained() {
    ++gDestroyed;
    destroyer.Add(new Plain);
  }
};

TEST_F(MyUtils, DestroyerFreesEverythingAddedFromSeveralThreadsExactlyOnce) {
  TDestroyer destroyer;
  constexpr int kThreads = 4, kEach = 2000;
  std::atomic<bool> adding{true};
  std::thread freer([&] {
    while (adding) destroyer.FreeAll();
  });
  std::vector<std::thread> adders;
  for (int t = 0; t < kThreads; ++t)
    adders.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        if ((i + t) % 3 == 0) {
          destroyer.Add(new Plain);
        } else {
          auto* c = new Counted;
          c->AddRef();  // released by the list, then by this thread: whichever is last frees it
          destroyer.Add(c);
          c->Release();
        }
      }
    });
  for (std::thread& t : adders) t.join();
  adding = false;
  freer.join();
  destroyer.Add(new Chained(destroyer));
  destroyer.FreeAll();
  EXPECT_EQ(destroyer.Count(), 0);
  EXPECT_EQ(gDestroyed, kThreads * kEach + 2);
}
}  // namespace

namespace {
// The main thread empties the process's list when its event loop is about to wait.
TEST_F(MyUtils, ProcessListIsEmptiedWhenTheMainThreadGoesIdle) {
  Destroyer().Add(new Plain);
  Destroyer().Add(new Counted);
  EXPECT_EQ(gDestroyed, 0);
  QEventLoop loop;
  QTimer::singleShot(50, &loop, &QEventLoop::quit);
  loop.exec();
  EXPECT_EQ(gDestroyed, 2);
  EXPECT_EQ(Destroyer().Count(), 0);
}
}  // namespace
