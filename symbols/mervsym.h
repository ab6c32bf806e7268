/* libmervsym: two text functions that the table reader uses on its lines. */
#ifndef MERVSYM_H
#define MERVSYM_H

#include <stdint.h>

#if defined(__GNUC__)
#define MERVSYM_API __attribute__((visibility("default")))
#else
#define MERVSYM_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Returns text with every occurrence of symbol[0] removed, NUL-terminated.
   The result lives in a buffer of the calling thread and stays valid at least
   until that thread's next call; the caller must not free or write it. The
   input is never written, and may be the previous call's result. A null text
   reads as empty; an empty symbol removes nothing. Returns null only when
   memory runs out. */
MERVSYM_API const char* delSymbols(const char* text, const char* symbol);

/* Number of occurrences of symbol[0] in text (0 for a null text or an empty
   symbol), at most INT32_MAX. */
MERVSYM_API int32_t countSymbols(const char* text, const char* symbol);

#ifdef __cplusplus
}
#endif

#endif
