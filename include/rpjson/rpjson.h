// rpjson: the whole interface in one include.
#ifndef RPJSON_RPJSON_H_
#define RPJSON_RPJSON_H_

#include "rpjson/functions.h"
#include "rpjson/json_base.h"
#include "rpjson/json_text.h"
#include "rpjson/log.h"
#include "rpjson/md5.h"
#include "rpjson/registry.h"
#include "rpjson/request.h"
#include "rpjson/response.h"
#include "rpjson/rows.h"

#endif  // RPJSON_RPJSON_H_
