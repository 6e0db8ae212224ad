/* ZEXDOC on YAZE-AG's simz80 core (simz80.c of YAZE-AG, not in this
 * repository), for comparing speed with pz80 in the same round. Not part of
 * the build: bench/compare/zexdoc_simz80.sh builds it from a folder holding
 * YAZE-AG's simz80.c and simz80.h, with zexdoc_simz80_mem.h as the memory
 * header simz80.c includes.
 * A bare CP/M host: 64 KB, the program at 0100h, a HALT at 0000h and at
 * F400h, 0005h jumping to F400h. simz80() returns at a HALT: at F400h the
 * harness serves BDOS functions 2 and 9 and goes on at the caller's return
 * address, at 0000h (the warm boot) the run ends. Prints the program's
 * output; exits 1 if the run stops anywhere else. */
#include <stdio.h>

#include "mem_mmu.h"
#include "simz80.h"

BYTE ram[65536];
#ifdef MMU
BYTE *page[16];
#endif

/* The registers simz80() keeps between calls. */
WORD af[2];
int af_sel;
struct ddregs regs[2];
int regs_sel;
WORD ir, ix, iy, sp, pc, IFF;

enum { BDOS = 0xF400 };

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s zexdoc.com\n", argv[0]);
    return 2;
  }
  FILE *f = fopen(argv[1], "rb");
  if (!f) {
    perror(argv[1]);
    return 2;
  }
  size_t n = fread(ram + 0x100, 1, BDOS - 0x100, f);
  fclose(f);
  if (n == 0) return 2;
#ifdef MMU
  for (int i = 0; i < 16; ++i) page[i] = ram + i * 4096;
#endif
  ram[0] = 0x76; /* HALT: the warm boot */
  ram[5] = 0xC3; /* JP F400h: the program takes its stack from 0006h */
  ram[6] = BDOS & 0xFF;
  ram[7] = BDOS >> 8;
  ram[BDOS] = 0x76;
  sp = BDOS;
  unsigned long calls = 0;
  FASTWORK at = 0x100;
  for (;;) {
    FASTWORK stop = simz80(at); /* the address after the HALT */
    if (stop == 0x0001) break;
    if (stop != BDOS + 1) {
      fflush(stdout);
      fprintf(stderr, "stopped at %04X\n", (unsigned)((stop - 1) & 0xFFFF));
      return 1;
    }
    ++calls;
    WORD c = regs[regs_sel].bc & 0xFF, de = regs[regs_sel].de;
    if (c == 2) putchar(de & 0xFF);
    if (c == 9)
      for (WORD a = de; ram[a] != '$'; ++a) putchar(ram[a]);
    at = ram[sp] | ram[(WORD)(sp + 1)] << 8;
    sp += 2;
  }
  fflush(stdout);
  fprintf(stderr, "BDOS calls: %lu\n", calls);
  return 0;
}
