/* ZEXDOC on the z80ex library (Debian package libz80ex-dev), for comparing
 * speed with pz80 in the same round. Not part of the build:
 *   cc -O2 -o zexdoc_z80ex bench/compare/zexdoc_z80ex.c -lz80ex
 *   ./zexdoc_z80ex path/to/zexdoc.com
 * A bare CP/M host: 64 KB, the program at 0100h, BDOS functions 2 and 9
 * served when PC reaches 0005h, the warm boot (PC 0000h) ends the run.
 * Prints the program's output, then the T-states and instructions run. */
#include <stdint.h>
#include <stdio.h>
#include <z80ex/z80ex.h>

static uint8_t memory[65536];

static Z80EX_BYTE mread(Z80EX_CONTEXT *cpu, Z80EX_WORD addr, int m1, void *data) {
  (void)cpu; (void)m1; (void)data;
  return memory[addr];
}
static void mwrite(Z80EX_CONTEXT *cpu, Z80EX_WORD addr, Z80EX_BYTE value, void *data) {
  (void)cpu; (void)data;
  memory[addr] = value;
}
static Z80EX_BYTE pread(Z80EX_CONTEXT *cpu, Z80EX_WORD port, void *data) {
  (void)cpu; (void)data;
  return (Z80EX_BYTE)port;
}
static void pwrite(Z80EX_CONTEXT *cpu, Z80EX_WORD port, Z80EX_BYTE value, void *data) {
  (void)cpu; (void)port; (void)value; (void)data;
}
static Z80EX_BYTE intread(Z80EX_CONTEXT *cpu, void *data) {
  (void)cpu; (void)data;
  return 0xFF;
}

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
  size_t n = fread(memory + 0x100, 1, 0x10000 - 0x100, f);
  fclose(f);
  if (n == 0) return 2;
  memory[5] = 0xC3; /* JP F400h: the program takes its stack from 0006h */
  memory[6] = 0x00;
  memory[7] = 0xF4;
  Z80EX_CONTEXT *cpu = z80ex_create(mread, NULL, mwrite, NULL, pread, NULL, pwrite, NULL, intread, NULL);
  z80ex_set_reg(cpu, regPC, 0x0100);
  unsigned long long tstates = 0, steps = 0;
  for (;;) {
    Z80EX_WORD pc = z80ex_get_reg(cpu, regPC);
    if (pc == 0x0000) break;
    if (pc == 0x0005) {
      Z80EX_WORD bc = z80ex_get_reg(cpu, regBC), de = z80ex_get_reg(cpu, regDE);
      if ((bc & 0xFF) == 2) putchar(de & 0xFF);
      if ((bc & 0xFF) == 9)
        for (Z80EX_WORD a = de; memory[a] != '$'; ++a) putchar(memory[a]);
      Z80EX_WORD sp = z80ex_get_reg(cpu, regSP);
      z80ex_set_reg(cpu, regPC, (Z80EX_WORD)(memory[sp] | memory[(Z80EX_WORD)(sp + 1)] << 8));
      z80ex_set_reg(cpu, regSP, (Z80EX_WORD)(sp + 2));
      continue;
    }
    tstates += (unsigned)z80ex_step(cpu);
    ++steps;
  }
  fflush(stdout);
  fprintf(stderr, "T-states: %llu\nsteps (prefixes count apart): %llu\n", tstates, steps);
  z80ex_destroy(cpu);
  return 0;
}
