; BYE.COM: ends a CP/M 2.2 session on the pz80 machine.
;
; Booted CP/M makes a jump to 0000h its own warm boot, so no CP/M program
; ends the run. This one says so and jumps to the machine's own warm boot
; entry at FF03h, which ends the run (pz80-run then exits with status 0).
; Put it on a CP/M disc with cpmtools, under any name:
;   cpmcp -f ibm-3740 disc.dsk BYE.COM 0:
; Without CP/M it ends the run all the same.
;
; Assembled with z80asm.

BDOS:           equ 0005h
MWBOOT:         equ 0FF03h

                org 0100h
                ld de,goodbye
                ld c,9
                call BDOS
                jp MWBOOT

goodbye:        defm "End of the CP/M session."
                defb 13, 10, '$'
