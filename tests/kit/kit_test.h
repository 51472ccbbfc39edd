#pragma once
// The kit's tests are several QObject test classes in one program; each registers
// itself here and main() runs them all under the kit's application object.
#include <QObject>
#include <functional>
#include <memory>
#include <vector>

namespace velmora::test {

using TestFactory = std::function<std::unique_ptr<QObject>()>;
std::vector<TestFactory>& TestRegistry();

template <class T>
struct RegisterTest {
  RegisterTest() {
    TestRegistry().push_back([] { return std::make_unique<T>(); });
  }
};

}  // namespace velmora::test

#define VELMORA_KIT_TEST(Class) static const ::velmora::test::RegisterTest<Class> Class##_registered_
