// The module's reply codes and event types, named by what they mean. A reply code is the two-digit status
// after a reply mnemonic ("SM!VC" + "61"): its value is those two digits. Codes of different commands may
// share digits ("SM!VC21", "SM!ZZ21"); each has a name for its own meaning. An event type is the
// EVENTTYPE of an event log entry.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zub6 {

enum class ReplyCode : std::uint8_t {
    Done = 0,  // the command did what it was asked (its fields follow)

    // The dispatcher and the status commands.
    WrongPacketLength = 2,     // "SM?ID" with more than the bare command; a serial echo of another length
    UnknownCommand = 21,       // a TCP mnemonic in no table: "SM!ZZ21"
    LogRecordNotPresent = 45,  // "SM?QL": no such record in the log file
    EchoFieldNotUsable = 98,   // "GL?EC": count or delay not a number, or count above 512

    // The token commands.
    VendingKeyEmpty = 4,        // the register's VK is empty (SM?VC, SM?VM, SM?VT)
    KeyTypeNotPermitted = 5,    // the register's key type is not permitted for this request
    KeyTypeNotForModule = 21,   // the register's key type does not fit the module type (SM?VC)
    RomKeySlotNotPresent = 22,  // "SM?MQ": no such ROM key slot
    ChangeKeyEmpty = 28,        // a register of a key change holds an empty VK (SM?VK, SM?MK)
    KeyExpired = 41,            // IUT passed, or the TID not below the key expiry number
    BaseDateGoesBack = 42,      // the new key's base date is earlier than the old key's (SM?VK)
    KeyNotYetActive = 43,       // ACT lies in the future
    OutsideRtcWindow = 44,      // the TID's time lies outside the RTC window
    NotANumber = 61,            // a field too long, of the wrong length or not a number; a register that does not exist
    ValueNotAllowed = 63,       // a field value not allowed, or no usable key derivation

    // The key-management commands.
    RegisterNotPresent = 22,        // SM?GA, SM?KD
    SlotNotLoading = 26,            // the KEK slot is neither PENDING nor LOADING (SM?KL)
    SlotMismatch = 27,              // the KEK slot identifier does not match
    NoFreeRegister = 28,            // a key record finds no register (SM?KL)
    UnsupportedKeyGeneration = 40,  // the key record's decoder key generation is neither 02 nor 04
    RegisterNumberTooHigh = 63,     // a register number above 999 (SM?GA)
    KeyUnwrapFailed = 77,           // the key record does not unwrap, or cannot be read
    DeletionNotStored = 99,         // SM?KD: the register file could not be rewritten
};

// The one event type of the event log: every event the module notes, key management or command.
enum class EventType : std::uint8_t {
    Command = 51,
};

// The code's two digits ("04", "61").
std::string Digits(ReplyCode code);
// The event type as the log holds it ("51").
std::string Digits(EventType type);

// The reply mnemonic of a command: its first five characters with "!" in the third place ("SM?VC" → "SM!VC").
std::string ReplyMnemonic(std::string_view command);
// replyMnemonic + the code's digits ("SM!VC" + "61").
std::string CodeReply(std::string_view replyMnemonic, ReplyCode code);

// The whole reply of a command refused without a code of its own, of an unknown serial command, and of a
// command whose result could not be stored.
inline constexpr std::string_view kGeneralRefusal = "GL!ER21";

}  // namespace zub6
