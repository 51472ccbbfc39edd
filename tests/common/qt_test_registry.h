#pragma once
// A Qt test program of several QObject test classes: each registers itself with
// VELMORA_QT_TEST and RunRegisteredTests() runs them all under the kit's
// application object.
#include <QObject>
#include <QtTest>
#include <functional>
#include <memory>
#include <vector>

#include "kit/application.h"

namespace velmora::test {

using TestFactory = std::function<std::unique_ptr<QObject>()>;

inline std::vector<TestFactory>& TestRegistry() {
  static std::vector<TestFactory> registry;
  return registry;
}

template <class T>
struct RegisterTest {
  RegisterTest() {
    TestRegistry().push_back([] { return std::make_unique<T>(); });
  }
};

inline int RunRegisteredTests(int argc, char** argv) {
  TMApplication app(argc, argv);
  int failed = 0;
  for (const auto& make : TestRegistry()) {
    const std::unique_ptr<QObject> test = make();
    failed += QTest::qExec(test.get(), argc, argv);
  }
  return failed == 0 ? 0 : 1;
}

}  // namespace velmora::test

#define VELMORA_QT_TEST(Class) static const ::velmora::test::RegisterTest<Class> Class##_registered_
