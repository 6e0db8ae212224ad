// The machine's own command processor on folder drives: CP/M 2.2's `A>`
// prompt, its built-in commands (DIR, ERA, TYPE, SAVE, REN, USER, d:),
// transient commands (NAME.COM of the drive and user, as CP/M's command
// processor finds it), $$$.SUB run as CP/M runs it (SUBMIT), and a warm
// boot that comes back to the prompt instead of ending the run. What the
// user sees is what CP/M 2.2's command processor shows: its prompt, its
// messages ("NO FILE", "FILE EXISTS", "NO SPACE", "ALL (Y/N)?", "BAD LOAD",
// a word it cannot take echoed with '?'), DIR's layout.
//
// It runs inside the Z80 run, as a service of the BIOS page: the processor
// sits at CcpEntry, whose fetch is the command processor's turn (one
// command, or the wait for a line, which a session script or the window's
// Stop may break off and take up again). Everything it does goes through
// the machine's BDOS (console functions with their column and line
// editing, the folder drives' files), so a transcript matches the real one
// byte for byte. One command of its own, EXIT, ends the run with the last
// program's status (see LastReason). Unlike CP/M's, a key typed during DIR,
// TYPE or between a SUBMIT job's lines does not break them off (keys from a
// pipe would end them at random).
//
// XSUB is not served: it reads $$$.SUB through the BDOS and closes it with
// one record less, which a folder drive's close does not make shorter.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "host/ccp_line.h"
#include "host/machine.h"

class TCommandProcessor {
 public:
  explicit TCommandProcessor(TMachine& machine);
  ~TCommandProcessor();
  TCommandProcessor(const TCommandProcessor&) = delete;
  TCommandProcessor& operator=(const TCommandProcessor&) = delete;

  // Takes the machine over: its warm boots come here, and the processor is
  // put at CcpEntry, where the next run starts with a cold boot's prompt
  // (drive A:, user 0).
  void Start();

  // The reason the last program ended (a warm boot, a system reset, CP/M's
  // own error); WarmBoot before any ran. EXIT ends the run with it.
  TStopReason LastReason = TStopReason::WarmBoot;
  // Whether the command processor waits for a line at its prompt (not for
  // a program's keys).
  bool AtPrompt() const { return Phase_ == TPhase::Reading; }
  // Told when the prompt starts waiting for a line (true) and when a
  // program starts (false).
  std::function<void(bool atPrompt)> OnPrompt;

 private:
  enum class TPhase { Boot, Prompt, Reading, Confirm, Running };
  void Turn();
  void WarmBooted(TStopReason reason);
  void Boot(uint8_t driveUser);
  void Execute();
  void EndCommand();
  void RetCommand();
  void CommandError(size_t start);
  void NoFile();
  void Print(std::string_view text);  // CR LF then text
  void Out(std::string_view text);    // as BDOS 2 writes it
  void CrLf();
  // A BDOS call through the machine's folder BDOS: HL, or -1 when CP/M's
  // own error ended it (the machine warm-boots then).
  int Bdos(uint8_t function, uint16_t de);
  bool SetDisk(uint8_t drive);
  void ResetDisk();
  void PutFcb(const TCcpName& name, uint16_t at);
  bool ReadSubmitLine();
  void DeleteSubmit();
  void Directory(const TCcpName& name);
  void Erase(const TCcpName& name);
  void EraseConfirmed();
  void Type(const TCcpName& name);
  void Save(size_t at);
  void Rename(const TCcpName& name);
  void SetUser(size_t at);
  void Transient(const TCcpName& command);
  void ReadLine();

  TMachine& M_;
  TPhase Phase_ = TPhase::Boot;
  std::string Line_;     // the command line, upper-cased
  size_t At_ = 0;        // comaddr: where the next scan starts
  uint8_t SelectedDisk_ = 0;  // sdisk of the last scan: 0, or drive + 1
  int CurrentDisk_ = 0;  // cdisk
  bool Submit_ = false;  // a $$$.SUB was on A: at the last warm boot
  bool Aborted_ = false;  // a BDOS error warm-booted during the command
  TCcpName EraseName_;
};
