/*
 * Checks how error texts are built and reported. FormatError takes a leading number off a message
 * as its code, fills the first "~" with the quoted argument and appends a code line naming the
 * module. TError records keep their own error and also update the global one. Error, Raise and
 * HandleException decide whether a message box appears, and with which text and sound. BoxText
 * shortens long box texts, and the system-error helpers append the reason for an errno. Boxes are
 * captured by test::InstalledInteraction, so each test reads them from its own ui object.
 */
#include "support/error.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "common/scripted_interaction.h"
#include "common/temp_dir.h"
#include "support/exception.h"
#include "support/message_box.h"

namespace velmora {
namespace {

// The code comes from a leading run of digits followed by a blank, and the code line pads it to
// three digits: "2 …" gives "Code: 002", while 1234 stays four digits. Text without such a number
// keeps all its characters and gets 7777; this covers letters, "12x", a leading blank and a number
// too large for the code. Code 65535 yields the bare text with no code line at all.
TEST(FormatError, CodeTextAndCodeLine) {
  const struct {
    const char* message;
    const char* argument;
    std::int32_t code;
    std::string text;
  } cases[] = {
      {"523 File does not exist: ", "/tmp/x.jpg", 523,
       "File does not exist: /tmp/x.jpg\r\n(velmora, Code: 523)"},
      {"2 Unable to load library ~", "x.so", 2, "Unable to load library \"x.so\"\r\n(velmora, Code: 002)"},
      {"please select a method for batch processing.", "", 7777,
       "please select a method for batch processing.\r\n(velmora, Code: 7777)"},
      {"65535 word", "", 65535, "word"},
      {"12 twelve", "", 12, "twelve\r\n(velmora, Code: 012)"},
      {"1234 four digits", "", 1234, "four digits\r\n(velmora, Code: 1234)"},
      {"0 zero", "", 0, "zero\r\n(velmora, Code: 000)"},
      {"abc", "", 7777, "abc\r\n(velmora, Code: 7777)"},
      {"", "", 7777, "\r\n(velmora, Code: 7777)"},
      {"12x not a number", "", 7777, "12x not a number\r\n(velmora, Code: 7777)"},
      {" 5 leading blank", "", 7777, " 5 leading blank\r\n(velmora, Code: 7777)"},
      {"99999999999 too large", "", 7777, "99999999999 too large\r\n(velmora, Code: 7777)"},
      // Only the first "~" takes the argument.
      {"7 Library entry ~ not found ~", "WxInitDll", 7,
       "Library entry \"WxInitDll\" not found ~\r\n(velmora, Code: 007)"},
      // A text that went through once is not marked a second time (but loses its code).
      {"File does not exist: /x\r\n(velmora, Code: 523)", "", 7777,
       "File does not exist: /x\r\n(velmora, Code: 523)"},
      // A parenthesis alone does not count as a code line.
      {"5 size (too large)", "", 5, "size (too large)\r\n(velmora, Code: 005)"},
  };
  // The message is streamed into each expectation so that a failing row names its own case.
  for (const auto& c : cases) {
    const ErrorRecord r = FormatError(c.message, c.argument, "velmora");
    EXPECT_EQ(r.code, c.code) << c.message;
    EXPECT_EQ(r.text, c.text) << c.message;
  }
}

TEST(TError, EveryRecordUpdatesTheGlobalOne) {
  TError own;
  // A record made without a name takes the module name "test_support", which is the test program's
  // file name as ModuleFileName reports it in files_test.
  EXPECT_EQ(own.ModuleName(), "test_support");
  EXPECT_EQ(own.Code(), 0);
  EXPECT_EQ(own.Text(), "0000 no error.");

  own.SetError("313 no mask available.");
  EXPECT_EQ(own.Code(), 313);
  // SetError on any record also copies its code and text into GlobalError, which is what
  // LastErrorCode reads.
  EXPECT_EQ(GlobalError().Code(), 313);
  EXPECT_EQ(GlobalError().Text(), own.Text());
  EXPECT_EQ(LastErrorCode(), 313);

  TError other;
  other.SetError("645 no source image!");
  EXPECT_EQ(LastErrorCode(), 645);
  EXPECT_EQ(own.Code(), 313);  // a record keeps its own error

  own.Clear();
  EXPECT_EQ(own.Code(), 0);
  EXPECT_EQ(LastErrorCode(), 645);  // clearing is not an error
}

TEST(TError, ErrorShowsOnlyWhenAskedAndBelow9000) {
  test::InstalledInteraction ui;
  SetApplicationTitle("Velmora test");
  TError rec;
  std::vector<std::pair<std::string, std::int32_t>> notified;
  // The callback fires on every Error call, shown or not. The four calls below give four
  // notifications but only one box.
  rec.SetOnError([&](const std::string& text, std::int32_t code) { notified.emplace_back(text, code); });

  // Only the callback runs here, because a new record does not show boxes.
  rec.Error("134 invalid index");  // ShowErrors is off at creation
  EXPECT_TRUE(ui.boxes.empty());
  ASSERT_EQ(notified.size(), 1u);
  EXPECT_EQ(notified[0].second, 134);

  rec.SetShowErrors(true);
  // Codes of 9000 and above are not shown even with ShowErrors on. 65535 falls in that range too.
  rec.Error("9000 internal");
  rec.Error("65535 silent");
  EXPECT_TRUE(ui.boxes.empty());
  rec.Error("8999 shown");
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].title, "Velmora test");
  // The box text is the formatted text with the record's module name, plus the "\r\n" that BoxText
  // appends.
  EXPECT_EQ(ui.boxes[0].text, "shown\r\n(test_support, Code: 8999)\r\n");
  EXPECT_EQ(ui.boxes[0].buttons, std::vector<std::string>{"ok"});
  EXPECT_EQ(ui.boxes[0].sound, MsgSound::Error);
  EXPECT_EQ(notified.size(), 4u);
  // The application title is process-wide, so it is reset for the tests that follow.
  SetApplicationTitle("Velmora");
}

TEST(TError, RaiseThrowsTheTextWithoutShowing) {
  test::InstalledInteraction ui;
  TError rec;
  rec.SetShowErrors(true);
  try {
    // Raise formats the message like FormatError, with the argument in quotes. It throws the
    // result instead of showing it and still records code 2 as the last error.
    rec.Raise("2 Unable to load library ~", "imageio.so");
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Unable to load library \"imageio.so\"\r\n(test_support, Code: 002)");
  }
  EXPECT_TRUE(ui.boxes.empty());
  // Raising leaves the record's ShowErrors setting as it was.
  EXPECT_TRUE(rec.ShowErrors());
  EXPECT_EQ(LastErrorCode(), 2);
}

// KtException is shown with the warning sound and Exception with the error sound; text and title
// are the same. An exception of any other type becomes "unknown error." with code 7777.
TEST(HandleException, NoticeAndErrorDifferOnlyInSound) {
  test::InstalledInteraction ui;
  GlobalError().SetShowErrors(true);
  HandleException(KtException("result image not found."));
  HandleException(Exception("result image not found."));
  try {
    throw 42;
  } catch (...) {
    HandleCurrentException();
  }
  // After handling, the global record's ShowErrors is expected to be off. Boxes appear all the
  // same, and the next test gets a box without ever turning the flag on.
  EXPECT_FALSE(GlobalError().ShowErrors());
  ASSERT_EQ(ui.boxes.size(), 3u);
  EXPECT_EQ(ui.boxes[0].sound, MsgSound::Warning);
  EXPECT_EQ(ui.boxes[1].sound, MsgSound::Error);
  EXPECT_EQ(ui.boxes[0].text, ui.boxes[1].text);
  EXPECT_EQ(ui.boxes[0].title, ui.boxes[1].title);
  EXPECT_EQ(ui.boxes[0].text, "result image not found.\r\n(test_support, Code: 7777)\r\n");
  EXPECT_EQ(LastErrorCode(), 7777);
  EXPECT_EQ(ui.boxes[2].text, "unknown error.\r\n(test_support, Code: 7777)\r\n");
}

TEST(HandleException, NumberedExceptionKeepsItsCode) {
  test::InstalledInteraction ui;
  // The exception text's own leading number, 878, becomes the code rather than 7777.
  HandleException(Exception("878 unable to overwrite this file: /a/b.jpg"));
  EXPECT_EQ(LastErrorCode(), 878);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, "unable to overwrite this file: /a/b.jpg\r\n(test_support, Code: 878)\r\n");
}

// A box text longer than 456 characters keeps its first 456 and ends in "..." instead of "\r\n".
// With 1000 'x' the result is 456 'x' followed by "...".
TEST(BoxText, LongTextsAreCutAt456Characters) {
  test::InstalledInteraction ui;
  const std::string message(1000, 'x');
  HandleException(Exception(message));
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, std::string(456, 'x') + "...");

  // 454 characters plus "\r\n" make 456, so nothing is cut. With 455 characters the sum is 457, so
  // the cut falls after the "\r" and "..." follows it.
  EXPECT_EQ(BoxText(std::string(454, 'a')), std::string(454, 'a') + "\r\n");  // 456 exactly: not cut
  EXPECT_EQ(BoxText(std::string(455, 'a')), std::string(455, 'a') + "\r...");
  // Characters, not bytes: "ä" is two bytes and is never split.
  std::string umlauts;
  // 500 two-byte characters make 1000 bytes. The cut keeps 456 characters, which is 912 bytes, not
  // 456 bytes.
  for (int i = 0; i < 500; ++i) umlauts += "\xC3\xA4";
  std::string expected;
  for (int i = 0; i < 456; ++i) expected += "\xC3\xA4";
  EXPECT_EQ(BoxText(umlauts), expected + "...");
}

TEST(SystemError, ExplainsTheErrnoOfTheFailedOperation) {
  EXPECT_EQ(SystemErrorLine("Unable to remove: /x", ENOENT),
            "Unable to remove: /x\r\nSystemerror: No such file or directory");
  EXPECT_EQ(SystemErrorSuffix("cannot open", EACCES), "cannot open. (Systemerror: Permission denied)");
  // An errno of 0 adds nothing, so no ". (Systemerror: …)" suffix appears.
  EXPECT_EQ(SystemErrorSuffix("cannot open", 0), "cannot open");
  // The program's own last error number plays no part.
  TError().SetError("523 x");
  errno = ENOTDIR;
  EXPECT_EQ(SystemErrorSuffix("m"), "m. (Systemerror: Not a directory)");
  errno = 0;
  EXPECT_EQ(SystemErrorSuffix("m"), "m");
}

}  // namespace
}  // namespace velmora
