#pragma once
// What this machine is: its system, as the ledger records a device, and the name of the account
// that runs the application.
#include <QString>
#include <string>

namespace olmavanti {

// "linux", "windows" or "macos": the "piattaforma" of this device in pairings and in the genesis.
std::string piattaformaDispositivo();

// The account's login name: USERNAME or USER when set, else the system's user database; empty
// when nothing knows it.
QString nomeAccount();

}  // namespace olmavanti
