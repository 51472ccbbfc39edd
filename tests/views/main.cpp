#include <QtTest>

#include "kit/application.h"
#include "views_test.h"

namespace velmora::test {
std::vector<TestFactory>& TestRegistry() {
  static std::vector<TestFactory> registry;
  return registry;
}
}  // namespace velmora::test

int main(int argc, char** argv) {
  velmora::TMApplication app(argc, argv);
  int failed = 0;
  for (const auto& make : velmora::test::TestRegistry()) {
    const std::unique_ptr<QObject> test = make();
    failed += QTest::qExec(test.get(), argc, argv);
  }
  return failed == 0 ? 0 : 1;
}
