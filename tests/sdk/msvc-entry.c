/* SPDX-License-Identifier: MIT */
/* The process entry of a test host built for the Microsoft ABI without Microsoft's C runtime:
 * main, then the system C runtime's exit (which flushes stdout). */
int main(void);
__declspec(dllimport) void __cdecl exit(int status);

/* The Microsoft ABI's marker that the program uses floating point; the C runtime defines it. */
int _fltused = 0;

void __cdecl mainCRTStartup(void) { exit(main()); }
