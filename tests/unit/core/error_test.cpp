/*
 * Checks how an Error grows and how it reads back. Each context() call puts a new message in front
 * and pushes the earlier ones down into the causes, newest first; report() prints that chain as
 * text. Result and Status carry such an Error in place of a value and test false when they do.
 */
#include "core/error.hpp"

#include <gtest/gtest.h>

#include "core/result.hpp"

namespace tarrydex {
namespace {

TEST(ErrorReport, Formats) {
  struct Case {
    const char* name;
    Error error;
    const char* expected;
  };
  // The last context() gives the headline, so the numbered causes run backwards through the calls:
  // 0 is middle, 1 is inner.
  Error two = Error("inner").context("middle").context("Failed to parse ideas response");
  Error multi = Error("line one\nline two").context("outer");
  Error multi_numbered = Error("a\nb").context("c").context("top");
  const Case cases[] = {
      {"no cause", Error("Not logged in."), "Error: Not logged in.\n"},
      {"one cause", Error("connection refused").context("Failed to open cache database"),
       "Error: Failed to open cache database\n\nCaused by:\n    connection refused\n"},
      {"two causes", two,
       "Error: Failed to parse ideas response\n\nCaused by:\n    0: middle\n    1: inner\n"},
      {"multi-line single", multi, "Error: outer\n\nCaused by:\n    line one\n    line two\n"},
      {"multi-line numbered", multi_numbered, "Error: top\n\nCaused by:\n    0: c\n    1: a\n       b\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.report(), c.expected) << c.name;
}

TEST(ErrorReport, TenOrMoreCausesStayRightAligned) {
  Error e("0");
  // Eleven wraps leave 11 as the message and the causes 10 down to 0, so cause 9 reads 1 and cause
  // 10 reads 0. Numbers are padded to five columns: four spaces before 9, three before 10.
  for (int i = 1; i <= 11; ++i) e = std::move(e).context(std::to_string(i));
  const std::string r = e.report();
  EXPECT_NE(r.find("\n    9: 1\n"), std::string::npos) << r;
  EXPECT_NE(r.find("\n   10: 0\n"), std::string::npos) << r;
}

TEST(ErrorValue, ApiKindSurvivesContext) {
  Error e = Error::api(ApiErrorKind::Unauthorized, "Unauthorized").context("Failed to fetch");
  EXPECT_TRUE(e.is_api(ApiErrorKind::Unauthorized));
  EXPECT_FALSE(e.is_api(ApiErrorKind::NotFound));
  EXPECT_EQ(e.message(), "Failed to fetch");
  ASSERT_EQ(e.causes().size(), 1u);
  EXPECT_EQ(e.causes()[0], "Unauthorized");
  EXPECT_FALSE(Error("plain").api_kind().has_value());
}

TEST(ResultValue, CarriesValueOrWrappedError) {
  Result<int> ok = 5;
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, 5);
  Result<int> bad = Error("low");
  // Wrapping a failed Result wraps the Error inside it: high becomes the message and low its only
  // cause.
  Result<int> wrapped = std::move(bad).context("high");
  ASSERT_FALSE(wrapped);
  EXPECT_EQ(wrapped.error().message(), "high");
  EXPECT_EQ(wrapped.error().causes().at(0), "low");
  Status s = Error("x");
  EXPECT_FALSE(s);
  EXPECT_TRUE(Status{});
}

TEST(OsErrorText, NamesMessageAndNumber) {
  EXPECT_EQ(os_error_text(2), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace tarrydex
