#pragma once
// Gives the memory freed by large transient work (parsing a ledger, decrypting a vault sync)
// back to the system, so a process that mostly waits does not keep it resident.
namespace olmavanti {

void restituisciMemoria();

}  // namespace olmavanti
