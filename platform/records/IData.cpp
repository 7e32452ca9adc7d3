#include "records/IData.h"

namespace rkservice {
IData::~IData() = default;
}
