# rpjson schema --check and --dump, and the warnings of a loaded schema: a
# document with each fault the loader passes over in silence, named by its
# line; the built-in document byte for byte; a --schema document that
# decodes nothing somewhere, warned about once by every command that loads
# it.
include("${CMAKE_CURRENT_LIST_DIR}/tool_test.cmake")

get_filename_component(source_dir "${EXAMPLES}" DIRECTORY)

# check_fault(<case> <document> <finding>...): --check of the document
# fails, and standard error holds each finding after "rpjson schema: f.json:"
# (each the start of a line, the line number first).
function(check_fault case document)
  file(WRITE "${WORK}/f.json" "${document}")
  run_tool(check ARGS schema --check f.json)
  expect_rc("${case}" check 1)
  expect_equal("${case}: nothing on standard output" "${check_OUT}" "")
  foreach(finding IN LISTS ARGN)
    expect_contains("${case}" "${check_ERR}" "rpjson schema: f.json:${finding}")
  endforeach()
endfunction()

# The document's faults, one kind to a case; the first line of each holds
# the lists, the definitions follow a line each.
check_fault("a misspelt key gives a struct of no fields"
  "{\"functionid\": [70001], \"struct_name\": [\"fill\"],\n\"fill\": {\"fields\": [\"qty\", \"px\"], \"types\": [\"int\", \"double\"]}}"
  [=[2: struct "fill" has no fields: it has no "type" (the loader does not read "types")]=]
  [=[2: struct "fill": unknown key "types" (did you mean "type"?): a definition holds "fields" and "type"]=]
  " 2 faults\n")
check_fault("fields and type of different lengths"
  "{\"functionid\": [70001], \"struct_name\": [\"fill\"],\n\"fill\": {\"fields\": [\"qty\", \"px\", \"code\"],\n\"type\": [\"int\", \"double\"]}}"
  [=[3: struct "fill" has no fields: "fields" has 3 names and "type" 2]=])
check_fault("no fields"
  "{\"functionid\": [70001], \"struct_name\": [\"fill\"],\n\"fill\": {\"type\": [\"int\"]}}"
  [=[2: struct "fill" has no fields: it has no "fields"]=])
check_fault("fields not an array"
  "{\"functionid\": [70001], \"struct_name\": [\"fill\"],\n\"fill\": {\"fields\": \"qty\", \"type\": [\"int\"]}}"
  [=[2: struct "fill" has no fields: "fields" is a string, not an array]=])
check_fault("type names that decode nothing"
  "{\"functionid\": [70001], \"struct_name\": [\"fill\"],\n\"fill\": {\"fields\": [\"qty\", \"px\", \"code\"],\n\"type\": [\"int\", \"float\", \"strnig\"]}}"
  [=[3: struct "fill": field "px" has type "float", which decodes nothing (not int, long, unsigned_int, unsigned_long, double or string): its values are left out]=]
  [=[3: struct "fill": field "code" has type "strnig" (did you mean "string"?), which decodes nothing]=])
check_fault("a function id whose struct is not defined"
  "{\"functionid\": [70001, 70002],\n\"struct_name\": [\"fill\", \"qoute\"],\n\"fill\": {\"fields\": [\"qty\"], \"type\": [\"int\"]},\n\"quote\": {\"fields\": [\"px\"], \"type\": [\"double\"]}}"
  [=[2: function id 70002 names struct "qoute" (did you mean "quote"?), which the document does not define: it gives no fields]=]
  [=[4: warning: struct "quote" is defined, but no function id lists it: it is not loaded]=]
  " 1 fault, 1 warning\n")
check_fault("a function id listed twice"
  "{\"functionid\": [70001,\n70001],\n\"struct_name\": [\"fill\", \"quote\"],\n\"fill\": {\"fields\": [\"qty\"], \"type\": [\"int\"]},\n\"quote\": {\"fields\": [\"px\"], \"type\": [\"double\"]}}"
  [=[2: function id 70001 is listed again (first at line 1): the last pair counts, naming struct "quote"]=])
check_fault("a function id beyond 32 bits"
  "{\"functionid\": [4294967297], \"struct_name\": [\"fill\"],\n\"fill\": {\"fields\": [\"qty\"], \"type\": [\"int\"]}}"
  [=[1: function id 4294967297 does not fit in 32 bits: it loads as 1]=])
check_fault("list elements of the wrong kind"
  "{\"functionid\": [70001, 7.5, 70003], \"struct_name\": [\"fill\", \"fill\", 3],\n\"fill\": {\"fields\": [\"qty\", null], \"type\": [\"int\", \"int\"]}}"
  [=[1: "functionid" element 2 is a number with a fraction or an exponent, not an integer: the pair is left out]=]
  [=[1: "struct_name" element 3 is an integer, not a string: the pair is left out]=]
  [=[2: struct "fill": "fields" element 2 is null, not a string: the position is left out]=])
check_fault("a struct defined twice"
  "{\"functionid\": [70001], \"struct_name\": [\"fill\"],\n\"fill\": {\"fields\": [\"qty\"], \"type\": [\"int\"]},\n\"fill\": {\"fields\": [\"px\"], \"type\": [\"double\"]}}"
  [=[3: struct "fill" is defined again (first at line 2): the loader reads the first definition]=])
check_fault("a key and a field given twice in a definition"
  "{\"functionid\": [70001], \"struct_name\": [\"fill\"],\n\"fill\": {\"fields\": [\"qty\", \"px\",\n\"qty\"],\n\"type\": [\"int\", \"double\", \"long\"],\n\"type\": []}}"
  [=[3: struct "fill": field "qty" stands again (first at line 2): it loads once, of type "long"]=]
  [=[5: struct "fill": key "type" stands again (first at line 4): the loader reads the first]=])
check_fault("a definition that is not an object"
  "{\"functionid\": [70001], \"struct_name\": [\"fill\"],\n\"fill\": [\"qty\"]}"
  [=[2: the definition of struct "fill" is an array, not an object with "fields" and "type": it is not loaded]=])
check_fault("a key of the root that means nothing"
  "{\"functionid\": [70001], \"struct_name\": [\"fill\"],\n\"fill\": {\"fields\": [\"qty\"], \"type\": [\"int\"]},\n\"version\": 2}"
  [=[3: unknown key "version": the root holds "functionid", "struct_name" and the definitions of the structs they list]=])
check_fault("a misspelt list"
  "{\"functionids\": [70001],\n\"struct_name\": [\"fill\"]}"
  [=[1: the root has no "functionid": nothing loads]=]
  [=[1: unknown key "functionids" (did you mean "functionid"?)]=])
check_fault("lists of different lengths"
  "{\"functionid\": [70001, 70002],\n\"struct_name\": [\"fill\"], \"fill\": {\"fields\": [\"qty\"], \"type\": [\"int\"]}}"
  [=[2: "functionid" has 2 ids and "struct_name" 1 name]=])
check_fault("empty lists"
  "{\"functionid\": [], \"struct_name\": []}"
  [=[1: "functionid" and "struct_name" are empty: the schema lists no function ids]=])
check_fault("a list that is not an array"
  "{\"functionid\": 70001, \"struct_name\": [\"fill\"]}"
  [=[1: "functionid" is an integer, not an array: nothing loads]=])
check_fault("a root that is not an object"
  "[70001]"
  [=[1: the root is an array, not an object with "functionid" and "struct_name"]=])
check_fault("a name with a NUL escape"
  "{\"functionid\": [70001], \"struct_name\": [\"fill\\u0000x\"],\n\"fill\": {\"fields\": [\"qty\"], \"type\": [\"int\"]}}"
  [=[1: struct name "fill\x00x" holds a NUL byte (\u0000): it loads as "fill"]=])

# A NUL byte ends what the loader reads; the rest is not checked. (CMake
# cannot write a NUL byte; printf(1) of the machine that builds can. The
# file is not named nul.*, which Windows takes for its null device.)
find_program(PRINTF printf)
if(PRINTF)
  execute_process(COMMAND "${PRINTF}" "{\"functionid\": [1], \"struct_name\": [\"a\"],\n\"a\": {\"fields\": [\"x\"], \"type\": [\"int\"]}}\n\\000{{"
    OUTPUT_FILE "${WORK}/zero_byte.json")
  run_tool(nul ARGS schema --check zero_byte.json)
  expect_rc("a NUL byte" nul 1)
  expect_equal("a NUL byte" "${nul_ERR}"
    "rpjson schema: zero_byte.json:3: a NUL byte: the loader reads the document only up to it\nrpjson schema: zero_byte.json: 1 fault\n")
endif()

# A text that does not parse keeps the message that every JSON input gets.
file(WRITE "${WORK}/syntax.json" "{\"functionid\": [1], \"struct_name\": [\"a\"],}")
run_tool(syntax ARGS schema --check syntax.json)
expect_rc("syntax error" syntax 1)
expect_equal("syntax error" "${syntax_ERR}" "rpjson schema: syntax.json:1:42: Missing a name for object member.\n")

# Warnings only, and a document without either: status 0 and what it holds.
file(WRITE "${WORK}/good.json"
  "{\"functionid\": [70001, 70002], \"struct_name\": [\"fill\", \"fill\"],\n\"fill\": {\"fields\": [\"qty\", \"px\"], \"type\": [\"long\", \"double\"]}}")
file(WRITE "${WORK}/empty_struct.json"
  "{\"functionid\": [990001], \"struct_name\": [\"ping\"],\n\"ping\": {\"fields\": [], \"type\": []}}")
run_tool(good ARGS schema --check good.json empty_struct.json)
expect_rc("good documents" good 0)
expect_equal("good documents" "${good_OUT}"
  "good.json: ok: 2 function ids, 1 struct, 2 fields\nempty_struct.json: ok: 1 function id, 1 struct, 0 fields, 1 warning\n")
expect_equal("good documents: the warning" "${good_ERR}"
  "rpjson schema: empty_struct.json:2: warning: struct \"ping\" has no fields (\"fields\" and \"type\" are empty)\n")
# Each document on its own: one with a fault fails the run, not the others.
file(WRITE "${WORK}/bad.json" "{\"functionid\": [1], \"struct_name\": [\"a\"], \"a\": {\"types\": []}}")
run_tool(mixed ARGS schema --check bad.json missing.json good.json)
expect_rc("a bad document among good ones" mixed 1)
expect_equal("a bad document among good ones" "${mixed_OUT}" "good.json: ok: 2 function ids, 1 struct, 2 fields\n")
expect_contains("a missing document" "${mixed_ERR}" "rpjson schema: missing.json: No such file or directory\n")
run_tool(stdin INPUT "${WORK}/good.json" ARGS schema --check)
expect_equal("standard input" "${stdin_OUT}" "<stdin>: ok: 2 function ids, 1 struct, 2 fields\n")

# --dump: the built-in document byte for byte, which --check passes.
run_tool(dump OUTPUT "${WORK}/builtin.json" ARGS schema --dump)
expect_rc("dump" dump 0)
file(SHA256 "${WORK}/builtin.json" dumped)
file(SHA256 "${source_dir}/schema/builtin_schema.json" embedded)
expect_equal("dump: byte for byte" "${dumped}" "${embedded}")
run_tool(check_builtin ARGS schema --check builtin.json)
expect_rc("the built-in document checks" check_builtin 0)
expect_match("the built-in document checks" "${check_builtin_OUT}"
  "^builtin.json: ok: 42 function ids, 38 structs, [0-9]+ fields, [0-9]+ warnings\n$")

# A loaded document that decodes nothing somewhere is warned about, with
# its place, once per run (not per input), by every command that loads it;
# the status changes only with decode's --strict.
file(WRITE "${WORK}/lossy.json"
  "{\"functionid\": [70001, 70002, 70003], \"struct_name\": [\"fill\", \"quote\", \"nowhere\"],\n\"fill\": {\"fields\": [\"qty\", \"note\"], \"type\": [\"int\", \"float\"]},\n\"quote\": {\"fields\": [\"px\"], \"types\": [\"double\"]}}")
set(lossy_warnings
  "lossy.json:1: function id 70003 names struct \"nowhere\", which the document does not define: it gives no fields"
  "lossy.json:2: struct \"fill\": field \"note\" has type \"float\""
  "lossy.json:3: struct \"quote\" has no fields: it has no \"type\" (the loader does not read \"types\")")
file(WRITE "${WORK}/fill.json"
  "{\"message\":{\"head\":{\"type\":1,\"functionid\":70001,\"user\":\"u\",\"timestamp\":\"t\",\"count\":1,\"index\":0,\"guid\":\"g\"},\"body\":{\"error_no\":0,\"error_info\":\"\",\"fields\":[\"qty\"],\"data\":[[5]]}}}\n")
run_tool(lossy_decode ARGS decode --format rows --schema lossy.json fill.json fill.json)
expect_rc("decode: schema warnings" lossy_decode 0)
expect_equal("decode: schema warnings" "${lossy_decode_OUT}"
  "{\"source\":\"fill.json:1\",\"row\":1,\"qty\":5}\n{\"source\":\"fill.json:1\",\"row\":1,\"qty\":5}\n")
foreach(warning IN LISTS lossy_warnings)
  expect_contains("decode: schema warnings" "${lossy_decode_ERR}" "rpjson decode: ${warning}")
endforeach()
string(REGEX MATCHALL "rpjson decode: lossy.json" said "${lossy_decode_ERR}")
list(LENGTH said said_count)
expect_equal("decode: each schema warning once" "${said_count}" "3")
run_tool(lossy_strict ARGS decode --format rows --strict --schema lossy.json fill.json)
expect_rc("decode --strict: schema warnings count" lossy_strict 1)
run_tool(lossy_quiet ARGS decode --format rows --warnings none --strict --schema lossy.json fill.json)
expect_rc("decode --warnings none --strict" lossy_quiet 1)
expect_equal("decode --warnings none" "${lossy_quiet_ERR}" "")
run_tool(lossy_list ARGS schema --schema lossy.json --no-builtin)
expect_rc("schema: schema warnings" lossy_list 0)
foreach(warning IN LISTS lossy_warnings)
  expect_contains("schema: schema warnings" "${lossy_list_ERR}" "rpjson schema: ${warning}")
endforeach()
# A struct that another loaded document defines is no fault of the one that
# only lists it: here the built-in schema defines stock_capital.
file(WRITE "${WORK}/alias.json" "{\"functionid\": [70050], \"struct_name\": [\"stock_capital\"]}")
run_tool(alias ARGS schema --schema alias.json 70050)
expect_rc("an id for a built-in struct" alias 0)
expect_equal("an id for a built-in struct: no warning" "${alias_ERR}" "")
expect_contains("an id for a built-in struct" "${alias_OUT}" "functionid  50001 70050\nstruct      stock_capital\nfields      4\n")
run_tool(alias_alone ARGS schema --schema alias.json --no-builtin 70050)
expect_contains("an id for a struct of no document" "${alias_alone_ERR}"
  "rpjson schema: alias.json:1: function id 70050 names struct \"stock_capital\", which the document does not define")

# Usage errors.
set(usage_cases
  "--check with --schema|schema --check --schema good.json good.json|--check reads no other schema: --schema and --no-builtin go with listing and --emit-cpp"
  "--dump with --no-builtin|schema --dump --no-builtin|--dump reads no other schema"
  "--check and --dump|schema --check --dump|--check and --dump exclude each other"
  "--dump with an operand|schema --dump 50001|--dump takes no operand"
  "schema --no-builtin alone|schema --no-builtin|--no-builtin goes with --schema"
  "decode --no-builtin alone|decode --no-builtin fill.json|--no-builtin goes with --schema")
foreach(usage_case IN LISTS usage_cases)
  string(REPLACE "|" ";" parts "${usage_case}")
  list(GET parts 0 case)
  list(GET parts 1 args)
  list(GET parts 2 message)
  separate_arguments(args UNIX_COMMAND "${args}")
  run_tool(usage ARGS ${args})
  expect_rc("${case}" usage 2)
  expect_contains("${case}" "${usage_ERR}" ": ${message}")
endforeach()

finish()
