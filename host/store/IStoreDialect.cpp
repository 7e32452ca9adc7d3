/*
 * Keeps the dialect interface's virtual destructor in one source file.
 */
#include "IStoreDialect.h"

IStoreDialect::~IStoreDialect() = default;
