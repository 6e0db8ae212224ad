/* The memory and types that YAZE-AG's simz80.c expects of the program built
 * around it, for bench/compare/zexdoc_simz80.c (our own definitions; the
 * script copies this file next to simz80.c under the name it includes).
 * Without MMU: one flat 64 KB array, each address taken modulo 64 KB.
 * With -DMMU: the same array reached through a table of sixteen 4 KB pages,
 * the way YAZE-AG's own build (-DMMU) reaches its memory, all pages mapped
 * one to one here. */
#ifndef ZEXDOC_SIMZ80_MEM_H
#define ZEXDOC_SIMZ80_MEM_H

#include <limits.h>
#include <stdbool.h>
#include <stdint.h>

typedef unsigned char BYTE;
typedef unsigned short WORD;
typedef uint32_t ui32;
typedef unsigned int FASTREG;  /* at least 17 bits: the core relies on that */
typedef unsigned int FASTWORK;

extern BYTE ram[65536];

#ifdef MMU
extern BYTE *page[16];
#define RAM(a) (*(page[((a) & 0xffff) >> 12] + ((a) & 0x0fff)))
#define RAM_pp(a) (*(tmp2 = (a)++, page[(tmp2 & 0xffff) >> 12] + (tmp2 & 0x0fff)))
#define RAM_mm(a) (*(tmp2 = (a)--, page[(tmp2 & 0xffff) >> 12] + (tmp2 & 0x0fff)))
#define mm_RAM(a) (*(tmp2 = --(a), page[(tmp2 & 0xffff) >> 12] + (tmp2 & 0x0fff)))
#else
#define RAM(a) ram[(a) & 0xffff]
#define RAM_pp(a) ram[((a)++) & 0xffff]
#define RAM_mm(a) ram[((a)--) & 0xffff]
#define mm_RAM(a) ram[(--(a)) & 0xffff]
#endif

#define GetBYTE(a) RAM(a)
#define GetBYTE_pp(a) RAM_pp(a)
#define GetBYTE_mm(a) RAM_mm(a)
#define PutBYTE(a, v) RAM(a) = (v)
#define PutBYTE_pp(a, v) RAM_pp(a) = (v)
#define PutBYTE_mm(a, v) RAM_mm(a) = (v)
#define GetWORD(a) (RAM(a) | (RAM((a) + 1) << 8))
#define PutWORD(a, v)                                                          \
  do {                                                                         \
    RAM(a) = (BYTE)(v);                                                        \
    RAM((a) + 1) = (BYTE)((v) >> 8);                                           \
  } while (0)

#endif
