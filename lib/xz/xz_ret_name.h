// The name of each xz_ret value, for messages of the host tools and tests.
#pragma once

#include "lib/xz/xz.h"

inline const char* xz_ret_name(xz_ret ret) {
  switch (ret) {
    case XZ_OK: return "XZ_OK";
    case XZ_STREAM_END: return "XZ_STREAM_END";
    case XZ_UNSUPPORTED_CHECK: return "XZ_UNSUPPORTED_CHECK";
    case XZ_MEM_ERROR: return "XZ_MEM_ERROR";
    case XZ_MEMLIMIT_ERROR: return "XZ_MEMLIMIT_ERROR";
    case XZ_FORMAT_ERROR: return "XZ_FORMAT_ERROR";
    case XZ_OPTIONS_ERROR: return "XZ_OPTIONS_ERROR";
    case XZ_DATA_ERROR: return "XZ_DATA_ERROR";
    case XZ_BUF_ERROR: return "XZ_BUF_ERROR";
  }
  return "unknown result";
}
