#pragma once
// The kit's tests are several QObject test classes in one program; each registers
// itself with VELMORA_KIT_TEST and main() runs them all under the kit's application object.
#include "common/qt_test_registry.h"

#define VELMORA_KIT_TEST(Class) VELMORA_QT_TEST(Class)
