// Guards for the process's standard streams, shared by both programs.
#pragma once

// A standard stream the caller closed (program ... >&-) leaves its number
// free, and the next file opened, a disc image, would get it: console output,
// messages or the toolkit's warnings would then be written into the image,
// keys read from it. /dev/null takes the place of every closed one; call this
// before anything else is opened.
void KeepStandardStreamsTaken();
