// The reason a refused login gives: a body read as any JSON value, of which
// only an object's string `message` is taken.
#include "api/refusal.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tarrydex::api {
namespace {

TEST(RefusalReason, OnlyAStringMessageOfAWholeObjectCounts) {
  struct Case {
    std::string body;
    std::string reason;
  };
  const std::string none(kNoRefusalReason);
  const Case cases[] = {
      {R"({"message":"Wrong password"})", "Wrong password"},
      {R"( {"errors":{"email":["taken"]},"message":"Try \"again\" \u00e9"} )", "Try \"again\" \u00e9"},
      {R"({"mess\u0061ge":"escaped name"})", "escaped name"},
      {R"({"message":""})", ""},
      {R"({"message":"first","message":"second"})", "second"},  // the last one decides
      {R"({"message":"first","message":5})", none},
      {R"({"message":5,"message":"second"})", "second"},
      {R"({"message":"a","n":123456789012345678901234567890})", "a"},  // a big integer is still JSON
      {R"({"message":5})", none},
      {R"({"message":null})", none},
      {R"({"message":["a"]})", none},
      {R"({"errors":{}})", none},
      {R"({"data":{"message":"nested"}})", none},
      {R"(["message"])", none},
      {R"("message")", none},
      {"null", none},
      {"", none},
      {"not json", none},
      {R"({"message":"a"} x)", none},         // trailing characters
      {R"({"message":"a","x":[1,]})", none},  // malformed after the message
      {R"({"message":"a",)", none},           // truncated
      {R"({"message":"bad \x escape"})", none},
      {"{\"message\":\"a\",\"x\":" + std::string(3000, '[') + std::string(3000, ']') + "}", none},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal_reason(c.body), c.reason) << c.body;
}

}  // namespace
}  // namespace tarrydex::api
