// Schema registry: loading, merging, lookups and the failure table. Every
// test uses a registry of its own, except the GetCDT tests, which only rely
// on the process-wide registry existing.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "rpjson/functions.h"
#include "rpjson/registry.h"
#include "temp_dir.h"
#include "testing/hostile_texts.h"

namespace {

const char kExample[] =
    R"({"functionid": [50001], "struct_name": ["stock_capital"],
        "stock_capital": {"fields": ["investunit_id", "currency_code"],
                          "type": ["int", "string"]}})";

// A folder that exists and can hold temporary files.
std::string temp_folder() {
#ifdef _WIN32
  return std::filesystem::temp_directory_path().string();  // C:\...\Temp\, say
#else
  return "/tmp";
#endif
}

// One file holding `bytes`, in a temporary directory of its own.
class TempFile {
 public:
  explicit TempFile(const std::string& bytes) : path_(dir_.file("schema.json", bytes)) {}
  const char* path() const { return path_.c_str(); }

 private:
  rpjson_test::TempDir dir_{"rpjson_registry_"};
  std::string path_;
};

TEST(Registry, EmptyRegistryAnswersNothing) {
  ClassDataType registry;
  const FieldTypeMap& a = registry.GetOMS(50001);
  const FieldTypeMap& b = registry.GetOMS("stock_capital");
  EXPECT_TRUE(a.empty());
  EXPECT_EQ(&a, &b);
  EXPECT_EQ(&a, &registry.emptyFieldTypes);
  EXPECT_EQ(registry.GetClassType(50001, "currency_code"), "");
  EXPECT_EQ(registry.GetClassType("stock_capital", "currency_code"), "");
  EXPECT_TRUE(registry.document.IsNull());
}

TEST(Registry, LoadsTheExampleDocument) {
  ClassDataType registry;
  ASSERT_EQ(registry.GetFromString(kExample), 0);
  EXPECT_EQ(registry.GetClassType(50001, "currency_code"), "string");
  EXPECT_EQ(registry.GetClassType(50001, "investunit_id"), "int");
  EXPECT_EQ(registry.GetClassType(50001, "price"), "");
  EXPECT_EQ(registry.GetClassType("stock_capital", "currency_code"), "string");
  EXPECT_EQ(registry.GetOMS(50001).size(), 2u);
  EXPECT_EQ(&registry.GetOMS(50001), &registry.GetOMS("stock_capital"));
  // Lookups add nothing.
  EXPECT_EQ(registry.functionStructNames.size(), 1u);
  EXPECT_EQ(registry.structFieldTypes.size(), 1u);
}

TEST(Registry, ResultsAndStateForDocumentsOfEveryShape) {
  struct Case {
    const char* name;
    const char* text;
    int expected;
    bool document_replaced;
  };
  const Case cases[] = {
      {"empty text", "", -1, false},
      {"white space only", " \t\r\n", -1, false},
      {"trailing comma", R"({"functionid":[1],"struct_name":["A"],})", -1, false},
      {"two root values", "{} {}", -1, false},
      {"comment", "/* c */ {}", -1, false},
      {"hostile exponent", R"({"functionid":[0.0000000001e-2147483639],"struct_name":["A"]})", -1,
       false},
      {"empty object", "{}", -1, true},
      {"empty array", "[]", -1, true},
      {"root is a number", "5", -1, true},
      {"no struct_name", R"({"functionid":[1]})", -1, true},
      {"no functionid", R"({"struct_name":["A"]})", -1, true},
      {"counts differ", R"({"functionid":[1,2],"struct_name":["A","B","C"]})", 0, true},
      {"both empty", R"({"functionid":[],"struct_name":[]})", 0, true},
      {"functionid not an array", R"({"functionid":1,"struct_name":["A"]})", 0, true},
  };
  // A hostile text that parses replaces the document but is no schema: its
  // root is an array, a number or an object without "functionid".
  const std::vector<rpjson_test::HostileText> hostile = rpjson_test::hostile_texts();
  std::vector<Case> all(std::begin(cases), std::end(cases));
  for (const rpjson_test::HostileText& c : hostile)
    all.push_back({c.name, c.text.c_str(), -1, c.accepted});
  for (const Case& c : all) {
    SCOPED_TRACE(c.name);
    ClassDataType registry;
    ASSERT_EQ(registry.GetFromString(kExample), 0);
    EXPECT_EQ(registry.GetFromString(c.text), c.expected);
    EXPECT_EQ(registry.document.IsObject() && registry.document.HasMember("stock_capital"),
              !c.document_replaced);
    // The maps keep what the first load gave.
    EXPECT_EQ(registry.GetClassType(50001, "currency_code"), "string");
    EXPECT_EQ(registry.functionStructNames.size(), 1u);
  }
}

TEST(Registry, NullArgumentsGiveMinusOne) {
  ClassDataType registry;
  EXPECT_EQ(registry.GetFromString(nullptr), -1);
  EXPECT_EQ(registry.GetFromFile(nullptr), -1);
  EXPECT_EQ(registry.GetClassType(nullptr, "x"), "");
  EXPECT_TRUE(registry.GetOMS(static_cast<const char*>(nullptr)).empty());
}

TEST(Registry, PairingAndMergeRules) {
  ClassDataType registry;
  // Id 7 listed twice: the last pair counts. A struct listed without a
  // definition, a definition nobody lists, a struct defined twice, and a
  // negative id.
  ASSERT_EQ(registry.GetFromString(R"({
      "functionid": [7, 7, 8, -3, 9],
      "struct_name": ["A", "B", "Missing", "Neg", "Twice"],
      "A": {"fields": ["a"], "type": ["int"]},
      "B": {"fields": ["b", "b"], "type": ["int", "float"]},
      "Unlisted": {"fields": ["u"], "type": ["int"]},
      "Neg": {"fields": ["n"], "type": ["string"]},
      "Twice": {"fields": ["first"], "type": ["int"]},
      "Twice": {"fields": ["second"], "type": ["int"]}})"),
            0);
  EXPECT_EQ(registry.functionStructNames[7], "B");
  EXPECT_EQ(registry.GetClassType(7, "b"), "float");  // later duplicate field wins
  EXPECT_TRUE(registry.GetOMS(8).empty());
  EXPECT_EQ(&registry.GetOMS(8), &registry.emptyFieldTypes);
  EXPECT_TRUE(registry.GetOMS("Unlisted").empty());
  EXPECT_EQ(registry.GetClassType(-3, "n"), "string");
  EXPECT_EQ(registry.GetClassType(9, "first"), "int");
  EXPECT_EQ(registry.GetClassType(9, "second"), "");
  // A struct listed but undefined is not in the struct map at all.
  EXPECT_EQ(registry.structFieldTypes.count("Missing"), 0u);
}

TEST(Registry, SecondLoadMergesAndReplacesWholeMaps) {
  ClassDataType registry;
  ASSERT_EQ(registry.GetFromString(
                R"({"functionid":[1],"struct_name":["A"],"A":{"fields":["x"],"type":["int"]}})"),
            0);
  const FieldTypeMap* map = &registry.GetOMS(1);
  ASSERT_EQ(registry.GetFromString(
                R"({"functionid":[2],"struct_name":["A"],"A":{"fields":["y"],"type":["double"]}})"),
            0);
  EXPECT_EQ(registry.functionStructNames[1], "A");
  EXPECT_EQ(registry.functionStructNames[2], "A");
  EXPECT_EQ(registry.GetClassType(1, "y"), "double");
  EXPECT_EQ(registry.GetClassType(1, "x"), "");
  EXPECT_EQ(&registry.GetOMS(2), map);  // the reference stays valid, changed in place

  // Counts of "fields" and "type" differ: the map is emptied, even though
  // it had fields before.
  ASSERT_EQ(registry.GetFromString(
                R"({"functionid":[1],"struct_name":["A"],
                    "A":{"fields":["p","q","r"],"type":["int","int"]}})"),
            0);
  EXPECT_TRUE(registry.GetOMS(1).empty());
  EXPECT_EQ(registry.structFieldTypes.count("A"), 1u);
}

TEST(Registry, ParseJsonRereadsTheHeldDocument) {
  ClassDataType registry;
  EXPECT_EQ(registry.ParseJson(), -1);  // null document
  ASSERT_EQ(registry.GetFromString(R"({"functionid":[1]})"), -1);
  EXPECT_EQ(registry.ParseJson(), -1);  // the same document fails the same way
  ASSERT_EQ(registry.GetFromString(kExample), 0);
  registry.structFieldTypes.clear();
  EXPECT_EQ(registry.ParseJson(), 0);
  EXPECT_EQ(registry.GetOMS(50001).size(), 2u);
}

TEST(Registry, ElementsOfTheWrongKindAreSkipped) {
  ClassDataType registry;
  // Ids that are not integers, names that are not strings, a definition that
  // is not an object, field/type elements that are not strings, and a struct
  // named like a root member: none of them may abort or load garbage.
  ASSERT_EQ(registry.GetFromString(R"({
      "functionid": [1.5, "2", 3, 4, 5, 4294967297, 6, 7],
      "struct_name": ["A", "B", 3, "Arr", "Mixed", "Big", "functionid", null],
      "A": {"fields": ["a"], "type": ["int"]},
      "Arr": [1, 2],
      "Mixed": {"fields": ["m1", 2, "m3", "m4"], "type": ["int", "int", null, "string"]},
      "Big": {"fields": ["g"], "type": ["int"]}})"),
            0);
  EXPECT_EQ(registry.functionStructNames.count(3), 0u);  // struct name 3
  EXPECT_EQ(registry.functionStructNames.count(7), 0u);  // struct name null
  EXPECT_EQ(registry.structFieldTypes.count("A"), 0u);   // its only pair was skipped
  EXPECT_EQ(registry.functionStructNames.size(), 4u);    // 4, 5, 1 (from 4294967297), 6
  EXPECT_TRUE(registry.GetOMS(4).empty());
  EXPECT_EQ(registry.structFieldTypes.count("Arr"), 0u);
  const FieldTypeMap& mixed = registry.GetOMS(5);
  EXPECT_EQ(mixed.size(), 2u);
  EXPECT_EQ(registry.GetClassType(5, "m1"), "int");
  EXPECT_EQ(registry.GetClassType(5, "m4"), "string");
  EXPECT_EQ(registry.GetClassType(1, "g"), "int");  // 4294967297 is stored as 1
  EXPECT_TRUE(registry.GetOMS(6).empty());          // "functionid" is no definition
}

// The reading the registry loads from, as a tool sees it: document order,
// each field once where it first stands with the type of its last
// position, each struct once, and the registry holding the same maps.
TEST(Registry, SchemaDocumentKeepsDocumentOrder) {
  ClassDataType registry;
  ASSERT_EQ(registry.GetFromString(R"({
      "functionid": [9, 8, 7, "x"],
      "struct_name": ["Z", "A", "Z", "A"],
      "Z": {"fields": ["z", "b", "z", "a", 5], "type": ["int", "double", "string", "long", "int"]},
      "A": {"fields": ["one"], "type": ["int", "int"]}})"),
            0);
  const rpjson::SchemaDocument schema = rpjson::ReadSchemaDocument(registry.document);
  EXPECT_TRUE(schema.is_schema);
  EXPECT_EQ(schema.listed, 4u);
  const std::vector<std::pair<int, std::string>> functions = {{9, "Z"}, {8, "A"}, {7, "Z"}};
  EXPECT_EQ(schema.functions, functions);
  ASSERT_EQ(schema.structs.size(), 2u);
  EXPECT_EQ(schema.structs[0].name, "Z");
  const std::vector<std::pair<std::string, std::string>> z_fields = {
      {"z", "string"}, {"b", "double"}, {"a", "long"}};
  EXPECT_EQ(schema.structs[0].fields, z_fields);
  EXPECT_EQ(schema.structs[1].name, "A");
  EXPECT_TRUE(schema.structs[1].fields.empty());  // "fields" and "type" differ in length
  for (const rpjson::SchemaStruct& definition : schema.structs) {
    const FieldTypeMap& fields = registry.GetOMS(definition.name.c_str());
    EXPECT_EQ(fields.size(), definition.fields.size());
    for (const auto& field : definition.fields) EXPECT_EQ(fields.at(field.first), field.second);
  }

  rapidjson::Document other;
  other.Parse(R"({"functionid": 1, "struct_name": []})");
  EXPECT_TRUE(rpjson::ReadSchemaDocument(other).is_schema);
  EXPECT_EQ(rpjson::ReadSchemaDocument(other).listed, 0u);
  other.Parse(R"({"struct_name": []})");
  EXPECT_FALSE(rpjson::ReadSchemaDocument(other).is_schema);
  other.Parse("[]");
  EXPECT_FALSE(rpjson::ReadSchemaDocument(other).is_schema);
}

TEST(Registry, StringsAreCutAtNulAndEscapesResolved) {
  ClassDataType registry;
  ASSERT_EQ(registry.GetFromString(
                R"({"functionid":[1],"struct_name":["S\u0000junk"],
                    "S":{"fields":["f\u00e9", "g\u0000h"],"type":["int","unsigned_long"]}})"),
            0);
  EXPECT_EQ(registry.functionStructNames[1], "S");
  EXPECT_EQ(registry.GetClassType(1, "f\xc3\xa9"), "int");
  EXPECT_EQ(registry.GetClassType(1, "g"), "unsigned_long");
}

TEST(Registry, LoadsFromFiles) {
  struct Case {
    const char* name;
    std::string bytes;
    int expected;
  };
  const Case cases[] = {
      {"the example", kExample, 0},
      {"empty file", "", -1},
      {"white space only", "  \n", -1},
      {"one byte", "1", -1},
      {"two bytes: an empty object", "{}", -1},
      {"three bytes", "[ ]", -1},
      {"NUL then junk", std::string(kExample) + std::string("\0 not json", 10), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFile file(c.bytes);
    ClassDataType registry;
    EXPECT_EQ(registry.GetFromFile(file.path()), c.expected);
    EXPECT_EQ(registry.GetOMS(50001).size(), c.expected == 0 ? 2u : 0u);
  }
}

TEST(Registry, MissingOrUnreadableFileKeepsEverything) {
  ClassDataType registry;
  ASSERT_EQ(registry.GetFromString(kExample), 0);
#ifdef _WIN32
  EXPECT_EQ(registry.GetFromFile("C:\\nonexistent\\rpjson\\schema.json"), -1);
#else
  EXPECT_EQ(registry.GetFromFile("/nonexistent/rpjson/schema.json"), -1);
#endif
  // A directory cannot be read as a file.
  EXPECT_EQ(registry.GetFromFile(temp_folder().c_str()), -1);
  EXPECT_EQ(registry.GetOMS(50001).size(), 2u);
  EXPECT_TRUE(registry.document.HasMember("stock_capital"));
}

TEST(Registry, GetCdtGivesOneRegistryToEveryThread) {
  std::vector<ClassDataType*> seen(16, nullptr);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&seen, i] { seen[i] = GetCDT(); });
  }
  for (auto& t : threads) t.join();
  for (ClassDataType* p : seen) {
    EXPECT_NE(p, nullptr);
    EXPECT_EQ(p, GetCDT());
  }
}

}  // namespace
