; The start of a C program for CP/M, for SDCC's Z80 port: linked first, at
; 0100h (sdcc --no-std-crt0 --code-loc 0x0100 crt0.rel ...).
;
; Sets the stack below the BDOS (the word at 0006h is the BDOS entry, the top
; of the TPA), clears the uninitialised globals, copies the initialised
; ones' values in place, runs the compiler's static initialisation and calls
; main. When main returns, exit(0).
	.module crt0
	.globl	_main
	.globl	_exit
	.globl	l__DATA
	.globl	s__DATA
	.globl	l__INITIALIZER
	.globl	s__INITIALIZER
	.globl	s__INITIALIZED

	; The order of the areas is the order of the program in memory:
	; code, the initial values, then the variables after the code.
	.area	_CODE
	.area	_INITIALIZER
	.area	_GSINIT
	.area	_GSFINAL
	.area	_HOME
	.area	_DATA
	.area	_INITIALIZED
	.area	_BSEG
	.area	_BSS
	.area	_HEAP

	.area	_CODE
start::
	ld	hl, (6)
	ld	sp, hl
	; Zero the variables that have no initial value.
	ld	bc, #l__DATA
	ld	a, b
	or	a, c
	jr	Z, cleared
	ld	hl, #s__DATA
	ld	(hl), #0
	dec	bc
	ld	a, b
	or	a, c
	jr	Z, cleared
	ld	e, l
	ld	d, h
	inc	de
	ldir
cleared:
	; Copy the initial values of the others.
	ld	bc, #l__INITIALIZER
	ld	a, b
	or	a, c
	jr	Z, copied
	ld	de, #s__INITIALIZED
	ld	hl, #s__INITIALIZER
	ldir
copied:
	call	gsinit
	call	_main
	ld	hl, #0
	jp	_exit

	.area	_GSINIT
gsinit::
	.area	_GSFINAL
	ret
