// The built-in schema document, loaded into registries of its own (the
// process-wide registry is not touched).
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "rpjson/functions.h"
#include "rpjson/registry.h"

namespace {

// Loads the built-in schema text into a registry and pins down what comes out of it. The fixture
// gives each test a fresh registry that has already taken in the text once, so the tests only look
// things up or load again. They check the text itself, the size and type names of the result,
// chosen entries, and that a second load leaves both maps as they were.
class BuiltinSchema : public ::testing::Test {
 protected:
  void SetUp() override {
    text_ = GetJsonDataFile();
    // A fatal failure here or on the load makes gtest skip the test body.
    ASSERT_FALSE(text_.empty());
    ASSERT_EQ(registry_.GetFromString(text_.c_str()), 0);
  }
  std::string text_;
  ClassDataType registry_;
};

TEST_F(BuiltinSchema, TextIsPlainAsciiAndStable) {
  // Reading as unsigned char matters: where char is signed, a byte such as 0xE4 would be negative
  // and pass the 0x80 limit. A NUL would end the text early for the loaders, which get only
  // c_str().
  for (unsigned char c : text_) {
    ASSERT_NE(c, 0);
    ASSERT_LT(c, 0x80);
  }
  EXPECT_NE(text_.compare(0, 3, "\xEF\xBB\xBF"), 0);
  EXPECT_EQ(GetJsonDataFile(), text_);
  EXPECT_EQ(is_string_parse_ok(text_.c_str()), 0);
}

TEST_F(BuiltinSchema, HoldsTheMessageVocabulary) {
  EXPECT_EQ(registry_.functionStructNames.size(), 42u);
  EXPECT_EQ(registry_.structFieldTypes.size(), 38u);
  std::size_t empty = 0;
  std::set<std::string> types;
  for (const auto& entry : registry_.structFieldTypes) {
    if (entry.second.empty()) ++empty;
    for (const auto& field : entry.second) types.insert(field.second);
  }
  EXPECT_EQ(empty, 12u);
  EXPECT_EQ(types, (std::set<std::string>{"int", "string", "double", "long", "unsigned_int",
                                          "unsigned_long"}));
}

TEST_F(BuiltinSchema, KnownFacts) {
  // Compares addresses, so both ids must reach one stored field map, not two equal ones.
  EXPECT_EQ(&registry_.GetOMS(60001), &registry_.GetOMS(60004));
  EXPECT_EQ(registry_.GetOMS(60001).size(), 33u);
  EXPECT_EQ(registry_.GetOMS(50010).size(), 33u);
  EXPECT_EQ(registry_.GetOMS(10006).size(), 7u);
  EXPECT_EQ(registry_.GetOMS(10006).at("error_info"), "string");
  EXPECT_EQ(registry_.GetClassType(30010, "match_volume"), "unsigned_int");
  EXPECT_EQ(registry_.GetClassType(30010, "total_buy"), "unsigned_long");
  EXPECT_EQ(registry_.GetClassType(30010, "amount"), "long");
  EXPECT_EQ(registry_.GetClassType(40001, "EPS"), "int");
  EXPECT_EQ(registry_.GetClassType(40001, "time_stamp"), "long");
  EXPECT_EQ(registry_.GetOMS(50001).size(), 4u);
  EXPECT_EQ(registry_.GetClassType(50001, "enable_balance_t0"), "double");
  EXPECT_TRUE(registry_.GetOMS(990001).empty());
  // An empty result does not tell a struct without fields from an unknown name; the count in
  // structFieldTypes does.
  EXPECT_EQ(registry_.structFieldTypes.count("sys_auth"), 1u);
  EXPECT_TRUE(registry_.GetOMS("schemeratioresult").empty());
  // Counted after the lookup above, so it also shows that asking for an unknown name adds no
  // entry.
  EXPECT_EQ(registry_.structFieldTypes.count("schemeratioresult"), 0u);
  EXPECT_TRUE(registry_.GetOMS("basket_order").empty());
  EXPECT_EQ(registry_.GetOMS("basket_order_").size(), 10u);
  EXPECT_EQ(registry_.GetOMS(10003), registry_.GetOMS(10002));
  EXPECT_EQ(registry_.functionStructNames.at(99700003), "quote_level");
}

TEST_F(BuiltinSchema, LoadingTwiceChangesNothing) {
  // Plain auto copies the maps; references would compare the registry with itself.
  const auto ids = registry_.functionStructNames;
  const auto structs = registry_.structFieldTypes;
  ASSERT_EQ(registry_.GetFromString(text_.c_str()), 0);
  EXPECT_EQ(registry_.functionStructNames, ids);
  EXPECT_EQ(registry_.structFieldTypes, structs);
}

}  // namespace
