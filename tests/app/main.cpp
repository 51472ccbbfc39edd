/*
 * Hands the command line to RunRegisteredTests and returns its exit code, running the registered
 * test classes.
 */
#include "common/qt_test_registry.h"

int main(int argc, char** argv) { return velmora::test::RunRegisteredTests(argc, argv); }
