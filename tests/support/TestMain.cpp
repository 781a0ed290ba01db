// The test programs' main: the folders the tests read (TL_SOURCE_DIR, the source tree) and
// run (TL_BINARY_DIR, the build tree) default to the ones this program was built from, so a
// test program started by hand finds its data as it does under ctest. Set, they win.
#include <cstdlib>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    setenv("TL_SOURCE_DIR", TL_TEST_SOURCE_DIR, 0);
    setenv("TL_BINARY_DIR", TL_TEST_BINARY_DIR, 0);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
