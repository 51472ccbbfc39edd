/*
 * This entry point hands its arguments to RunRegisteredTests and returns that call's exit code.
 */
#include "common/qt_test_registry.h"
#include "views_test.h"

int main(int argc, char** argv) { return velmora::test::RunRegisteredTests(argc, argv); }
