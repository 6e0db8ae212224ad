// Debugger expressions: the conditions of breakpoints and watchpoints, the
// values of logpoint lines and the addresses typed into the debugger.
//
//   registers  A F B C D E H L I R, AF BC DE HL IX IY SP PC, IXH IXL IYH IYL
//   flags      Z S N, P/V (also PV, P, V), and CF HF for carry and half
//              carry (C and H are the registers); each 0 or 1
//   memory     (HL) (BC) (DE) (SP) (IX+5) (IY-2) (1234h) (symbol): the byte
//              there; b(expr) a byte, w(expr) a word (low byte first) at any
//              address
//   access     VALUE: the byte a watchpoint saw read, written or moved
//              through a port; ADDRESS: the address or port it was at
//   numbers    1234, 1234h, $1234, 0x1234 (hexadecimal), #1234 (decimal)
//   symbols    any name of the symbol table
//   operators  || && | ^ & == != < <= > >= + - and unary ! -, from the
//              loosest binding to the tightest, with parentheses
//
// A parenthesised single operand, 16-bit register, or 16-bit register plus or
// minus a number reads memory, as in Z80 assembly; any other parenthesised
// expression only groups: (A+1)==3 compares A+1. Names are not case
// sensitive; a register name wins over a symbol of the same name.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/z80.h"

// What an expression is evaluated against. Memory is read straight from the
// array, never through the machine's hooks: evaluating has no side effects.
struct TEvalContext {
  const TZ80State& State;
  const std::array<uint8_t, 65536>& Memory;
  int32_t Value = 0;    // VALUE
  int32_t Address = 0;  // ADDRESS
};

// Finds a symbol's value; empty when the name is unknown.
using TSymbolLookup = std::function<std::optional<uint16_t>(std::string_view name)>;

struct TExprError {
  size_t Position = 0;  // 1-based character of the text where the fault is
  std::string Message;  // "position 5: expected )"
};

class TExpression {
 public:
  // The empty expression: Evaluate gives 1 (an unconditional condition).
  TExpression() = default;

  // Compiles text; on a fault returns false and fills error, leaving this
  // expression as it was. Symbols are looked up now: a later change of the
  // symbol table does not change a compiled expression.
  bool Parse(std::string_view text, const TSymbolLookup& symbols, TExprError& error);

  bool Empty() const { return Nodes_.empty(); }
  const std::string& Text() const { return Text_; }

  // Integer value; comparisons and ! && || give 0 or 1. Arithmetic is 32-bit
  // and is not cut to 16 bits: HL+1 at HL = FFFFh is 10000h.
  int32_t Evaluate(const TEvalContext& context) const;
  bool IsTrue(const TEvalContext& context) const { return Empty() || Evaluate(context) != 0; }
  // The address a memory read reads ((HL), b(x), w(SP)) when the
  // whole expression is one; nothing for any other expression.
  std::optional<uint16_t> MemoryAddress(const TEvalContext& context) const;

  enum class TOp : uint8_t {
    Number, Register, Flag, Value, Address, Byte, Word,
    Not, Negate, Or, And, BitOr, BitXor, BitAnd, Equal, NotEqual, Less, LessEqual, Greater, GreaterEqual, Add,
    Subtract,
  };
  struct TNode {
    TOp Op;
    uint8_t Which = 0;  // register or flag number
    int32_t Left = -1, Right = -1;
    int32_t Number = 0;
  };

 private:
  int32_t Eval(int32_t node, const TEvalContext& context) const;
  std::vector<TNode> Nodes_;
  int32_t Root_ = -1;
  std::string Text_;
};

// Reads an address or value the user typed, the one way every field and
// option of the debugger reads them: a text of hexadecimal digits and nothing
// else is a hexadecimal number, whatever its length ("0100", "DE" is DEh);
// anything else is an expression evaluated in context ("start+3", "$FF00",
// "#256", "HL", "w(SP)"). A value below 0 or above maxValue is refused, never
// cut. False with error on a fault; positions count in text as typed, blanks
// around it included.
bool ReadValueText(std::string_view text, const TSymbolLookup& symbols, const TEvalContext& context,
                   uint32_t maxValue, uint32_t& value, TExprError& error);

// ReadValueText for an address, 0 to FFFFh.
bool ParseAddressText(std::string_view text, const TSymbolLookup& symbols, const TEvalContext& context,
                      uint16_t& address, TExprError& error);
