/* Reads numbers typed at the console, one a line, until an empty line, and
   prints their count, sum, smallest and largest: a C program for CP/M to
   debug by its C lines (see the README, "Debugging C programs"). */
#include "cpm.h"

struct stats {
  int count;
  long sum;
  int low, high;
};

static void print_number(long n)
{
  char digits[12];
  int i = 0;
  if (n < 0) {
    putchar('-');
    n = -n;
  }
  do {
    digits[i++] = (char)('0' + n % 10);
    n /= 10;
  } while (n != 0);
  while (i > 0) putchar(digits[--i]);
}

static void show(const char *label, long n)
{
  while (*label) putchar(*label++);
  print_number(n);
  putchar('\n');
}

/* One number from the console; 0 at an empty line (nothing read). */
static int read_number(int *value)
{
  int c, any = 0, negative = 0;
  *value = 0;
  while ((c = getchar()) != '\n') {
    if (c == '-' && !any) negative = 1;
    else if (c >= '0' && c <= '9') *value = *value * 10 + (c - '0');
    else continue;
    any = 1;
  }
  putchar('\n');
  if (negative) *value = -*value;
  return any;
}

static void add(struct stats *s, int value)
{
  if (s->count == 0 || value < s->low) s->low = value;
  if (s->count == 0 || value > s->high) s->high = value;
  s->sum += value;
  s->count++;
}

void main(void)
{
  struct stats s = {0, 0, 0, 0};
  int value;
  puts("Numbers, one a line; an empty line ends them.");
  while (read_number(&value)) add(&s, value);
  show("count ", s.count);
  if (s.count > 0) {
    show("sum   ", s.sum);
    show("low   ", s.low);
    show("high  ", s.high);
  }
}
