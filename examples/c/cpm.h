/* A small CP/M runtime for C programs built with SDCC (see crt0.s):
   console input and output and the end of the program through the BDOS. */
#ifndef CPM_H
#define CPM_H

/* Calls BDOS function fn with DE = de; returns A. */
unsigned char bdos(unsigned char fn, unsigned int de);

/* One character to the console; '\n' goes out as CR LF. Returns c. */
int putchar(int c);
/* One character from the console, echoed; Enter (CR) reads as '\n'. */
int getchar(void);
/* A string and a line end, as puts does. */
int puts(const char *s);
/* Back to CP/M (a warm boot). */
void exit(int status);

#endif
