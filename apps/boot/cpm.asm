; CPM.COM: starts CP/M 2.2 from the system tracks of the disc in drive #4 (A:).
;
; A CP/M program for the pz80 machine, whose BIOS is trapped at FF00h..FFFFh
; (function k at FF00h + 3(k+1), chosen by L). It reads the 44 sectors after
; the cold loader (track 0 sectors 2-26, track 1 sectors 1-19: the command
; processor, 2 KB, then the BDOS, 3.5 KB), finds where they belong from the
; first instruction of the command processor (JP base+035Ch), moves them
; there and puts a BIOS of its own at base+1600h. Anything else ends with
; one line saying what is wrong, through the machine's BDOS 9, and the
; machine's boot-failed entry (FFF0h, DE at that line), which ends the run.
;
; The BIOS has CP/M's 17-entry jump table. The console and disc entries pass
; the call on to the machine's BIOS; SELDSK answers with a disc parameter
; header for the IBM 3740 format (26 sectors of 128 bytes, 1 KB blocks, 243
; blocks, 64 directory entries, 2 system tracks, sectors skewed by 6),
; SECTRAN looks the sector up in that skew table, LISTST says the printer is
; ready, and warm boot reads the command processor and BDOS again and starts
; the command processor on the logged drive, or on A: when that drive cannot
; be selected any more.
;
; The BIOS is assembled at 0 and moved: the words that hold addresses inside
; it are listed in reloc (and the jump table's) and get its address added.
; Everything in it that runs before it is moved (bios_load) uses relative
; jumps only.
;
; Assembled with z80asm, whose ORG changes the address without adding bytes.

MBIOS:           equ 0FF00h      ; the machine's BIOS page
MBOOTFAILED:     equ 0FFF0h      ; its entry for a boot that failed
BDOS:            equ 0005h
SCRATCH:         equ 0800h       ; the system tracks are read here first
SYSBYTES:        equ 44 * 128    ; command processor and BDOS
BIOSOFF:         equ 1600h       ; the BIOS lies this far above the base
BIOSTOP:         equ 0FE00h      ; our BIOS must end below the machine's pages
CCPREL:          equ 10000h - BIOSOFF ; the base, counted from the BIOS
BDOSENTRY:       equ 0806h       ; the BDOS entry, counted from the base
BASEMIN:         equ (SCRATCH + SYSBYTES + 255) / 256    ; the lowest page for the base

; L for the machine's BIOS function k is 3(k+1)
F_CONST:         equ 6
F_CONIN:         equ 9
F_CONOUT:        equ 12
F_LIST:          equ 15
F_PUNCH:         equ 18
F_READER:        equ 21
F_HOME:          equ 24
F_SELDSK:        equ 27
F_SETTRK:        equ 30
F_SETSEC:        equ 33
F_SETDMA:        equ 36
F_READ:          equ 39
F_WRITE:         equ 42

CR:              equ 13
LF:              equ 10

                org 0100h
start:
                ld sp,stacktop
                ld c,0                  ; drive A:
                ld l,F_SELDSK
                call MBIOS + F_SELDSK
                ld a,h                  ; HL = 0: no disc image
                or l
                ld de,msg_noimage
                jp z,fail

                ld hl,SCRATCH
                call bios_image + bios_load
                ld de,msg_readerr
                jp nz,fail

                ; JP base+035Ch, base on a page boundary
                ld de,msg_nosystem
                ld a,(SCRATCH)
                cp 0C3h
                jp nz,fail
                ld a,(SCRATCH + 1)
                cp 5Ch
                jp nz,fail
                ld a,(SCRATCH + 2)
                sub 03h
                jp c,fail
                ; base must lie above the scratch copy, and the BIOS end
                ; no higher than BIOSTOP
                ld de,msg_nofit
                cp BASEMIN
                jp c,fail
                cp BASEMAX + 1
                jp nc,fail
                ld h,a
                ld l,0
                ld (base),hl
                ; the command processor and BDOS where they belong
                ex de,hl                ; DE = base
                ld hl,SCRATCH
                ld bc,SYSBYTES
                ldir

                ; the BIOS at base + 1600h, its addresses made absolute
                ld hl,(base)
                ld de,BIOSOFF
                add hl,de
                ld (bios),hl
                ex de,hl
                ld hl,bios_image
                ld bc,bios_image_size
                ldir
                ld hl,(bios)            ; the jump table's 17 targets
                inc hl
                ld b,17
reloc_table:
                push bc
                call relocate_word
                inc hl
                inc hl
                inc hl
                pop bc
                djnz reloc_table
                ld hl,reloc
reloc_list:
                ld e,(hl)               ; offset of a word in the BIOS
                inc hl
                ld d,(hl)
                inc hl
                ld a,d
                or e
                jr z,reloc_done
                push hl
                ld hl,(bios)
                add hl,de
                call relocate_word
                pop hl
                jr reloc_list
reloc_done:

                ; page zero: warm boot, IOBYTE, drive A: user 0, BDOS
                ld a,0C3h
                ld (0000h),a
                ld hl,(bios)
                inc hl
                inc hl
                inc hl
                ld (0001h),hl
                xor a
                ld (0003h),a
                ld (0004h),a
                ld a,0C3h
                ld (0005h),a
                ld hl,(base)
                ld de,BDOSENTRY
                add hl,de
                ld (0006h),hl
                ld bc,0080h
                ld l,F_SETDMA
                call MBIOS + F_SETDMA
                ; into the command processor at its first entry, which runs
                ; a command left in its buffer
                ld c,0
                ld hl,(base)
                jp (hl)

; Adds the BIOS address to the word at HL. Keeps HL.
relocate_word:
                ld e,(hl)
                inc hl
                ld d,(hl)
                push hl
                ld hl,(bios)
                add hl,de
                ex de,hl
                pop hl
                ld (hl),d
                dec hl
                ld (hl),e
                ret

; Prints the line at DE and ends the run as a failed boot, with that line.
fail:
                push de
                ld c,9
                call BDOS
                pop de
                jp MBOOTFAILED

msg_noimage:    defm "CPM: no disc image in drive #4 (A:)"
                defb CR, LF, '$'
msg_nosystem:   defm "CPM: no CP/M system on the disc in drive #4 (A:)"
                defb CR, LF, '$'
msg_nofit:      defm "CPM: the CP/M system on the disc in drive #4 (A:) does not fit in memory"
                defb CR, LF, '$'
msg_readerr:    defm "CPM: read error on the disc in drive #4 (A:)"
                defb CR, LF, '$'

base:           defw 0
bios:           defw 0

; The words in the BIOS that hold one of its own addresses, besides the jump
; table's; 0 ends the list.
reloc:
                defw r_dph + 1, r_stack + 1, r_ccp + 1, r_ccp3 + 1
                defw r_load + 1, r_wboot + 1, r_bdos + 1, r_msg + 1, r_msg2 + 1
                defw dph0, dph0 + 8, dph0 + 10, dph0 + 12, dph0 + 14
                defw dph1, dph1 + 8, dph1 + 10, dph1 + 12, dph1 + 14
                defw dph2, dph2 + 8, dph2 + 10, dph2 + 12, dph2 + 14
                defw dph3, dph3 + 8, dph3 + 10, dph3 + 12, dph3 + 14
                defw 0

                defs 64
stacktop:

; ---- the BIOS, assembled at 0 and moved to base + 1600h -------------------------------
bios_image:
                org 0
                jp wboot                ; BOOT: the cold boot was CPM.COM's
                jp wboot                ; WBOOT
                jp const                ; CONST
                jp conin                ; CONIN
                jp conout               ; CONOUT
                jp list                 ; LIST
                jp punch                ; PUNCH
                jp reader               ; READER
                jp home                 ; HOME
                jp seldsk               ; SELDSK
                jp settrk               ; SETTRK
                jp setsec               ; SETSEC
                jp setdma               ; SETDMA
                jp read                 ; READ
                jp write                ; WRITE
                jp listst               ; LISTST
                jp sectran              ; SECTRAN

; The machine's BIOS takes the function from L.
const:          ld l,F_CONST
                jp MBIOS + F_CONST
conin:          ld l,F_CONIN
                jp MBIOS + F_CONIN
conout:         ld l,F_CONOUT
                jp MBIOS + F_CONOUT
list:           ld l,F_LIST
                jp MBIOS + F_LIST
punch:          ld l,F_PUNCH
                jp MBIOS + F_PUNCH
reader:         ld l,F_READER
                jp MBIOS + F_READER
home:           ld l,F_HOME
                jp MBIOS + F_HOME
settrk:         ld l,F_SETTRK
                jp MBIOS + F_SETTRK
setsec:         ld l,F_SETSEC
                jp MBIOS + F_SETSEC
setdma:         ld l,F_SETDMA
                jp MBIOS + F_SETDMA
read:           ld l,F_READ
                jp MBIOS + F_READ
write:          ld l,F_WRITE
                jp MBIOS + F_WRITE

; The printer always takes a character.
listst:         ld a,0FFh
                ret

; C = drive: HL = its disc parameter header, or 0 when there is no image.
seldsk:
                ld a,c
                cp 4
                jr nc,sel_none
                push bc
                ld l,F_SELDSK
                call MBIOS + F_SELDSK
                pop bc
                ld a,h
                or l
                ret z
                ld l,c
                ld h,0
                add hl,hl
                add hl,hl
                add hl,hl
                add hl,hl
r_dph:          ld de,dph0
                add hl,de
                ret
sel_none:       ld hl,0
                ret

; BC = logical sector from 0, DE = translation table or 0: HL = the sector
; to give SETSEC.
sectran:
                ld a,d
                or e
                jr z,st_none
                ex de,hl
                add hl,bc
                ld l,(hl)
                ld h,0
                ret
st_none:        ld h,b
                ld l,c
                inc hl
                ret

; Reads the command processor and BDOS from drive A: again and starts the
; command processor with its buffer cleared.
wboot:
r_stack:        ld sp,wbstack
                ld c,0
                ld l,F_SELDSK
                call MBIOS + F_SELDSK
                ld a,h
                or l
                jr z,wb_fail
r_ccp:          ld hl,CCPREL
r_load:         call bios_load
                jr nz,wb_fail
                ld a,0C3h
                ld (0000h),a
                ld (0005h),a
r_wboot:        ld hl,3
                ld (0001h),hl
r_bdos:         ld hl,CCPREL + BDOSENTRY
                ld (0006h),hl
                ld bc,0080h
                ld l,F_SETDMA
                call MBIOS + F_SETDMA
                ; the logged drive, or A: when it cannot be selected
                ld a,(0004h)
                and 0Fh
                ld c,a
                ld l,F_SELDSK
                call MBIOS + F_SELDSK
                ld a,h
                or l
                jr nz,wb_drive
                ld a,(0004h)
                and 0F0h
                ld (0004h),a
wb_drive:
                ld a,(0004h)
                ld c,a
r_ccp3:         jp CCPREL + 3

; Says so on the console and ends the run as a failed boot, with that line.
wb_fail:
r_msg:          ld hl,msg_wbfail
wf_loop:        ld a,(hl)
                or a
                jr z,wf_end
                push hl
                ld c,a
                ld l,F_CONOUT
                call MBIOS + F_CONOUT
                pop hl
                inc hl
                jr wf_loop
wf_end:
r_msg2:         ld de,msg_wbfail
                jp MBOOTFAILED

; Reads track 0 sectors 2-26 and track 1 sectors 1-19 of the selected drive
; to HL on. Z when all were read, NZ at the first read error. Relative jumps
; only: CPM.COM runs it before the BIOS is moved.
bios_load:
                ld de,0002h             ; D = track, E = sector
                ld b,SYSBYTES / 128
bl_loop:
                push bc
                push de
                push hl
                ld c,d
                ld b,0
                ld l,F_SETTRK
                call MBIOS + F_SETTRK
                pop hl
                pop de
                push de
                push hl
                ld c,e
                ld b,0
                ld l,F_SETSEC
                call MBIOS + F_SETSEC
                pop hl
                push hl
                ld b,h
                ld c,l
                ld l,F_SETDMA
                call MBIOS + F_SETDMA
                ld l,F_READ
                call MBIOS + F_READ
                pop hl
                pop de
                pop bc
                or a
                ret nz
                push de
                ld de,128
                add hl,de
                pop de
                inc e
                ld a,e
                cp 27
                jr c,bl_next
                ld e,1
                inc d
bl_next:
                djnz bl_loop
                xor a
                ret

msg_wbfail:     defm "CPM: read error on the disc in drive #4 (A:)"
                defb CR, LF, 0

; IBM 3740: 26 sectors a track, 1 KB blocks, 243 blocks, 64 directory
; entries in 2 blocks, 16 of them checked, 2 system tracks.
dpb:            defw 26
                defb 3, 7, 0
                defw 242, 63
                defb 0C0h, 0
                defw 16, 2

; Sectors skewed by 6.
xlt:            defb 1, 7, 13, 19, 25, 5, 11, 17, 23, 3, 9, 15, 21
                defb 2, 8, 14, 20, 26, 6, 12, 18, 24, 4, 10, 16, 22

; The disc parameter headers of A: to D:.
dph0:           defw xlt, 0, 0, 0, dirbuf, dpb, csv0, alv0
dph1:           defw xlt, 0, 0, 0, dirbuf, dpb, csv1, alv1
dph2:           defw xlt, 0, 0, 0, dirbuf, dpb, csv2, alv2
dph3:           defw xlt, 0, 0, 0, dirbuf, dpb, csv3, alv3

bios_image_size: equ $

; Scratch, not part of the image: the directory buffer, check and
; allocation vectors, and the warm boot's stack.
dirbuf:         equ bios_image_size
csv0:           equ dirbuf + 128
csv1:           equ csv0 + 16
csv2:           equ csv1 + 16
csv3:           equ csv2 + 16
alv0:           equ csv3 + 16
alv1:           equ alv0 + 31
alv2:           equ alv1 + 31
alv3:           equ alv2 + 31
wbstack:        equ alv3 + 31 + 32
bios_size:      equ wbstack

; The highest page for the base: the BIOS and its scratch end by BIOSTOP.
BASEMAX:        equ (BIOSTOP - BIOSOFF - bios_size) / 256
