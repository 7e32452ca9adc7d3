/*
 * Defines the handler's virtual destructor out of line, in this library.
 */
#include "kit/CUiResourceChangeHandler.h"

namespace UW {

CUiResourceChangeHandler::~CUiResourceChangeHandler() = default;

} // namespace UW
