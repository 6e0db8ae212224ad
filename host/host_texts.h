// Every text the CP/M machine shows: status lines, debug-page lines, modal
// messages. Kept together so the wording can be checked in one place; the
// pieces that are completed with numbers end where the number goes.
#pragma once

namespace host_text {

// ---- status line ---------------------------------------------------------------
inline constexpr char StatusRunning[] = "Status: Running";
inline constexpr char StatusRunningAt[] = "Status: Running at ";  // + the speed, "4.00 MHz"
inline constexpr char StatusCpuStopped[] = "Status: CPU Stopped";     // a run came back
inline constexpr char StatusStoppingCpu[] = "Status: stopping CPU";
inline constexpr char StatusCpuReset[] = "Status: CPU stopped";       // after a reset
// After a reset during a run, which goes on with the reset registers.
inline constexpr char StatusCpuResetPaused[] = "Status: CPU reset, run still paused";
inline constexpr char StatusCpuResetRunning[] = "Status: CPU reset, run goes on";
inline constexpr char StatusStepRunning[] = "Running";                // Step, single stepping off
inline constexpr char StatusAtBreakpoint[] = "Status: At breakpoint $";
inline constexpr char StatusSingleStepAt[] = "Single stepping at $";
inline constexpr char StatusSingleStepLeaving[] = "Single stepping leaving $";
// A drive whose image may only be read: "Status: drive A: ..."
inline constexpr char StatusWriteProtected[] = "Status: drive ";
inline constexpr char StatusWriteProtected2[] = ": is write-protected, its image is read-only";

inline constexpr char StatusPrefix[] = "Status: ";

// ---- modal messages --------------------------------------------------------------
inline constexpr char MsgRunEnded[] = "Z80 emulation has stopped. Back from run_Z80()";
inline constexpr char MsgUnexpectedFE03[] = "Unexpected arrival at $FE03";
inline constexpr char MsgWarmBoot[] = "CP/M Warm re-boot detected, emulation will stop";
inline constexpr char MsgBiosUnimplemented[] = "UNIMPLEMENTED CP/M BIOS FUNCTION L=";
inline constexpr char MsgBiosUnimplementedAddress[] = " Address=";
inline constexpr char MsgBiosUnimplementedSP[] = " SP=$";
inline constexpr char MsgBdosSystemReset[] = "System reset BDOS Call ($0005) C=0";
inline constexpr char MsgBdosUnhandled[] = " Unhandled bdos ($0005) call :";
inline constexpr char MsgWriteSectorError[] = "CPM WriteSector error of T=";
inline constexpr char MsgDeadHalt[] = "HALT at $";  // + address
inline constexpr char MsgDeadHalt2[] = " with interrupts disabled";
inline constexpr char MsgDeadJump[] = "jump to itself at $";  // + address + MsgDeadHalt2
// A boot program's failure line that says nothing.
inline constexpr char MsgBootFailed[] = "the boot program could not start the system";

// ---- "Debug out" page ------------------------------------------------------------
inline constexpr char DebugBiosUnimplemented[] = "UNIMPLEMENTED CP/M BIOS FUNCTION  L=";
inline constexpr char DebugBiosUnimplementedSP[] = " SP=$";
inline constexpr char DebugBiosUnimplementedA[] = " A=$";
inline constexpr char DebugBiosUnimplementedAddress[] = " Address=";
inline constexpr char DebugConst[] = "CPM CONST";
inline constexpr char DebugConin[] = "CPM CONIN";
inline constexpr char DebugList[] = "CPM LIST";
inline constexpr char DebugPunch[] = "CPM PUNCH";
inline constexpr char DebugReader[] = "CPM READER";
inline constexpr char DebugHome[] = "CPM HOME";
inline constexpr char DebugSetTrack[] = "CPM SETTRK $";
inline constexpr char DebugSetSector[] = "CPM SETSEC $";
inline constexpr char DebugSetDma[] = "CPM SETDMA $";
inline constexpr char DebugSelectDisk[] = "CPM SELDISK ";
inline constexpr char DebugSelectDiskError[] = "CPM SELDSK error. Disk =";
inline constexpr char DebugSelectDiskErrorA[] = ": A=";
inline constexpr char DebugSelectDiskErrorBC[] = " BC=";
inline constexpr char DebugSelectDiskErrorDE[] = " DE =";
inline constexpr char DebugReadSector[] = "CPM ReadSector ";
inline constexpr char DebugReadSectorError[] = "CPM ReadSector error. Drive ";
inline constexpr char DebugReadSectorErrorTrack[] = ":   T=";
inline constexpr char DebugWriteSector[] = "CPM WriteSector ";
// Shared by the read error line and the write error message.
inline constexpr char SectorPart[] = " S=";
inline constexpr char ErrorPart[] = " Error = ";
// A write error: "CPM WriteSector error of T=2 S=3: drive A: is write-protected",
// and the same again: "... (4 times in this run)".
inline constexpr char ReasonPart[] = ": ";
inline constexpr char DrivePart[] = "drive ";
inline constexpr char DiscIsWriteProtected[] = "is write-protected";
inline constexpr char RepeatedPart[] = " (";
inline constexpr char RepeatedPart2[] = " times in this run)";

// ---- disc image errors (words for an error number) ----------------------------------
inline constexpr char DiscPastEnd[] = "record lies beyond the end of the image";
inline constexpr char DiscNotOpen[] = "no image file is open";
inline constexpr char DiscWriteProtected[] = "the drive is write-protected: its image is read-only";
inline constexpr char DiscBeforeStart[] = "the sector lies before the image (sectors count from 1)";

// An image of the wrong size: "drive A: x.dsk is 1,000 bytes, not the 256,256 of ..."
inline constexpr char ImageSizeIs[] = " is ";                        // + size
inline constexpr char ImageSizeNot[] = " bytes, not the ";           // + 256,256
inline constexpr char ImageSizeEnd[] = " of an 8-inch disc image: reads past its end fail";
// ---- the BDOS on host folders (host/bdos_files.cpp, host/bdos.cpp) -------------------
// A file call's line on the trace page: "BDOS 15 open A:HELLO.ASM -> 00".
inline constexpr char FileCallPrefix[] = "BDOS ";
inline constexpr char FileCallResult[] = " -> ";
inline constexpr char FileCallRecord[] = " record ";
inline constexpr char FileCallRenameTo[] = " to ";
inline constexpr char FileCallFound[] = " found ";
// Debug-page lines ("BDOS: " first).
inline constexpr char BdosDebug[] = "BDOS: ";
inline constexpr char BdosImageDrive[] = " holds a disc image: boot CP/M (CPM.COM) to use its files; "
                                         "the call finds nothing";  // after "drive B:"
inline constexpr char BdosNoDrive[] = " has no folder and no image: CP/M's select error ends the program";
inline constexpr char BdosNotCpm22[] = "function ";  // + number
inline constexpr char BdosNotCpm222[] = " is not CP/M 2.2: A = FFh, HL = FFFFh";
inline constexpr char BdosNotCpm22Zero[] = " is not CP/M 2.2: A = 00h, HL = 0000h";
inline constexpr char BdosMakeExists[] = ": refused, a file of that name is there already (make never gives "
                                         "a name twice; delete it first)";
inline constexpr char BdosRenameExists[] = ": refused, a file of the new name is there already";
inline constexpr char BdosBadName[] = ": refused, not a CP/M file name";
inline constexpr char BdosNotAFolder[] = "'s folder is no real folder (a link?), not used: ";  // + path
inline constexpr char BdosGone[] = ": the file is no longer in its folder";
inline constexpr char BdosTooLarge[] = ": past the 8 MB a CP/M 2.2 file can reach";
inline constexpr char BdosFolderFull[] = ": more directory entries than the 1024 CP/M is shown; the rest are left out";
inline constexpr char BdosHostError[] = ": ";  // path ": " strerror
// CP/M's own error lines (printed on the console, after CR LF), and the
// message of the run's end.
inline constexpr char BdosErrOn[] = "Bdos Err On ";
inline constexpr char MsgBdosError[] = "CP/M error, emulation will stop: ";

// ---- loading a program file ------------------------------------------------------
inline constexpr char LoadCannotOpen[] = "Cannot load ";   // + file + ": " + reason
inline constexpr char LoadReasonSeparator[] = ": ";
inline constexpr char LoadEmpty[] = "the file is empty";
inline constexpr char LoadFolder[] = "it is a folder, not a file";
inline constexpr char LoadTooLarge1[] = "it is larger than the ";  // + room
inline constexpr char LoadTooLarge2[] = " bytes from $";              // + load address
inline constexpr char LoadTooLarge3[] = " to $FFFF";
inline constexpr char LoadReadFailed[] = "reading stopped after ";  // + count + " bytes: " + error
inline constexpr char LoadReadFailed2[] = " bytes: ";

}  // namespace host_text
