// GoogleTest entry for the page tests: GTK needs a display, which test listing does not.
#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "page tests: cannot open a display (run under xvfb-run)\n");
    return 1;
  }
  return RUN_ALL_TESTS();
}
