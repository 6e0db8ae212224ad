; PASCAL.COM: starts the UCSD p-System from the disc in drive #4 (A:).
;
; A CP/M program for the pz80 machine, whose BIOS is trapped at FF00h..FFFFh
; (function k at FF00h + 3(k+1), chosen by L). It reads the volume directory
; of drive A:, loads SYSTEM.MICRO (version I.5) to 0100h and enters it at
; 0200h, or, on a version IV disc, runs the second-stage loader of track 0
; with the twelve start words it expects on the stack. Anything else ends
; with one line saying what is wrong, through BDOS 9, and the machine's
; boot-failed entry (FFF0h, DE at that line), which ends the run.
;
; The program moves itself to LOADER first, since the interpreter is loaded
; over 0100h. Before starting the p-System it puts a small BIOS jump page of
; its own at SHIM and makes 0000h jump to it: the interpreter takes its BIOS
; page from the byte at 0002h and its memory top from the word at 0001h,
; so everything above FCF2h stays ours. Every entry of that page forwards to
; the machine's BIOS, except CONOUT, which turns the images' ANSI cursor
; address (ESC row;col H) into the VT-100 emulation's ESC ESC row;col H.
;
; Assembled with z80asm, whose ORG changes the address without adding bytes.

BIOS:            equ 0FF00h
SHIM:            equ 0FD00h      ; our BIOS jump page, above the p-System's memory
LOADER:          equ 0E000h      ; where this program runs once moved
DIRBUF:          equ 0E800h      ; 16 sectors: directory blocks 2..5
STACKTOP:        equ 0F800h
INTERP:          equ 0100h       ; the interpreter's load address
ENTRY:           equ 0200h       ; and where I.5 starts
IVLOADER:        equ 8200h       ; version IV's second-stage loader
MAXBLOCKS:       equ (LOADER - INTERP) / 512
BDOS:            equ 0005h
BOOTFAILED:      equ 0FFF0h      ; the machine's entry for a boot that failed

; L for BIOS function k is 3(k+1)
F_CONOUT:        equ 12
F_SELDSK:        equ 27
F_SETTRK:        equ 30
F_SETSEC:        equ 33
F_SETDMA:        equ 36
F_READ:          equ 39

ESC:             equ 27
CR:              equ 13
LF:              equ 10

; ---- at 0100h: move the rest high and go there ---------------------------------
                org 0100h
                ld sp,STACKTOP
                ld hl,image
                ld de,LOADER
                ld bc,image_end - LOADER
                ldir
                jp boot
image:

; ---- the loader, run at LOADER ---------------------------------------------------
                org LOADER
boot:
                ld sp,STACKTOP
                xor a
                ld (volume),a
                ld c,0                  ; drive A:
                ld l,F_SELDSK
                call bios
                ld a,h                  ; HL = 0: no disc image
                or l
                ld de,msg_noimage
                jp z,fail

                ; I.5: the directory through the 2:1 interleave from track 1
                xor a
                ld (layout),a
                call readdir
                call checkdir
                jr nz,try_linear
                ld a,1
                ld (volume),a
                ld hl,name_micro
                call findfile
                jp z,boot_i5
                ld hl,name_interp
                call findfile
                jp z,boot_iv

try_linear:     ; IV: sectors in order from track 1
                ld a,1
                ld (layout),a
                call readdir
                call checkdir
                jr nz,no_system
                ld a,1
                ld (volume),a
                ld hl,name_interp
                call findfile
                jp z,boot_iv

no_system:
                ld a,(volume)
                or a
                ld de,msg_notpsys
                jp z,fail
                ld de,msg_nointerp
                jp fail

; ---- version I.5 -------------------------------------------------------------------
; HL: the directory entry of SYSTEM.MICRO
boot_i5:
                ld e,(hl)               ; first block
                inc hl
                ld d,(hl)
                inc hl
                ld c,(hl)               ; block after the last
                inc hl
                ld b,(hl)
                ld h,b                  ; HL = blocks = last - first
                ld l,c
                or a
                sbc hl,de
                ld a,h                  ; nothing, or more than fits below us
                or l                    ; (last < first wraps round to a
                jr z,too_big            ; count far too big)
                push de
                ld de,MAXBLOCKS + 1
                or a
                sbc hl,de
                add hl,de
                pop de
                jr nc,too_big
                add hl,hl               ; sectors = 4 blocks
                add hl,hl
                ld b,h
                ld c,l
                ex de,hl                ; HL = first logical sector = 4 first
                add hl,hl
                add hl,hl
                ld de,INTERP
load_loop:
                push bc
                push hl
                push de
                call readlsn
                pop hl                  ; DMA + 128
                ld de,128
                add hl,de
                ex de,hl
                pop hl
                inc hl
                pop bc
                dec bc
                ld a,b
                or c
                jr nz,load_loop
                call install
                jp ENTRY

too_big:
                ld de,msg_toobig
                jp fail

; ---- version IV ----------------------------------------------------------------------
boot_iv:
                ld de,IVLOADER
                ld c,3                  ; track 0, sectors 3..18
iv_loop:
                push bc
                push de
                ld b,0
                call readsec
                pop hl
                ld de,128
                add hl,de
                ex de,hl
                pop bc
                inc c
                ld a,c
                cp 19
                jr nz,iv_loop
                call install
                ld hl,128               ; max bytes per sector
                push hl
                ld hl,26                ; max sectors per track
                push hl
                ld hl,0                 ; track skew
                push hl
                ld hl,1                 ; first interleaved track
                push hl
                ld hl,1                 ; interleave
                push hl
                ld hl,128               ; bytes per sector
                push hl
                ld hl,26                ; sectors per track
                push hl
                ld hl,77                ; tracks
                push hl
                ld hl,SHIM - 1          ; top of memory
                push hl
                ld hl,INTERP            ; bottom of memory
                push hl
                ld hl,SHIM + 3          ; the BIOS: its warm boot entry
                push hl
                ld hl,INTERP            ; where the interpreter goes
                push hl
                jp IVLOADER

; ---- helpers -------------------------------------------------------------------------

; Puts our BIOS page at SHIM and JP SHIM+3 at 0000h. Keeps the stack.
install:
                ld hl,shim_image
                ld de,SHIM
                ld bc,shim_end - SHIM
                ldir
                ld a,0C3h
                ld (0000h),a
                ld hl,SHIM + 3
                ld (0001h),hl
                ret

; Calls BIOS function L.
bios:
                ld h,BIOS / 256
                jp (hl)

; Reads directory blocks 2..5 (logical sectors 8..23) to DIRBUF.
readdir:
                ld hl,8
                ld de,DIRBUF
rd_loop:
                push hl
                push de
                call readlsn
                pop hl
                ld de,128
                add hl,de
                ex de,hl
                pop hl
                inc hl
                ld a,l
                cp 24
                jr nz,rd_loop
                ret

; Reads logical sector HL to DE. Q = HL div 26, R = HL mod 26; track Q + 1;
; sector (2R + [R > 12] + 6Q) mod 26 + 1 under the I.5 interleave, R + 1
; with none.
readlsn:
                ld b,1                  ; track
lsn_div:
                push de
                ld de,26
                or a
                sbc hl,de
                pop de
                jr c,lsn_rem
                inc b
                jr lsn_div
lsn_rem:
                ld a,l
                add a,26                ; A = R
                ld c,a
                ld a,(layout)
                or a
                jr nz,lsn_plain
                ld a,c
                add a,a                 ; 2R
                cp 26                   ; R > 12 exactly when 2R >= 26
                jr c,lsn_low
                inc a
lsn_low:
                cp 26
                jr c,lsn_mod
                sub 26
lsn_mod:
                ld c,b                  ; Q = track - 1 steps of 6
                dec c
                jr z,lsn_done
lsn_skew:
                add a,6
                cp 26
                jr c,lsn_next
                sub 26
lsn_next:
                dec c
                jr nz,lsn_skew
lsn_done:
                ld c,a
lsn_plain:
                inc c                   ; sectors count from 1
                ; fall into readsec

; Reads track B, sector C to DE; a failure ends the program.
readsec:
                push de
                push bc
                ld c,b
                ld l,F_SETTRK
                call bios
                pop bc
                ld l,F_SETSEC
                call bios
                pop bc                  ; the DMA address
                ld l,F_SETDMA
                call bios
                ld l,F_READ
                call bios
                or a
                ret z
                ld de,msg_readerr
                ; fall into fail

; Prints the line at DE and ends the run as a failed boot, with that line.
fail:
                push de
                ld c,9
                call BDOS
                pop de
                jp BOOTFAILED

; Z when DIRBUF holds a volume header: first block 0, kind 0, a name of 1 to
; 7 characters, at most 77 files, a directory that ends after block 2.
checkdir:
                ld hl,(DIRBUF)
                ld a,h
                or l
                ret nz
                ld hl,(DIRBUF + 4)
                ld a,h
                or l
                ret nz
                ld a,(DIRBUF + 6)
                or a
                jr z,not_volume
                cp 8
                jr nc,not_volume
                ld hl,(DIRBUF + 16)
                ld a,h
                or a
                ret nz
                ld a,l
                cp 78
                jr nc,not_volume
                ld hl,(DIRBUF + 2)
                ld a,h
                or a
                ret nz
                ld a,l
                cp 3
                jr c,not_volume
                xor a
                ret
not_volume:
                or 1
                ret

; Looks for the file named at HL (length byte first) in DIRBUF. Z and HL =
; its entry when found.
findfile:
                ex de,hl                ; DE = wanted name
                ld a,(DIRBUF + 16)      ; files
                or a
                jr z,ff_none
                ld b,a
                ld hl,DIRBUF + 26
ff_loop:
                push bc
                push hl
                push de
                ld bc,6
                add hl,bc               ; the entry's name
                ld a,(de)
                inc a
                ld b,a                  ; length byte and characters
ff_cmp:
                ld a,(de)
                cp (hl)
                jr nz,ff_differ
                inc de
                inc hl
                djnz ff_cmp
                pop de
                pop hl
                pop bc
                xor a
                ret
ff_differ:
                pop de
                pop hl
                ld bc,26
                add hl,bc
                pop bc
                djnz ff_loop
ff_none:
                or 1
                ret

name_micro:     defb 12
                defm "SYSTEM.MICRO"
name_interp:    defb 13
                defm "SYSTEM.INTERP"

msg_noimage:    defm "PASCAL: no disc image in drive #4 (A:)"
                defb CR, LF, '$'
msg_notpsys:    defm "PASCAL: the disc in drive #4 (A:) is not a p-System volume"
                defb CR, LF, '$'
msg_nointerp:   defm "PASCAL: no p-System interpreter (SYSTEM.MICRO) on the disc in drive #4 (A:)"
                defb CR, LF, '$'
msg_toobig:     defm "PASCAL: SYSTEM.MICRO on drive #4 (A:) does not fit in memory"
                defb CR, LF, '$'
msg_readerr:    defm "PASCAL: read error on the disc in drive #4 (A:)"
                defb CR, LF, '$'

layout:         defb 0                  ; 0 I.5 interleave, 1 none
volume:         defb 0                  ; a volume header was seen

; ---- the BIOS page, copied to SHIM ----------------------------------------------------
shim_image:
                org SHIM
                jp BIOS + 3             ; cold boot: as warm boot
                jp BIOS + 3             ; 0 WBOOT
                jp BIOS + 6             ; 1 CONST
                jp BIOS + 9             ; 2 CONIN
                jp conout               ; 3 CONOUT
                jp BIOS + 15            ; 4 LIST
                jp BIOS + 18            ; 5 PUNCH
                jp BIOS + 21            ; 6 READER
                jp BIOS + 24            ; 7 HOME
                jp BIOS + 27            ; 8 SELDSK
                jp BIOS + 30            ; 9 SETTRK
                jp BIOS + 33            ; 10 SETSEC
                jp BIOS + 36            ; 11 SETDMA
                jp BIOS + 39            ; 12 READ
                jp BIOS + 42            ; 13 WRITE
                jp BIOS + 45            ; 14 LISTST
                jp BIOS + 48            ; 15 SECTRAN

; An ESC followed by a digit starts an ANSI cursor address: a second ESC in
; front of the digit makes it the VT-100 emulation's. Everything else goes
; to the machine's CONOUT as it comes, with L as the caller set it.
conout:
                ld a,(escseen)
                or a
                jr z,co_plain
                xor a
                ld (escseen),a
                ld a,c
                cp '0'
                jr c,co_plain
                cp '9' + 1
                jr nc,co_plain
                push bc
                push hl
                ld c,ESC
                ld l,F_CONOUT
                call BIOS + F_CONOUT
                pop hl
                pop bc
co_plain:
                ld a,c
                cp ESC
                jr nz,co_send
                ld (escseen),a
co_send:
                jp BIOS + F_CONOUT
escseen:        defb 0
shim_end:
image_end:
