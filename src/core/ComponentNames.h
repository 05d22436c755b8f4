// The names of the window's components: the objectName of each control in the window, the key of its
// text, pane or view in the Panel, and the name a change notification carries. Kept here only, so a
// name mistyped anywhere else does not compile instead of silently reading "".
#pragma once

namespace zub6::component {

// The window and its pages.
inline constexpr const char* MainWindow = "MainWindow";
inline constexpr const char* ViewMenu = "ViewMenu";
inline constexpr const char* Header = "Header";
inline constexpr const char* PageControl = "PageControl";
inline constexpr const char* HomeTab = "HomeTab";
inline constexpr const char* ZUBTab = "ZUBTab";
inline constexpr const char* KeysTab = "KeysTab";
inline constexpr const char* DebugTab = "DebugTab";
inline constexpr const char* MessageBox = "MessageBox";
inline constexpr const char* SaveDialog = "SaveDialog";

// Home page.
inline constexpr const char* AcceptConditions = "AcceptConditions";

// ZUB page: the link.
inline constexpr const char* CommsProtocol = "CommsProtocol";
inline constexpr const char* ComboBox1 = "ComboBox1";
inline constexpr const char* PortNumber = "PortNumber";
inline constexpr const char* Address = "Address";

// ZUB page: the panes of the last exchange, and the button that clears them.
inline constexpr const char* Command = "Command";
inline constexpr const char* Response = "Response";
inline constexpr const char* BitBtn1 = "BitBtn1";

// ZUB page: options and the key view.
inline constexpr const char* FixRND = "FixRND";
inline constexpr const char* KENCheckBox = "KENCheckBox";
inline constexpr const char* UseRTCWindow = "UseRTCWindow";
inline constexpr const char* ModuleType = "ModuleType";
inline constexpr const char* DeterministicCheckBox = "DeterministicCheckBox";
inline constexpr const char* KeyGrid = "KeyGrid";
inline constexpr const char* KEKSlotIDLabel = "KEKSlotIDLabel";
inline constexpr const char* KEKSlotStatus = "KEKSlotStatus";
inline constexpr const char* Label2 = "Label2";
inline constexpr const char* Label5 = "Label5";
inline constexpr const char* Label6 = "Label6";
inline constexpr const char* Label11 = "Label11";
inline constexpr const char* MANLabel = "MANLabel";
inline constexpr const char* MIDLabel = "MIDLabel";
inline constexpr const char* HWIDLabel = "HWIDLabel";
inline constexpr const char* FWIDLabel = "FWIDLabel";

// Keys page: the manufacturer key pair.
inline constexpr const char* HSM_ECDSA_INI_Manufacturer = "HSM_ECDSA_INI_Manufacturer";
inline constexpr const char* HSM_ECDSA_INI_RECTYPE = "HSM_ECDSA_INI_RECTYPE";
inline constexpr const char* HSM_ECDSA_INI_GNT = "HSM_ECDSA_INI_GNT";
inline constexpr const char* HSM_ECDSA_INI_KEY_EXPIRY = "HSM_ECDSA_INI_KEY_EXPIRY";
inline constexpr const char* HSM_ECDSA_d = "HSM_ECDSA_d";
inline constexpr const char* HSM_ECDSA_Q = "HSM_ECDSA_Q";
inline constexpr const char* HSM_ECDSA_NONCE = "HSM_ECDSA_NONCE";
inline constexpr const char* HSM_ECDSA_PUBKEY = "HSM_ECDSA_PUBKEY";
inline constexpr const char* GenerateDetECDSAKeyPair = "GenerateDetECDSAKeyPair";
inline constexpr const char* SaveECDSAKeys = "SaveECDSAKeys";

// Keys page: the module key pair.
inline constexpr const char* HSM_ECDH_INI_HWID = "HSM_ECDH_INI_HWID";
inline constexpr const char* HSM_ECDH_INI_MID = "HSM_ECDH_INI_MID";
inline constexpr const char* HSM_ECDH_INI_FWID = "HSM_ECDH_INI_FWID";
inline constexpr const char* HSM_ECDH_INI_RECTYPE = "HSM_ECDH_INI_RECTYPE";
inline constexpr const char* HSM_ECDH_INI_GNT = "HSM_ECDH_INI_GNT";
inline constexpr const char* HSM_ECDH_INI_PUBKEY_EXPIRY = "HSM_ECDH_INI_PUBKEY_EXPIRY";
inline constexpr const char* HSM_ECDH_d = "HSM_ECDH_d";
inline constexpr const char* HSM_ECDH_Q = "HSM_ECDH_Q";
inline constexpr const char* HSM_ECDH_NONCE = "HSM_ECDH_NONCE";
inline constexpr const char* HSM_ECDH_PUBKEY = "HSM_ECDH_PUBKEY";
inline constexpr const char* GenerateDetECDHKeyPair = "GenerateDetECDHKeyPair";
inline constexpr const char* SaveECDHKeys = "SaveECDHKeys";

// Keys page: key loading.
inline constexpr const char* EnforceSpeedLimit = "EnforceSpeedLimit";
inline constexpr const char* AllowOutOfSequence = "AllowOutOfSequence";
inline constexpr const char* AllowInvalidTimeStamp = "AllowInvalidTimeStamp";
inline constexpr const char* DKM_Counter = "DKM_Counter";
inline constexpr const char* DeleteVKS = "DeleteVKS";

// Debug page.
inline constexpr const char* LogGrid = "LogGrid";
inline constexpr const char* VKLoadRESPLoad = "VKLoadRESPLoad";
inline constexpr const char* RichEdit1 = "RichEdit1";

// Change notifications that name a group rather than one component, and the window title.
inline constexpr const char* Options = "Options";
inline constexpr const char* Page = "Page";
inline constexpr const char* Protocol = "Protocol";
inline constexpr const char* Title = "Title";

}  // namespace zub6::component
