# rpjson pack: the exact envelope, rows from arguments and from CSV parsed
# back to the same values, code page 936 text, defaults, refusals.
include("${CMAKE_CURRENT_LIST_DIR}/tool_test.cmake")

# The request of the interface's example, byte for byte.
run_tool(exact ARGS pack --function-id 30011 --type 1 --user u1 --timestamp t1 --guid g1
                        --fields prod_code,market_no s1,1 s2,2)
expect_rc("exact" exact 0)
expect_equal("exact" "${exact_OUT}"
  "{\"message\":{\"head\":{\"user\":\"u1\",\"timestamp\":\"t1\",\"guid\":\"g1\",\"type\":1,\"functionid\":30011},\"body\":{\"fields\":[\"prod_code\",\"market_no\"],\"data\":[[\"s1\",\"1\"],[\"s2\",\"2\"]]}}}\n")

# parse_back(<case> <packed text> <fields list> <rows: "a,b" per row>...)
# Reads the envelope back with CMake's own JSON parser and compares.
function(parse_back case text fields)
  string(JSON count LENGTH "${text}" message body fields)
  list(LENGTH fields expected_count)
  if(NOT count EQUAL expected_count)
    fail("${case}" "${count} fields, expected ${expected_count}")
    return()
  endif()
  set(i 0)
  foreach(name IN LISTS fields)
    string(JSON got GET "${text}" message body fields ${i})
    expect_equal("${case}: field ${i}" "${got}" "${name}")
    math(EXPR i "${i} + 1")
  endforeach()
  string(JSON rows LENGTH "${text}" message body data)
  list(LENGTH ARGN expected_rows)
  expect_equal("${case}: rows" "${rows}" "${expected_rows}")
  set(r 0)
  foreach(row IN LISTS ARGN)
    string(REPLACE "," ";" values "${row}")
    set(j 0)
    foreach(value IN LISTS values)
      string(JSON got GET "${text}" message body data ${r} ${j})
      expect_equal("${case}: row ${r} value ${j}" "${got}" "${value}")
      math(EXPR j "${j} + 1")
    endforeach()
    math(EXPR r "${r} + 1")
  endforeach()
endfunction()

# The bundled request CSV, read back to its own rows.
run_tool(csv ARGS pack --function-id 30011 --timestamp "2024-03-18 09:30:00" --guid g
                      --csv "${EXAMPLES}/subscribe.csv")
expect_rc("csv" csv 0)
parse_back("csv" "${csv_OUT}" "prod_code;market_no" "600000,1" "000001,2" "510300,1")
string(JSON functionid GET "${csv_OUT}" message head functionid)
expect_equal("csv function id" "${functionid}" "30011")
string(JSON timestamp GET "${csv_OUT}" message head timestamp)
expect_equal("csv timestamp" "${timestamp}" "2024-03-18 09:30:00")

# Rows from arguments with quotes, commas, a negative number, an empty value
# and characters that need JSON escapes.
run_tool(quoted ARGS pack --function-id -5 --fields "a,\"b,c\",d"
                         "-1,\"x,y\",\"say \"\"hi\"\"\"" "2,,back\\slash")
expect_rc("quoted" quoted 0)
string(JSON second GET "${quoted_OUT}" message body fields 1)
expect_equal("quoted field name" "${second}" "b,c")
string(JSON v GET "${quoted_OUT}" message body data 0 1)
expect_equal("quoted comma" "${v}" "x,y")
string(JSON v GET "${quoted_OUT}" message body data 0 2)
expect_equal("doubled quote" "${v}" "say \"hi\"")
string(JSON v GET "${quoted_OUT}" message body data 1 1)
expect_equal("empty value" "${v}" "")
string(JSON v GET "${quoted_OUT}" message body data 1 2)
expect_equal("backslash" "${v}" "back\\slash")
string(JSON v GET "${quoted_OUT}" message head functionid)
expect_equal("negative function id" "${v}" "-5")

# The same rows from a CSV file with CR LF line ends, a byte-order mark, a
# quoted line break and a blank line give the same envelope.
string(ASCII 239 187 191 bom)
file(WRITE "${WORK}/rows.csv" "${bom}a,\"b,c\",d\r\n-1,\"x,y\",\"say \"\"hi\"\"\"\r\n\r\n2,,back\\slash\r\n")
run_tool(from_file ARGS pack --function-id -5 --csv rows.csv)
string(REGEX REPLACE "\"timestamp\":\"[^\"]*\",\"guid\":\"[^\"]*\"" "" a "${quoted_OUT}")
string(REGEX REPLACE "\"timestamp\":\"[^\"]*\",\"guid\":\"[^\"]*\"" "" b "${from_file_OUT}")
expect_equal("csv file like arguments" "${b}" "${a}")
file(WRITE "${WORK}/break.csv" "note\n\"two\nlines\"\n")
run_tool(break ARGS pack --function-id 1 --csv break.csv)
string(JSON v GET "${break_OUT}" message body data 0 0)
expect_equal("quoted line break" "${v}" "two\nlines")

# UTF-8 text goes through code page 936 and comes out as the same UTF-8,
# also a character whose code page 936 form ends in the byte of a backslash
# (U+4E57, 0x81 0x5C), after which the text must still be JSON.
string(ASCII 228 184 173 230 150 135 chinese)
string(ASCII 228 185 151 trail_5c)
file(WRITE "${WORK}/cjk.csv" "name,note\n${chinese},${trail_5c}\\x\n")
run_tool(cjk_csv ARGS pack --function-id 1 --csv cjk.csv)
expect_rc("cjk csv" cjk_csv 0)
parse_back("cjk csv" "${cjk_csv_OUT}" "name;note" "${chinese},${trail_5c}\\x")
# A Windows console passes arguments in its ANSI code page, not in UTF-8:
# there, UTF-8 text comes in through files only.
if(NOT EMULATOR)
  run_tool(cjk ARGS pack --function-id 1 --user "${chinese}" --fields name "${chinese}")
  expect_rc("cjk" cjk 0)
  expect_contains("cjk value" "${cjk_OUT}" "\"data\":[[\"${chinese}\"]]")
  expect_contains("cjk user" "${cjk_OUT}" "\"user\":\"${chinese}\"")
  run_tool(trail ARGS pack --function-id 1 --fields name "${trail_5c}\\x")
  expect_rc("0x5C trail byte" trail 0)
  string(JSON v GET "${trail_OUT}" message body data 0 0)
  expect_equal("0x5C trail byte" "${v}" "${trail_5c}\\x")
endif()

# Defaults: the local time and a new GUID.
run_tool(defaults ARGS pack --function-id 1 --fields=)
expect_rc("defaults" defaults 0)
string(JSON timestamp GET "${defaults_OUT}" message head timestamp)
expect_match("default timestamp" "${timestamp}"
  "^[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]$")
string(JSON guid GET "${defaults_OUT}" message head guid)
expect_match("default guid" "${guid}"
  "^{[0-9A-F]+-[0-9A-F][0-9A-F][0-9A-F][0-9A-F]-[0-9A-F]+-[0-9A-F]+-[0-9A-F]+}$")
string(JSON fields LENGTH "${defaults_OUT}" message body fields)
expect_equal("no fields" "${fields}" "0")

# Refusals: nothing printed, the reason on standard error.
# refused(<name> <status> <expected stderr part> <args>...)
function(refused name status part)
  run_tool(run ARGS pack ${ARGN})
  expect_rc("${name}" run ${status})
  expect_contains("${name}" "${run_ERR}" "${part}")
  expect_equal("${name}: nothing printed" "${run_OUT}" "")
endfunction()
# A row of the wrong length names both counts, each in the singular for 1.
refused("row too short" 1 "rpjson pack: row 2: 1 value for 2 fields\n" --function-id 1 --fields a,b 1,2 3)
refused("row too long" 1 "rpjson pack: row 1: 2 values for 1 field\n" --function-id 1 --fields a 1,2)
refused("row without fields" 1 "rpjson pack: row 1: 1 value for 0 fields\n" --function-id 1 --fields= x)
refused("no function id" 2 "--function-id is required" --fields a 1)
refused("bad function id" 2 "--function-id takes a 32-bit integer, not '2147483648'"
  --function-id 2147483648)
refused("bad type" 2 "--type takes a 32-bit integer" --function-id 1 --type x)
refused("csv and fields" 2 "drop --fields" --function-id 1 --csv rows.csv --fields a)
refused("no fields, no csv" 2 "give the field names with --fields, or a CSV file with --csv"
  --function-id 1 1,2)
refused("csv and rows" 2 "rows come either from --csv or from arguments" --function-id 1 --csv rows.csv 1)
refused("missing csv" 1 "nothing.csv: No such file or directory" --function-id 1 --csv nothing.csv)
file(WRITE "${WORK}/open.csv" "a,b\n1,\"2\n")
refused("open quote" 1 "open.csv: line 2: quoted value is not closed" --function-id 1 --csv open.csv)
file(WRITE "${WORK}/after.csv" "a\n\"1\"x\n")
refused("text after quote" 1 "after.csv: line 2: text after a closing quote" --function-id 1 --csv after.csv)
file(WRITE "${WORK}/empty.csv" "")
refused("empty csv" 1 "empty.csv: no header line" --function-id 1 --csv empty.csv)
string(ASCII 255 invalid)
file(WRITE "${WORK}/latin.csv" "a\nx${invalid}\n")
refused("not utf-8" 1 "latin.csv: line 2, value 1: not valid UTF-8" --function-id 1 --csv latin.csv)
string(ASCII 240 159 152 128 emoji)
file(WRITE "${WORK}/emoji.csv" "a\n${emoji}\n")
refused("not in code page 936" 1 "emoji.csv: line 2, value 1: holds characters that code page 936 cannot carry"
  --function-id 1 --csv emoji.csv)

finish()
