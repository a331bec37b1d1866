#pragma once
// Shared by the vault client's own files only.
#include "core/vault/vault.h"

namespace olmavanti {

// decifraSync on the calling thread; `sostituite` tells whether the two maps were replaced
// (they are, before the items are decrypted).
std::vector<Voce> _decifraSync(const Json& risposta, const Chiave64& chiaveUtente, ChiaviOrganizzazioni& chiavi,
                               NomiRaccolte& nomi, bool& sostituite);

}  // namespace olmavanti
