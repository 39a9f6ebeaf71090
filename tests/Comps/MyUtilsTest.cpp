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
