/*
 * On Windows, exports marked symbols while the library builds and imports them elsewhere;
 * otherwise gives default visibility.
 */
#pragma once

#if defined(_WIN32)
#  if defined(ITSM_PLATFORM_BUILD)
#    define ITSM_PLATFORM_EXPORT __declspec(dllexport)
#  else
#    define ITSM_PLATFORM_EXPORT __declspec(dllimport)
#  endif
#else
#  define ITSM_PLATFORM_EXPORT __attribute__((visibility("default")))
#endif
