; A small CP/M program that draws its screen with VT-52 cursor addresses
; (ESC Y, row + 32, column + 32) through the BIOS's CONOUT, then reads keys
; with the BIOS's CONIN (FF09h, no echo):
;   q   ends by warm boot
;   e   calls BIOS function 16 (at FF33h), which the machine does not have (an error; BDOS
;       function 99 is no error where the current folder is A: and the whole BDOS is served)
;   f   prints 20000 lines as fast as it can, then ends by warm boot
; any other key's code is drawn in hexadecimal at row 20, column 40.
bdos:   equ 5
        org 0x100
        ld hl, screen
        call puts
key:    call 0xFF09
        cp 'q'
        jp z, 0
        cp 'e'
        jr z, error
        cp 'f'
        jr z, fast
        ld b, a
        rrca
        rrca
        rrca
        rrca
        call hex
        ld (typed + 4), a
        ld a, b
        call hex
        ld (typed + 5), a
        ld hl, typed
        call puts
        jr key
error:  ld hl, 0xff33
        call 0xff33
        jp 0
fast:   ld bc, 20000
line:   push bc
        ld hl, text
        call puts
        pop bc
        dec bc
        ld a, b
        or c
        jr nz, line
        jp 0
; The low four bits of A as a hexadecimal digit.
hex:    and 0x0f
        add a, '0'
        cp '9' + 1
        ret c
        add a, 7
        ret
; The string at HL up to a 0 byte, through CONOUT (the BIOS's entry at
; warm boot + 9).
puts:   ld a, (hl)
        or a
        ret z
        push hl
        ld c, a
        ld hl, (1)
        ld de, 9
        add hl, de
        ld de, back
        push de
        jp (hl)
back:   pop hl
        inc hl
        jr puts
screen: db 27, 'H', 27, 'J'
        db 27, 'Y', 32 + 0, 32 + 0
        defm "TOP LEFT"
        db 27, 'Y', 32 + 11, 32 + 30
        defm "MIDDLE"
        db 27, 'Y', 32 + 23, 32 + 70
        defm "BOTTOM"
        db 27, 'Y', 32 + 2, 32 + 2
        defm "KEY?"
        db 0
typed:  db 27, 'Y', 32 + 19, 32 + 39, ' ', ' ', 27, 'Y', 32 + 2, 32 + 6, 0
text:   defm "a line of text, printed as fast as the program can"
        db 13, 10, 0
