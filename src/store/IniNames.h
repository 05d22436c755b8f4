// The names inside the settings files: sections and keys, spelled as the module writes them (reads match
// them without regard to case). Kept here only, so a name mistyped anywhere else does not compile instead
// of silently reading "NULL". The files themselves are named in core/SettingsPaths.h; what each key holds
// is in docs/settings-files.md.
#pragma once

namespace zub6::ini {

namespace section {

// ZUB6CONF.INI, the configuration file.
inline constexpr const char* COMPORT = "COMPORT";              // the serial port
inline constexpr const char* SETUP = "SETUP";                  // transport, TCP port, listening, pages shown
inline constexpr const char* RTCWINDOW = "RTCWINDOW";          // the token commands' RTC window
inline constexpr const char* KAS = "KAS";                      // key agreement: deterministic or ephemeral
inline constexpr const char* SPEEDLIMIT = "SPEEDLIMIT";        // the key-load speed limit
inline constexpr const char* LASTVKLOADREQ = "LASTVKLOADREQ";  // when the last key load request was made
inline constexpr const char* COUNTER = "COUNTER";              // the transaction counter
inline constexpr const char* CONDITIONS = "CONDITIONS";        // the conditions of use
inline constexpr const char* KMFMODE = "KMFMODE";
inline constexpr const char* KEKSLOT = "KEKSLOT";  // the key-encryption key slot
inline constexpr const char* ROMKEYSLOT7 = "ROMKEYSLOT7";
inline constexpr const char* ROMKEYSLOT11 = "ROMKEYSLOT11";
inline constexpr const char* METER_RANGEL = "METER_RANGEL";
inline constexpr const char* METER_RANGEH = "METER_RANGEH";
inline constexpr const char* OLD_ALGORITHM_SGC = "OLD_ALGORITHM_SGC";

// ZUB6DET.INI and ZUB6EPH.INI, the identity files (one layout for both).
inline constexpr const char* HSM_CTS = "HSM_CTS";                  // the module's hardware and firmware ids
inline constexpr const char* HSM_ECDSA = "HSM_ECDSA";              // the manufacturer key pair and record
inline constexpr const char* HSM_ECDH = "HSM_ECDH";                // the module key pair and record
inline constexpr const char* VKLOADRESP_KEYS = "VKLOADRESP_KEYS";  // key-load values and references
inline constexpr const char* VKLOADREQ_KEYS = "VKLOADREQ_KEYS";    // the values of the last key load request
inline constexpr const char* KMC_ECDH = "KMC_ECDH";                // the KMC's identity

// ZUB6LOG.INI, the event log: the newest entry, which the factory log holds.
inline constexpr const char* LOG0 = "LOG0";

}  // namespace section

// Sections named by a prefix and a number.
namespace prefix {

// ZUB6.INI: the register followed by its number in at least two digits, VKREG01 to VKREG99
// (RegisterSection in store/Registers.h).
inline constexpr const char* VKREG = "VKREG";
// ZUB6LOG.INI: the entry followed by its number, LOG0 (the newest) to LOG19.
inline constexpr const char* LOG = "LOG";
// ZUB6CONF.INI: the ROM key slot followed by the algorithm code, ROMKEYSLOT7 and ROMKEYSLOT11.
inline constexpr const char* ROMKEYSLOT = "ROMKEYSLOT";

}  // namespace prefix

namespace key {

// [COMPORT]
inline constexpr const char* COMPORT = "COMPORT";  // a COM port number or a device path
inline constexpr const char* Comport = "Comport";  // COMPORT as picking a port from the list writes it
inline constexpr const char* BAUD = "BAUD";

// [SETUP]
inline constexpr const char* SMTYPE = "SMTYPE";    // the transport: TSM250 serial, TSM500 TCP
inline constexpr const char* TCPPORT = "TCPPORT";  // the TCP port listened on
inline constexpr const char* DEBUG = "DEBUG";      // "0" hides the pages
inline constexpr const char* LISTENADDRESS = "LISTENADDRESS";
inline constexpr const char* MAXCONNECTIONS = "MAXCONNECTIONS";

// [RTCWINDOW]
inline constexpr const char* RTC_WINDOW = "RTC_WINDOW";

// [KAS] and [KMFMODE]
inline constexpr const char* MODE = "MODE";

// [SPEEDLIMIT]
inline constexpr const char* ENFORCESPEEDLIMIT = "ENFORCESPEEDLIMIT";

// [LASTVKLOADREQ] and the log entries
inline constexpr const char* TIMESTAMP = "TIMESTAMP";

// [COUNTER]
inline constexpr const char* VALUE = "VALUE";

// [CONDITIONS]
inline constexpr const char* ACCEPTED = "ACCEPTED";

// [KEKSLOT]
inline constexpr const char* KEKSLOTID = "KEKSLOTID";
inline constexpr const char* KEKSLOTSTATE = "KEKSLOTSTATE";

// [ROMKEYSLOT7] and [ROMKEYSLOT11]
inline constexpr const char* SLOTID = "SLOTID";
inline constexpr const char* SLOTSTATE = "SLOTSTATE";
inline constexpr const char* ROMKEY = "ROMKEY";
inline constexpr const char* KCV = "KCV";  // the ROM key's check value

// [METER_RANGEL] and [METER_RANGEH]
inline constexpr const char* LOW = "LOW";
inline constexpr const char* HIGH = "HIGH";

// The registers VKREG01 to VKREG99 (SGC also in [OLD_ALGORITHM_SGC]).
inline constexpr const char* VK = "VK";                    // the vending key
inline constexpr const char* KT = "KT";                    // key type, 0 to 3
inline constexpr const char* SGC = "SGC";                  // supply group code, six digits
inline constexpr const char* TYPE = "TYPE";                // key type name: VIDK, VDDK, VUDK, VCDK
inline constexpr const char* KRN = "KRN";                  // key revision number
inline constexpr const char* BASEDATE = "BASEDATE";        // base date year
inline constexpr const char* BASEDATEISO = "BASEDATEISO";  // base date
inline constexpr const char* KEN = "KEN";                  // key expiry number
inline constexpr const char* DKGA = "DKGA";                // decoder key generation algorithm
inline constexpr const char* ACT = "ACT";                  // activation time
inline constexpr const char* STATE = "STATE";              // ACTIVE or PENDING
inline constexpr const char* IUT = "IUT";                  // issue-until time
// Only in registers filled by a key load.
inline constexpr const char* EXP = "EXP";
inline constexpr const char* CLM = "CLM";
inline constexpr const char* CLU = "CLU";
inline constexpr const char* SBM = "SBM";
inline constexpr const char* ULM = "ULM";

// [HSM_CTS]
inline constexpr const char* HWID = "HWID";
inline constexpr const char* FWID = "FWID";
inline constexpr const char* MID = "MID";
inline constexpr const char* MAN = "MAN";

// [HSM_ECDSA]
inline constexpr const char* HSM_ECDSA_MANUFACTURER = "HSM_ECDSA_MANUFACTURER";
inline constexpr const char* HSM_ECDSA_d = "HSM_ECDSA_d";  // private scalar
inline constexpr const char* HSM_ECDSA_GNT = "HSM_ECDSA_GNT";
inline constexpr const char* HSM_ECDSA_PUBKEY_EXPIRY = "HSM_ECDSA_PUBKEY_EXPIRY";
inline constexpr const char* HSM_ECDSA_NONCE = "HSM_ECDSA_NONCE";
inline constexpr const char* HSM_ECDSA_RECTYPE = "HSM_ECDSA_RECTYPE";
inline constexpr const char* HSM_ECDSA_PKID = "HSM_ECDSA_PKID";
inline constexpr const char* HSM_ECDSA_Q = "HSM_ECDSA_Q";
inline constexpr const char* HSM_ECDSA_PUBKEY_MAN = "HSM_ECDSA_PUBKEY_MAN";  // the manufacturer record
inline constexpr const char* HSM_ECDSA_PUBKEY = "HSM_ECDSA_PUBKEY";          // the record as last exported

// [HSM_ECDH]
inline constexpr const char* HSM_ECDH_HWID = "HSM_ECDH_HWID";
inline constexpr const char* HSM_ECDH_FWID = "HSM_ECDH_FWID";
inline constexpr const char* HSM_ECDH_MID = "HSM_ECDH_MID";
inline constexpr const char* HSM_ECDH_d = "HSM_ECDH_d";  // private scalar
inline constexpr const char* HSM_ECDH_GNT = "HSM_ECDH_GNT";
inline constexpr const char* HSM_ECDH_PUBKEY_EXPIRY = "HSM_ECDH_PUBKEY_EXPIRY";
inline constexpr const char* HSM_ECDH_NONCE = "HSM_ECDH_NONCE";
inline constexpr const char* HSM_ECDH_RECTYPE = "HSM_ECDH_RECTYPE";
inline constexpr const char* HSM_ECDH_ID_SM = "HSM_ECDH_ID_SM";  // the module identity string
inline constexpr const char* HSM_ECDH_Q = "HSM_ECDH_Q";
inline constexpr const char* HSM_ECDH_Q_x = "HSM_ECDH_Q_x";  // the public point's two coordinates
inline constexpr const char* HSM_ECDH_Q_y = "HSM_ECDH_Q_y";
inline constexpr const char* HSM_ECDH_PUBKEY_SM = "HSM_ECDH_PUBKEY_SM";  // the module record
inline constexpr const char* HSM_ECDH_PUBKEY = "HSM_ECDH_PUBKEY";        // the record as last exported

// [VKLOADRESP_KEYS]
inline constexpr const char* VKLOADREQ_dE = "VKLOADREQ_dE";  // the request's deterministic ephemeral scalar
inline constexpr const char* VKLOADREQ_QE = "VKLOADREQ_QE";
inline constexpr const char* VKLOADREQ_KEK = "VKLOADREQ_KEK";
inline constexpr const char* VKLOADREQ_QKMC = "VKLOADREQ_QKMC";
inline constexpr const char* VKLOADREQ_VK1 = "VKLOADREQ_VK1";
inline constexpr const char* VKLOADREQ_VK1_ACT = "VKLOADREQ_VK1_ACT";
inline constexpr const char* VKLOADREQ_VK1_BDT = "VKLOADREQ_VK1_BDT";
inline constexpr const char* VKLOADREQ_VK1_DKG = "VKLOADREQ_VK1_DKG";
inline constexpr const char* VKLOADREQ_VK1_KEN = "VKLOADREQ_VK1_KEN";
inline constexpr const char* VKLOADREQ_VK1_KRN = "VKLOADREQ_VK1_KRN";
inline constexpr const char* VKLOADREQ_VK1_KCT = "VKLOADREQ_VK1_KCT";
inline constexpr const char* VKLOADREQ_VK1_SGC = "VKLOADREQ_VK1_SGC";
inline constexpr const char* VKLOADREQ_VK1_NONCE = "VKLOADREQ_VK1_NONCE";
inline constexpr const char* VKLOADREQ_VK2 = "VKLOADREQ_VK2";
inline constexpr const char* VKLOADREQ_VK2_ACT = "VKLOADREQ_VK2_ACT";
inline constexpr const char* VKLOADREQ_VK2_BDT = "VKLOADREQ_VK2_BDT";
inline constexpr const char* VKLOADREQ_VK2_CLM = "VKLOADREQ_VK2_CLM";
inline constexpr const char* VKLOADREQ_VK2_CLU = "VKLOADREQ_VK2_CLU";
inline constexpr const char* VKLOADREQ_VK2_DKG = "VKLOADREQ_VK2_DKG";
inline constexpr const char* VKLOADREQ_VK2_EXP = "VKLOADREQ_VK2_EXP";
inline constexpr const char* VKLOADREQ_VK2_IUT = "VKLOADREQ_VK2_IUT";
inline constexpr const char* VKLOADREQ_VK2_KEN = "VKLOADREQ_VK2_KEN";
inline constexpr const char* VKLOADREQ_VK2_KRN = "VKLOADREQ_VK2_KRN";
inline constexpr const char* VKLOADREQ_VK2_KTC = "VKLOADREQ_VK2_KTC";
inline constexpr const char* VKLOADREQ_VK2_SBM = "VKLOADREQ_VK2_SBM";
inline constexpr const char* VKLOADREQ_VK2_SGC = "VKLOADREQ_VK2_SGC";
inline constexpr const char* VKLOADREQ_VK2_SGN = "VKLOADREQ_VK2_SGN";
inline constexpr const char* VKLOADREQ_VK2_ULM = "VKLOADREQ_VK2_ULM";
inline constexpr const char* VKLOADREQ_VK2_NONCE = "VKLOADREQ_VK2_NONCE";
inline constexpr const char* VKLOADREQ_VK_NONCE = "VKLOADREQ_VK_NONCE";  // ephemeral file only

// [VKLOADREQ_KEYS] (the request also stores VKLOADREQ_QE and VKLOADREQ_KEK here)
inline constexpr const char* VKLOADREQ_TVP_KMC = "VKLOADREQ_TVP_KMC";
inline constexpr const char* VKLOADREQ_FingerprintKMC = "VKLOADREQ_FingerprintKMC";
inline constexpr const char* VKLOADREQ_MacKey = "VKLOADREQ_MacKey";
inline constexpr const char* VKLOADREQ_MacTagSMHex = "VKLOADREQ_MacTagSMHex";
inline constexpr const char* VKLOADREQ_expMacTagKMCHex = "VKLOADREQ_expMacTagKMCHex";

// [KMC_ECDH]
inline constexpr const char* KMC_ECDH_IDKMC = "KMC_ECDH_IDKMC";

// The log entries LOG0 to LOG19 (and TIMESTAMP above)
inline constexpr const char* EVENTTYPE = "EVENTTYPE";
inline constexpr const char* MESSAGE = "MESSAGE";

}  // namespace key

}  // namespace zub6::ini
