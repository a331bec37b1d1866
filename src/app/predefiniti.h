#pragma once
// Built-in defaults of the configuration; each can be overridden in the item "config".
namespace olmavanti::predefiniti {

inline constexpr const char* kVersione = OLMAVANTI_VERSIONE;
// The stand-in relay and vault server listen here by default (tools/).
inline constexpr const char* kPostino = "http://127.0.0.1:47017";
inline constexpr const char* kVault = "http://127.0.0.1:47018";
inline constexpr const char* kEmailVault = "io@olmavanti.test";
// Release-signing public key (Ed25519, base64url). Its secret half is kept offline. A test tree
// may be configured with a key of its own (OLMAVANTI_CHIAVE_RILASCI).
#ifdef OLMAVANTI_CHIAVE_RILASCI_PROVA
inline constexpr const char* kChiaveRilasci = OLMAVANTI_CHIAVE_RILASCI_PROVA;
#else
inline constexpr const char* kChiaveRilasci = "aitBsu6dj9ZYU99LPpe9u1Us2FAeM6nZHv5SeuIah6w";
#endif

}  // namespace olmavanti::predefiniti
