// Which paper names the CUPS layer takes as a page: a size that no printer holds keeps the
// toolkit's page rather than laying a bill out kilometres wide.
#include <cups/cups.h>

#include <gtest/gtest.h>

#include "platform/cups/cups_printers.hpp"
#include "printer_listener.hpp"
#include "private_cups.hpp"

namespace {

struct Size {
  const char* name;
  int width = 0;  // hundredths of a millimetre; 0 when the name gives no page
  int length = 0;
};

}  // namespace

TEST(PaperSize, OnlySizesAPrinterHoldsMakeAPage) {
  for (const Size& c : {
           Size{"om_80x200mm_80x200mm", 8000, 20000},       // a receipt roll
           Size{"iso_a4_210x297mm", 21000, 29700},
           Size{"na_letter_8.5x11in", 21590, 27940},
           Size{"Custom.80x3276mm", 8000, 327600},          // the long receipt thermal drivers offer
           Size{"om_tape_6x30mm", 600, 3000},               // the narrowest label tape
           Size{"oe_roll_64x200in", 162560, 508000},        // the widest roll, the longest page
           Size{"om_tape_5x30mm"},                          // narrower than any tape
           Size{"oe_roll_65x200in"},                        // wider than any roll
           Size{"oe_roll_64x201in"},                        // longer than a page may be
           Size{"783647x14A"},                              // about 19.9 km wide
           Size{"custom_huge_100000x10in"},
           Size{"0x0mm"},
           Size{"oe_80x200mm"},                             // not a paper's name at all
           Size{""},
       }) {
    SCOPED_TRACE(c.name);
    auto paper = platform::cups::paper_named(c.name);
    if (c.width == 0) {
      EXPECT_FALSE(paper) << paper->width << "x" << paper->length;
      continue;
    }
    ASSERT_TRUE(paper);
    EXPECT_EQ(paper->width, c.width);
    EXPECT_EQ(paper->length, c.length);
  }
}

TEST(PaperSize, AQueueWhoseDefaultNoPrinterHoldsKeepsTheToolkitsPage) {
  printing_test::PrivateCups cups;
  printing_test::PrinterListener printer;
  cupsSetServer(cups.socket_path().c_str());
  cups.add_queue("huge", printer.port(), "783647x14A");
  cups.add_queue("roll", printer.port(), "om_80x200mm_80x200mm");
  EXPECT_FALSE(platform::cups::default_media("huge"));
  auto roll = platform::cups::default_media("roll");
  ASSERT_TRUE(roll);
  EXPECT_EQ(roll->width, 8000);
  cupsSetServer(nullptr);
}
