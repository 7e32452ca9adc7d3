#pragma once

// The legacy driver's BSON lives in namespace mongo; callers name it bson.
#include <mongo/bson/bson.h>

namespace bson {
using mongo::BSONObj;
using mongo::StringBuilder;
} // namespace bson
