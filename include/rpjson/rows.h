// rpjson typed rows without a heap object per field: a streaming row reader
// and a columnar table.
//
// ResponseField builds a hash map and a boost::any per field of every row.
// The two classes here decode the same rows by the same rules (the schema of
// the response's function id, ints and unsigneds of 32 bits, doubles through
// Round(x, 5), strings up to their first NUL, first occurrence wins) straight
// from the text, with rapidjson's SAX reader and no document:
//
// - RowReader calls a handler once per row of "data", with the row's typed
//   cells in column order. Nothing is allocated per row once its buffers
//   have grown. Rows are delivered as they are read; the final status says
//   whether the envelope was complete and valid.
// - RowTable keeps every row: one column per field of "fields", typed by
//   the schema, strings in one arena, a presence mark per cell. All or
//   nothing: a text that is not a complete, valid envelope leaves the table
//   as it was.
//
// For every text, both give exactly the rows that ParseJson + GetValue give
// on a new ResponseField: the same cells, held types and values, the same
// absent cells, the same diagnostic records and the same results (see
// RowsStatus). A host that needs all or nothing uses the table.
//
// The reader and its types are in row_reader.h, the table in row_table.h;
// this header brings both.
#ifndef RPJSON_ROWS_H_
#define RPJSON_ROWS_H_

#include "rpjson/row_reader.h"
#include "rpjson/row_table.h"

#endif  // RPJSON_ROWS_H_
