# rpjson check: "NAME: ok" for texts the library accepts; for the others the
# line, the column and rapidjson's message, or a note on the encoding, a text
# that ends early or the library's bounds. --lines checks JSON Lines.
include("${CMAKE_CURRENT_LIST_DIR}/tool_test.cmake")

run_tool(examples ARGS check "${EXAMPLES}/order_stream.json" "${EXAMPLES}/market_data.json")
expect_rc("examples" examples 0)
expect_equal("examples" "${examples_OUT}"
  "${EXAMPLES}/order_stream.json: ok\n${EXAMPLES}/market_data.json: ok\n")
run_tool(stdin INPUT "${EXAMPLES}/unknown_field.json" ARGS check)
expect_equal("stdin" "${stdin_OUT}" "<stdin>: ok\n")

# bad_text(<name> <text> <expected line on standard error>)
function(bad_text name text expected)
  file(WRITE "${WORK}/input.json" "${text}")
  run_tool(run ARGS check input.json)
  expect_rc("${name}" run 1)
  expect_equal("${name}" "${run_ERR}" "rpjson check: ${expected}\n")
  expect_equal("${name}: nothing on stdout" "${run_OUT}" "")
endfunction()

bad_text("missing comma" "{\n  \"a\": 1,\n  \"b\": 2\n  \"c\": 3\n}"
  "input.json:4:3: Missing a comma or '}' after an object member.")
bad_text("empty" "" "input.json:1:1: The document is empty.")
bad_text("white space only" " \n\t" "input.json:2:2: The document is empty.")
bad_text("trailing comma" "[1,2,]" "input.json:1:6: Invalid value.")
bad_text("two roots" "{} {}" "input.json:1:4: The document root must not be followed by other values.")
bad_text("comment" "// note\n{}" "input.json:1:1: Invalid value.")
# A text that breaks off: the fault is at its end.
bad_text("unterminated string" "[\"abc"
  "input.json:1:6: the input ends here: truncated? (Missing a closing quotation mark in string.)")
bad_text("cut after a comma" "{\"a\": [1,\n\n"
  "input.json:3:1: the input ends here: truncated? (Invalid value.)")
bad_text("cut in a member" "{\"message\":{\"head\":{\"type\":1,"
  "input.json:1:30: the input ends here: truncated? (Missing a name for object member.)")
bad_text("bad escape" "[\"a\\qb\"]" "input.json:1:4: Invalid escape character in string.")
bad_text("number too big" "[1e400]" "input.json:1:2: Number too big to be stored in double.")

# Valid JSON beyond the library's bounds: deep nesting (far beyond what a
# recursive parse survives) and a huge exponent. The bounds are read from
# the library's public header, where they are defined.
file(STRINGS "${EXAMPLES}/../include/rpjson/json_text.h" depth_line REGEX "kMaxNestingDepth = [0-9]+;")
string(REGEX REPLACE ".*= ([0-9]+).*" "\\1" depth "${depth_line}")
file(STRINGS "${EXAMPLES}/../include/rpjson/json_text.h" exponent_line REGEX "kMaxExponent = [0-9]+;")
string(REGEX REPLACE ".*= ([0-9]+).*" "\\1" max_exponent "${exponent_line}")
math(EXPR too_deep "${depth} + 1")
string(REPEAT "[" ${too_deep} open)
string(REPEAT "]" ${too_deep} close)
bad_text("one level too deep" "${open}${close}"
  "input.json:1:${too_deep}: Valid JSON, but nested deeper than the library's bound of ${depth} levels.")
string(REPEAT "[" ${depth} open)
string(REPEAT "]" ${depth} close)
file(WRITE "${WORK}/input.json" "${open}${close}")
run_tool(deep_ok ARGS check input.json)
expect_equal("as deep as the bound" "${deep_ok_OUT}" "input.json: ok\n")
string(REPEAT "{\"a\":" 200000 open)
string(REPEAT "}" 200000 close)
math(EXPR deep_column "${depth} * 5 + 1")  # the first '{' beyond the bound
bad_text("200000 levels" "${open}1${close}"
  "input.json:1:${deep_column}: Valid JSON, but nested deeper than the library's bound of ${depth} levels.")
bad_text("200000 levels, broken" "${open}1"
  "input.json:1:1000002: the input ends here: truncated? (Missing a comma or '}' after an object member.)")
math(EXPR huge_exponent "${max_exponent} + 1")
bad_text("huge exponent" "[0, 1.5e-${huge_exponent}]"
  "input.json:1:5: Valid JSON, but a number's exponent is beyond the library's bound of ${max_exponent}.")

# A NUL byte ends what the library reads; the text is refused.
configure_file("${DATA}/embedded_nul.json" "${WORK}/embedded_nul.json" COPYONLY)
run_tool(nul ARGS check embedded_nul.json)
expect_rc("nul" nul 1)
expect_equal("nul" "${nul_ERR}"
  "rpjson check: embedded_nul.json:1:187: NUL byte: a JSON text cannot hold one (the library reads only up to it).\n")

# Several inputs: each reported, the status is 1 if any failed.
file(WRITE "${WORK}/good.json" "{}")
file(WRITE "${WORK}/bad.json" "{")
run_tool(several ARGS check good.json bad.json missing.json good.json)
expect_rc("several" several 1)
expect_equal("several: ok ones" "${several_OUT}" "good.json: ok\ngood.json: ok\n")
expect_equal("several: bad ones" "${several_ERR}"
  "rpjson check: bad.json:1:2: the input ends here: truncated? (Missing a name for object member.)\nrpjson check: missing.json: No such file or directory\n")

# Encodings the library does not read, and binary input: the first bytes
# say which (gzip and zstd data by their magic numbers, in a build that does
# not decompress them: inputs.cmake reads them where it does).
string(ASCII 239 187 191 bom)
file(WRITE "${WORK}/bom.json" "${bom}{}")
string(ASCII 40 181 47 253 zstd_magic)
file(WRITE "${WORK}/data.zst" "${zstd_magic}{\"a\":1}\n")
foreach(case
    "lines.jsonl.gz=binary input (gzip-compressed?): decompress it first, e.g. with zcat."
    "data.zst=binary input (zstd-compressed?): decompress it first, e.g. with zstdcat."
    "nul_first.json=binary input (a NUL byte first): a JSON text is UTF-8 or code page 936 text."
    "bom.json=A UTF-8 byte-order mark: the library's parse does not skip one; remove the first three bytes."
    "utf16le_bom.json=UTF-16 text (little-endian, with a byte-order mark): the library reads JSON texts as UTF-8 or code page 936 bytes; convert it to UTF-8 first."
    "utf16be.json=UTF-16 text (big-endian): the library reads JSON texts as UTF-8 or code page 936 bytes; convert it to UTF-8 first.")
  string(FIND "${case}" "=" at)
  string(SUBSTRING "${case}" 0 ${at} file)
  math(EXPR start "${at} + 1")
  string(SUBSTRING "${case}" ${start} -1 expected)
  if((file MATCHES "gz$" AND DECOMPRESS MATCHES "gzip") OR (file MATCHES "zst$" AND DECOMPRESS MATCHES "zstd"))
    continue()
  endif()
  if(NOT EXISTS "${WORK}/${file}")
    configure_file("${DATA}/${file}" "${WORK}/${file}" COPYONLY)
  endif()
  run_tool(run ARGS check ${file})
  expect_rc("${file}" run 1)
  expect_equal("${file}" "${run_ERR}" "rpjson check: ${file}:1:1: ${expected}\n")
  # Named once for the input, however many lines it seems to hold; decode
  # says the same of binary and UTF-16 input.
  run_tool(run ARGS check --lines ${file})
  expect_equal("${file}, --lines" "${run_ERR}" "rpjson check: ${file}:1:1: ${expected}\n")
  if(expected MATCHES "^(binary|UTF-16)")
    run_tool(run ARGS decode ${file})
    expect_rc("decode ${file}" run 1)
    expect_equal("decode ${file}" "${run_OUT}${run_ERR}" "rpjson decode: ${file}:1:1: ${expected}\n")
  endif()
endforeach()

# --lines: each line that is not blank is one JSON text; every bad one is
# named by its line; CR LF line ends and blank lines are fine.
set(envelope "{\"message\":{\"head\":{\"functionid\":1}}}")
file(WRITE "${WORK}/good.jsonl" "${envelope}\r\n\n  \n${envelope}\n[1,2]")
run_tool(lines ARGS check --lines good.jsonl)
expect_rc("lines" lines 0)
expect_equal("lines" "${lines_OUT}" "good.jsonl: ok, 3 lines\n")
file(WRITE "${WORK}/bad.jsonl" "${envelope}\n{\"a\":1 \"b\":2}\n${envelope}\n${bom}{}\n{\"cut\":\n")
run_tool(bad_lines ARGS check --lines bad.jsonl)
expect_rc("bad lines" bad_lines 1)
expect_equal("bad lines: nothing on stdout" "${bad_lines_OUT}" "")
expect_equal("bad lines" "${bad_lines_ERR}"
  "rpjson check: bad.jsonl:2:8: Missing a comma or '}' after an object member.\n\
rpjson check: bad.jsonl:4:1: A UTF-8 byte-order mark: the library's parse does not skip one; remove the first three bytes.\n\
rpjson check: bad.jsonl:5:8: the input ends here: truncated? (Invalid value.)\n")
# The whole file is not one text; its lines from standard input are.
# UTF-16 is named once, not for every line it seems to hold.
configure_file("${DATA}/utf16le_bom.jsonl" "${WORK}/utf16.jsonl" COPYONLY)
run_tool(utf16_lines ARGS check --lines utf16.jsonl)
expect_rc("utf-16 lines" utf16_lines 1)
expect_match("utf-16 lines" "${utf16_lines_ERR}" "^rpjson check: utf16.jsonl:1:1: UTF-16 text [^\n]*\n$")
run_tool(whole ARGS check good.jsonl)
expect_rc("lines as one text" whole 1)
run_tool(lines_stdin INPUT "${WORK}/good.jsonl" ARGS check --lines)
expect_equal("lines from stdin" "${lines_stdin_OUT}" "<stdin>: ok, 3 lines\n")
file(WRITE "${WORK}/blank.jsonl" "\n \n")
run_tool(blank ARGS check --lines blank.jsonl)
expect_rc("only blank lines" blank 1)
expect_equal("only blank lines" "${blank_ERR}" "rpjson check: blank.jsonl: no JSON text: every line is blank\n")

finish()
