# rpjson schema: the function ids of the built-in schema, one struct's fields
# in document order, a schema of one's own, lookups that fail.
include("${CMAKE_CURRENT_LIST_DIR}/tool_test.cmake")

run_tool(list ARGS schema)
expect_rc("list" list 0)
expect_file("list" "${list_OUT}" "schema_list.txt")

# By function id and by struct name: the same struct.
run_tool(by_id ARGS schema 50010)
expect_rc("by id" by_id 0)
expect_file("by id" "${by_id_OUT}" "schema_50010.txt")
run_tool(by_name ARGS schema order_stream_local)
expect_equal("by name" "${by_name_OUT}" "${by_id_OUT}")

# A struct that several function ids name lists them all.
run_tool(shared ARGS schema schemeresult)
expect_contains("shared struct" "${shared_OUT}" "functionid  10004 10006 10007 10010\n")

# A struct listed without fields.
run_tool(empty ARGS schema 990001)
expect_rc("no fields" empty 0)
expect_equal("no fields" "${empty_OUT}" "functionid  990001\nstruct      sys_auth\nfields      0\n")

run_tool(unknown ARGS schema 4242)
expect_rc("unknown id" unknown 1)
expect_equal("unknown id" "${unknown_ERR}" "rpjson schema: 4242: no such function id or struct in the schema\n")
run_tool(unknown_name ARGS schema no_such_struct)
expect_rc("unknown name" unknown_name 1)

# A schema of one's own merges into the built-in one, as the library's
# loads merge: its ids join the built-in ones, a built-in id listed again is
# re-pointed, a built-in struct defined again has its fields replaced, and
# the rest stays. --no-builtin leaves the built-in schema out; two documents
# merge, the later definition of a struct replacing the earlier as a whole.
file(WRITE "${WORK}/a.json"
  "{\"functionid\":[7,8],\"struct_name\":[\"quote\",\"fill\"],\"quote\":{\"fields\":[\"px\",\"qty\",\"code\"],\"type\":[\"double\",\"int\",\"string\"]},\"fill\":{\"fields\":[\"id\"],\"type\":[\"int\"]}}")
file(WRITE "${WORK}/b.json"
  "{\"functionid\":[9],\"struct_name\":[\"quote\"],\"quote\":{\"fields\":[\"code\",\"px\"],\"type\":[\"string\",\"double\"]}}")
file(WRITE "${WORK}/over.json"
  "{\"functionid\":[7,50010],\"struct_name\":[\"stock_capital\",\"stock_capital\"],\"stock_capital\":{\"fields\":[\"cash\"],\"type\":[\"double\"]}}")
run_tool(over ARGS schema --schema over.json)
expect_rc("merged into the built-in schema" over 0)
expect_equal("merged: the built-in list before" "${over_ERR}" "")
# One row more than the built-in list: id 7; 50001 and 50010 name the new
# stock_capital; 50011 and the others are as they were, and
# order_stream_local, which 50010 named, keeps its fields but no id.
foreach(row "7  stock_capital +1" "50001  stock_capital +1" "50010  stock_capital +1"
    "50011  order_stream_server +33" "990001  sys_auth +0")
  expect_match("merged into the built-in schema: ${row}" "${over_OUT}" "\n +${row}\n")
endforeach()
string(REGEX MATCHALL "\n" built_in_lines "${list_OUT}")
string(REGEX MATCHALL "\n" over_lines "${over_OUT}")
list(LENGTH built_in_lines built_in_count)
list(LENGTH over_lines over_count)
math(EXPR over_expected "${built_in_count} + 1")
expect_equal("merged into the built-in schema: one id more" "${over_count}" "${over_expected}")
run_tool(over_struct ARGS schema --schema over.json order_stream_local)
expect_contains("merged: a re-pointed id leaves its old struct" "${over_struct_OUT}"
  "functionid  \nstruct      order_stream_local\nfields      33\n")
run_tool(own ARGS schema --schema a.json --no-builtin)
expect_equal("own schema" "${own_OUT}"
  "functionid  struct  fields\n----------  ------  ------\n         7  quote        3\n         8  fill         1\n")
run_tool(merged ARGS schema --schema a.json --schema b.json --no-builtin quote)
expect_equal("merged schema" "${merged_OUT}"
  "functionid  7 9\nstruct      quote\nfields      2\n\nfield  type\n-----  ------\ncode   string\npx     double\n")

# decode with that schema.
file(WRITE "${WORK}/quote.json"
  "{\"message\":{\"head\":{\"type\":1,\"functionid\":7,\"user\":\"u\",\"timestamp\":\"t\",\"count\":1,\"index\":0,\"guid\":\"g\"},\"body\":{\"error_no\":0,\"error_info\":\"\",\"fields\":[\"code\",\"px\",\"qty\"],\"data\":[[\"600000\",7.123456789,100]]}}}")
run_tool(decode ARGS decode --format rows --schema a.json quote.json)
expect_rc("decode with own schema" decode 0)
expect_equal("decode with own schema" "${decode_OUT}" "{\"source\":\"quote.json:1\",\"row\":1,\"code\":\"600000\",\"px\":7.12346,\"qty\":100}\n")
# ... and with the built-in one beside it, and without.
file(WRITE "${WORK}/capital.json"
  "{\"message\":{\"head\":{\"type\":1,\"functionid\":50001,\"user\":\"u\",\"timestamp\":\"t\",\"count\":1,\"index\":0,\"guid\":\"g\"},\"body\":{\"error_no\":0,\"error_info\":\"\",\"fields\":[\"investunit_id\",\"currency_code\"],\"data\":[[3,\"CNY\"]]}}}")
run_tool(both ARGS decode --format rows --schema a.json capital.json quote.json)
expect_rc("decode with both schemas" both 0)
expect_equal("decode with both schemas" "${both_OUT}"
  "{\"source\":\"capital.json:1\",\"row\":1,\"investunit_id\":3,\"currency_code\":\"CNY\"}\n{\"source\":\"quote.json:1\",\"row\":1,\"code\":\"600000\",\"px\":7.12346,\"qty\":100}\n")
run_tool(alone ARGS decode --format rows --schema a.json --no-builtin capital.json)
expect_rc("decode without the built-in schema" alone 1)
expect_contains("decode without the built-in schema" "${alone_ERR}" "function id 50001 is not in the schema")

# A document that is JSON but not a schema, or lists nothing.
file(WRITE "${WORK}/c.json" "{\"functions\":[]}")
run_tool(not_schema ARGS schema --schema c.json)
expect_rc("not a schema" not_schema 1)
expect_contains("not a schema" "${not_schema_ERR}" "c.json: not a schema document")
file(WRITE "${WORK}/d.json" "{\"functionid\":[],\"struct_name\":[]}")
run_tool(nothing ARGS schema --schema d.json)
expect_rc("lists nothing" nothing 1)
expect_contains("lists nothing" "${nothing_ERR}" "d.json: the schema lists no function ids")

finish()
