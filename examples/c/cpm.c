/* The CP/M runtime's C part: console and exit through the BDOS. */
#include "cpm.h"

#define BDOS_CONIN 1
#define BDOS_CONOUT 2
#define BDOS_RESET 0

/* fn arrives in A, de in DE (SDCC's calling convention); the BDOS wants the
   function number in C. IX and IY are the compiled code's: kept. */
unsigned char bdos(unsigned char fn, unsigned int de) __naked
{
  (void)fn;
  (void)de;
  __asm
    push ix
    push iy
    ld c, a
    call 5
    pop iy
    pop ix
    ret
  __endasm;
}

int putchar(int c)
{
  if (c == '\n') bdos(BDOS_CONOUT, '\r');
  bdos(BDOS_CONOUT, (unsigned char)c);
  return c;
}

int getchar(void)
{
  unsigned char c = bdos(BDOS_CONIN, 0);
  return c == '\r' ? '\n' : c;
}

int puts(const char *s)
{
  while (*s) putchar(*s++);
  putchar('\n');
  return 0;
}

void exit(int status)
{
  (void)status;
  bdos(BDOS_RESET, 0);
  for (;;) {
  }
}
