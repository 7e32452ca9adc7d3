#pragma once

namespace KDS {

// Asks for the cache line of `address` ahead of its use: a hint only, never a fault (any address
// will do), and nothing where the compiler offers no such hint.
inline void prefetch(const void* address)
{
#if defined(__GNUC__)
    __builtin_prefetch(address);
#else
    (void)address;
#endif
}

} // namespace KDS
